#pragma once

#include <QObject>
#include <QString>
#include <QStringList>


// The location path of the interface ("/login", "/register", "/", "/channels/<id>") with push
// navigation and redirects. The session gate that decides what a location shows lives in
// AppController; this object only holds where the user is.
class Navigation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
public:
    explicit Navigation(QString initialLocation, QObject *parent = nullptr);

    QString location() const { return m_location; }
    // Push navigation: the current location goes onto the history.
    Q_INVOKABLE void navigate(const QString &path);
    // Redirect: replaces the current location without a history entry.
    Q_INVOKABLE void replace(const QString &path);
    Q_INVOKABLE bool back();

signals:
    void locationChanged();

private:
    QString m_location;
    QStringList m_history;
};
