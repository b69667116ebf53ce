#include "http/ApiServer.h"

#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "realtime/ChannelEvents.h"

#include <QLoggingCategory>
#include <QWebSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

ApiServer::ApiServer(Database &db, QObject *parent)
    : QObject(parent), m_db(db), m_auth(db), m_hub(m_auth), m_context{db, m_auth, m_hub}
{
    addAuthRoutes(m_router, m_context);
    addUserRoutes(m_router, m_context);
    addChannelRoutes(m_router, m_context);
    addMessageRoutes(m_router, m_context);
    addAdminRoutes(m_router, m_context, m_voice);
    addVoiceRoutes(m_router, m_context, m_voice);
    installChannelEvents(m_hub, m_db);

    // Presence follows the realtime connection: the chosen status while connected, "offline"
    // once the last connection of the account is gone.
    connect(&m_hub, &RealtimeHub::userOnline, this, [this](const QString &userId) {
        try {
            const auto row = users::findById(m_db.handle(), userId);
            if (row)
                m_hub.broadcast(QStringLiteral("user:status"),
                                {{"userId", userId}, {"status", row->value("status").toString()}});
        } catch (const DbError &e) {
            qCWarning(lcHttp) << "presence lookup failed:" << e.what();
        }
    });
    connect(&m_hub, &RealtimeHub::userOffline, this, [this](const QString &userId) {
        m_hub.broadcast(QStringLiteral("user:status"),
                        {{"userId", userId}, {"status", QStringLiteral("offline")}});
    });

    // QHttpServer upgrades only on a routed path whose handler writes nothing, so an upgrade
    // request is left unanswered here and arrives through newWebSocketConnection.
    m_http.route("/ws", [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            // Events are small and written as they happen: without this, one written while
            // the previous one is unacknowledged waits for the reader's delayed acknowledgement
            // (Nagle), tens of milliseconds.
            if (QTcpSocket *socket = responder.socket())
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return;
        }
        Router::writeError(responder, 426,
                           QStringLiteral("Esta rota aceita apenas conexões WebSocket."));
    });
    m_http.setMissingHandler(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            m_router.dispatch(request, std::move(responder));
        });
    connect(&m_http, &QHttpServer::newWebSocketConnection, this, [this] {
        while (m_http.hasPendingWebSocketConnections())
            m_hub.accept(m_http.nextPendingWebSocketConnection());
    });
}

ApiServer::~ApiServer()
{
    m_hub.closeAll();
}

quint16 ApiServer::listen(const QHostAddress &address, quint16 port)
{
    return m_http.listen(address, port);
}
