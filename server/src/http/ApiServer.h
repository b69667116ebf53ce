#pragma once

#include "auth/AuthService.h"
#include "http/HttpServer.h"
#include "http/Router.h"
#include "realtime/RealtimeHub.h"
#include "voice/VoiceService.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

class Database;

// What the route handlers share: storage, accounts and the realtime fan-out.
struct ServerContext
{
    Database &db;
    AuthService &auth;
    RealtimeHub &hub;
};

void addAuthRoutes(Router &router, ServerContext &context);
void addUserRoutes(Router &router, ServerContext &context);
void addChannelRoutes(Router &router, ServerContext &context);
void addMessageRoutes(Router &router, ServerContext &context);
void addAdminRoutes(Router &router, ServerContext &context, VoiceService &voice);
void addVoiceRoutes(Router &router, ServerContext &context, VoiceService &voice);

// The HTTP and WebSocket front of the server, on one port: "/ws" is upgraded to the realtime
// hub, everything else goes through the API router.
class ApiServer : public QObject
{
    Q_OBJECT
public:
    explicit ApiServer(Database &db, QObject *parent = nullptr);
    ~ApiServer() override;

    // Returns the bound port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

    RealtimeHub &hub() { return m_hub; }
    AuthService &auth() { return m_auth; }
    VoiceService &voice() { return m_voice; }
    // Connection limits and TLS; set before listen().
    HttpServer &http() { return m_http; }

private:
    Database &m_db;
    AuthService m_auth;
    RealtimeHub m_hub;
    VoiceService m_voice;
    ServerContext m_context;
    Router m_router;
    HttpServer m_http;
};
