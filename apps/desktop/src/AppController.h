#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include "realtime/RealtimeClient.h"

class Services;

// The rules of the root view: the start sequence, the reactions to session changes and the
// session gate that decides what the route area shows for the current location.
class AppController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "login", "register", "chat" or "empty"
    Q_PROPERTY(QString route READ route NOTIFY routeChanged)
    // The channel of a "/channels/<id>" location; empty for "/".
    Q_PROPERTY(QString channelId READ channelId NOTIFY routeChanged)
public:
    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    void setServices(Services *services);
    QString route() const { return m_route; }
    QString channelId() const { return m_channelId; }

    // Runs the start sequence once; later calls do nothing.
    Q_INVOKABLE void start();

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

signals:
    void routeChanged();

private:
    void onSessionChanged();
    void followSessionWithRealtime();
    void onAccountBlocked();
    void evaluateRoute();

    QPointer<Services> m_services;
    bool m_started = false;
    QString m_route = QStringLiteral("empty");
    QString m_channelId;
    bool m_lastAuthenticated = false;
    QString m_lastAccessToken;
    // Realtime listeners registered by start(), removed with the controller.
    QList<ListenerRemover> m_realtimeListeners;
};
