#pragma once

#include "http/HttpConnection.h"
#include "http/HttpRequest.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QWebSocket;

// The HTTP/1.1 front of the server (plain or TLS), written for what a server on the open
// network meets: heads, bodies and connections are bounded (HttpLimits), each address may hold
// only so many connections at once, and requests are read one at a time, so memory stays small
// whatever clients send. WebSocket upgrades on "/ws" are handed, unread, to Qt's WebSocket
// handshake.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultConnectionsPerAddress = 64;

    // Answers a complete request through the responder, at once or later.
    using Handler = std::function<void(const HttpRequest &, HttpResponder)>;
    // The largest body the request's route accepts.
    using BodyLimit = std::function<qsizetype(const HttpRequest &)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    HttpServer(BodyLimit bodyLimit, Handler handler, WebSocketHandler webSockets,
               QObject *parent = nullptr);
    ~HttpServer() override;

    // Each before listen().
    void useTls(const QSslConfiguration &configuration) { m_tls = configuration; }
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    // 0: no cap.
    void setConnectionsPerAddress(int max) { m_connectionsPerAddress = max; }
    // Peers whose X-Forwarded-For names the client; they are not held to the connection cap.
    void setTrustedProxies(const QList<QHostAddress> &proxies) { m_trustedProxies = proxies; }

    // Returns the bound port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

    // For the connections.
    const HttpLimits &limits() const { return m_limits; }
    qsizetype bodyLimit(const HttpRequest &request) const { return m_bodyLimit(request); }
    void handle(HttpRequest &request, HttpResponder responder);
    void upgrade(HttpConnection *connection);

private:
    void accept(qintptr descriptor);
    bool isTrustedProxy(const QHostAddress &address) const;
    QString clientAddress(const HttpRequest &request) const;

    BodyLimit m_bodyLimit;
    Handler m_handler;
    WebSocketHandler m_webSocketHandler;
    std::unique_ptr<QTcpServer> m_listener;
    QWebSocketServer m_webSockets;
    std::optional<QSslConfiguration> m_tls;
    HttpLimits m_limits;
    int m_connectionsPerAddress = kDefaultConnectionsPerAddress;
    QList<QHostAddress> m_trustedProxies;
    QHash<QHostAddress, int> m_openConnections; // by peer address
};
