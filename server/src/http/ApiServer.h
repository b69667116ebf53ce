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
class MediaStore;

// What the route handlers share: storage, pictures, accounts and the realtime fan-out.
struct ServerContext
{
    Database &db;
    MediaStore &media;
    AuthService &auth;
    RealtimeHub &hub;
};

void addAuthRoutes(Router &router, ServerContext &context);
void addUserRoutes(Router &router, ServerContext &context);
void addChannelRoutes(Router &router, ServerContext &context);
void addMessageRoutes(Router &router, ServerContext &context);
void addAdminRoutes(Router &router, ServerContext &context, VoiceService &voice);
void addVoiceRoutes(Router &router, ServerContext &context, VoiceService &voice);
// Answers GET and HEAD of "/media/<name>" with a stored picture; false for other paths.
bool serveMedia(const MediaStore &store, const HttpRequest &request, HttpResponder &responder);

// The HTTP and WebSocket front of the server, on one port: "/ws" is upgraded to the realtime
// hub, "/media/" answers stored pictures, everything else goes through the API router.
class ApiServer : public QObject
{
    Q_OBJECT
public:
    ApiServer(Database &db, MediaStore &media, QObject *parent = nullptr);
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
    MediaStore &m_media;
    AuthService m_auth;
    RealtimeHub m_hub;
    VoiceService m_voice;
    ServerContext m_context;
    Router m_router;
    HttpServer m_http;
};
