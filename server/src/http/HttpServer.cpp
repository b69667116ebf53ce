#include "http/HttpServer.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpServer>
#include <QWebSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Hands each accepted descriptor to the server, which makes the socket (plain or TLS) itself.
class Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> accept) : m_accept(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_accept(descriptor); }

private:
    std::function<void(qintptr)> m_accept;
};

// "::ffff:1.2.3.4" and "1.2.3.4" are one client.
QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

HttpServer::HttpServer(BodyLimit bodyLimit, Handler handler, WebSocketHandler webSockets,
                       QObject *parent)
    : QObject(parent), m_bodyLimit(std::move(bodyLimit)), m_handler(std::move(handler)),
      m_webSocketHandler(std::move(webSockets)),
      m_webSockets(QStringLiteral("veskar-server"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections())
            m_webSocketHandler(std::unique_ptr<QWebSocket>(m_webSockets.nextPendingConnection()));
    });
}

HttpServer::~HttpServer() = default;

quint16 HttpServer::listen(const QHostAddress &address, quint16 port)
{
    auto listener = std::make_unique<Listener>([this](qintptr descriptor) { accept(descriptor); });
    if (!listener->listen(address, port))
        return 0;
    m_listener = std::move(listener);
    return m_listener->serverPort();
}

void HttpServer::accept(qintptr descriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = plain(socket->peerAddress());
    int &open = m_openConnections[peer];
    if (m_connectionsPerAddress > 0 && open >= m_connectionsPerAddress && !isTrustedProxy(peer)) {
        qCInfo(lcHttp) << "refusing a connection: too many open from" << peer.toString();
        socket->abort();
        delete socket;
        if (open == 0)
            m_openConnections.remove(peer);
        return;
    }
    ++open;
    // Counted for as long as the socket lives, also once it carries a WebSocket.
    connect(socket, &QObject::destroyed, this, [this, peer] {
        auto it = m_openConnections.find(peer);
        if (it != m_openConnections.end() && --it.value() <= 0)
            m_openConnections.erase(it);
    });
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        tls->setSslConfiguration(*m_tls);
        tls->startServerEncryption();
    }
    new HttpConnection(socket, this);
}

void HttpServer::upgrade(HttpConnection *connection)
{
    QTcpSocket *socket = connection->socket();
    socket->disconnect(connection);
    socket->setParent(nullptr);
    connection->deleteLater();
    // Events are small and written as they happen: without this, one written while the
    // previous one is unacknowledged waits for the reader's delayed acknowledgement (Nagle).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(0);
    m_webSockets.handleConnection(socket);
}

void HttpServer::handle(HttpRequest &request, HttpResponder responder)
{
    request.clientAddress = clientAddress(request);
    m_handler(request, std::move(responder));
}

bool HttpServer::isTrustedProxy(const QHostAddress &address) const
{
    for (const QHostAddress &proxy : m_trustedProxies)
        if (plain(proxy) == plain(address))
            return true;
    return false;
}

QString HttpServer::clientAddress(const HttpRequest &request) const
{
    const QHostAddress peer = plain(request.peer);
    if (!isTrustedProxy(peer))
        return peer.toString();
    // Each proxy appends the address it was reached from: the last one that is not one of
    // ours is the client. Everything left of it may be made up by the client.
    QList<QByteArray> hops;
    for (const auto &[name, value] : request.headers)
        if (name == "x-forwarded-for")
            hops += value.split(',');
    for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
        const QHostAddress hop(QString::fromLatin1(it->trimmed()));
        if (hop.isNull())
            break;
        if (!isTrustedProxy(hop))
            return plain(hop).toString();
    }
    return peer.toString();
}
