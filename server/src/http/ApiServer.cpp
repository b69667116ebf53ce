/*
 * Assembles the server: the HTTP listener, the router, the authentication and the realtime hub are
 * connected here. A request is offered to the media handler first and goes to the router if that
 * declines, while WebSocket connections go straight to the hub. The constructor registers the
 * routes and callbacks, so they are in place before listen() opens the port.
 */
#include "http/ApiServer.h"

#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"
#include "realtime/ChannelEvents.h"

#include <QLoggingCategory>
#include <QWebSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

ApiServer::ApiServer(Database &db, MediaStore &media, QObject *parent)
    : QObject(parent), m_db(db), m_media(media), m_auth(db),
      m_hub(m_auth), m_context{db, media, m_auth, m_hub},
      m_http([this](const HttpRequest &request) { return m_router.bodyLimit(request); },
             [this](const HttpRequest &request, HttpResponder responder) {
                 // The responder is moved away just when serveMedia() returns false, so one of the
                 // two answers the request.
                 if (!serveMedia(m_media, request, responder))
                     m_router.dispatch(request, std::move(responder));
             },
             [this](std::unique_ptr<QWebSocket> socket) { m_hub.accept(std::move(socket)); })
{
    addAuthRoutes(m_router, m_context);
    addUserRoutes(m_router, m_context);
    addChannelRoutes(m_router, m_context);
    addMessageRoutes(m_router, m_context);
    addAdminRoutes(m_router, m_context, m_voice);
    addVoiceRoutes(m_router, m_context, m_voice);
    installChannelEvents(m_hub, m_db);
    // Ending a session also closes its realtime connections, which would otherwise stay open after
    // the session is gone.
    m_auth.onSessionEnded([this](const QString &sessionId) { m_hub.disconnectSession(sessionId); });

    // Presence follows the realtime connection: the chosen status while connected, "offline"
    // once the last connection of the account is gone.
    connect(&m_hub, &RealtimeHub::userOnline, this, [this](const QString &userId) {
        // This runs from a signal, where no request handler can turn a DbError into an answer. A
        // failed lookup is logged and that presence event is skipped.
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
        // Needs no database read, because the status sent is fixed; the chosen status in the users
        // row stays as it is.
        m_hub.broadcast(QStringLiteral("user:status"),
                        {{"userId", userId}, {"status", QStringLiteral("offline")}});
    });

    // Upgrades to WebSocket never reach the router; a plain request on the path is told why
    // it gets nothing there.
    m_router.add(HttpRequest::Method::Get, "/ws", [](ApiRequest &) -> ApiResponse {
        // 426 is the HTTP status Upgrade Required.
        throw ApiError(426, QStringLiteral("Esta rota aceita apenas conexões WebSocket."));
    });
}

ApiServer::~ApiServer()
{
    // Runs before the members are destroyed, so the hub closes its connections while the objects
    // its callbacks use still exist.
    m_hub.closeAll();
}

quint16 ApiServer::listen(const QHostAddress &address, quint16 port)
{
    return m_http.listen(address, port);
}
