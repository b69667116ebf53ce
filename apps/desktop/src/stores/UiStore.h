#pragma once

#include <QObject>
#include <QString>


// Three flags of the window layout: the user-administration dialog (and the person it opens
// on) and the call view expanded over the whole window. Each operation emits changed() once
// when it changes something.
class UiStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool adminOpen READ adminOpen NOTIFY changed)
    // Empty when the dialog opens on its list.
    Q_PROPERTY(QString adminUserId READ adminUserId NOTIFY changed)
    Q_PROPERTY(bool callExpanded READ callExpanded NOTIFY changed)
public:
    explicit UiStore(QObject *parent = nullptr) : QObject(parent) {}

    bool adminOpen() const { return m_adminOpen; }
    QString adminUserId() const { return m_adminUserId; }
    bool callExpanded() const { return m_callExpanded; }

    Q_INVOKABLE void setCallExpanded(bool expanded);
    // Without an id the dialog opens on its list.
    Q_INVOKABLE void openAdmin(const QString &userId = QString());
    Q_INVOKABLE void closeAdmin();

signals:
    void changed();

private:
    void set(bool adminOpen, const QString &adminUserId, bool callExpanded);

    bool m_adminOpen = false;
    QString m_adminUserId;
    bool m_callExpanded = false;
};
