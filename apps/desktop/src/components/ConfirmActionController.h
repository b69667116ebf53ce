#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The rules of a confirmation: while busy the action cannot be sent twice and the dialog cannot
// be closed; it never closes itself.
class ConfirmActionController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel WRITE setActionLabel NOTIFY actionLabelChanged)
    Q_PROPERTY(QString shownActionLabel READ shownActionLabel NOTIFY actionLabelChanged)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    QString actionLabel() const { return m_actionLabel; }
    void setActionLabel(const QString &label);
    QString shownActionLabel() const;

    // From the action button.
    Q_INVOKABLE void confirm();
    // From "Cancelar", "Fechar", Escape or the backdrop.
    Q_INVOKABLE void requestClose();

signals:
    void busyChanged();
    void actionLabelChanged();
    void confirmRequested();
    void closeRequested();

private:
    bool m_busy = false;
    QString m_actionLabel;
};
