#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class Services;

// The rules of the root view: its start, and the session gate that decides what the route area
// shows for the current location. What the session does beyond the screens lives in SessionLink.
class AppController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "login", "register", "chat" or "empty"
    Q_PROPERTY(QString route READ route NOTIFY routeChanged)
    // The channel of a "/channels/<id>" location; empty for "/".
    Q_PROPERTY(QString channelId READ channelId NOTIFY routeChanged)
    // The view file of the route's screen, relative to the application's views; empty for a
    // route without a screen file of its own.
    Q_PROPERTY(QString page READ page NOTIFY routeChanged)
public:
    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    void setServices(Services *services);
    QString route() const { return m_route; }
    QString channelId() const { return m_channelId; }
    QString page() const { return pageOf(m_route); }

    // Starts the session's links (SessionLink::start) once; later calls do nothing.
    Q_INVOKABLE void start();
    // The route area's screen could not be built.
    Q_INVOKABLE void reportScreenFailure(const QString &error, const QString &screen);

    void classBegin() override {}
    void componentComplete() override;

    struct Decision
    {
        QString route;
        QString channelId;
        QString redirect; // non-empty: replace the location by this path
    };
    // The session gate for one location.
    static Decision decide(const QString &location, bool isAuthenticated);
    // The route the gate settles on for a location once its redirects are followed.
    static QString settledRoute(const QString &location, bool isAuthenticated);
    // "pages/Login.qml", "pages/Register.qml" or "pages/Chat.qml" for their routes, otherwise
    // empty.
    static QString pageOf(const QString &route);

signals:
    void routeChanged();

private:
    void evaluateRoute();

    QPointer<Services> m_services;
    QString m_route = QStringLiteral("empty");
    QString m_channelId;
};
