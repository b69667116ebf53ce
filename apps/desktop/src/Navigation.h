#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The location path of the interface ("/login", "/register", "/", "/channels/<id>") with push
// navigation and redirects. The session gate that decides what a location shows lives in
// RouteGate; this object only holds where the user is.
class Navigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
public:
    // Not default-constructible on purpose: Qt 6.4 prefers a default constructor over create()
    // for QML singletons, which would hand QML a second, unrelated Navigation.
    explicit Navigation(QString initialLocation, QObject *parent = nullptr);
    static Navigation *create(QQmlEngine *engine, QJSEngine *);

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
