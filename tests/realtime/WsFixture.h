#pragma once

#include "ManualTimer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

// A scripted realtime server on 127.0.0.1 for what veskar-server cannot be made to do: never
// confirm "auth", send garbage, drop a connection on cue, refuse connections. It records every
// connection and every frame it received, parsed.
class WsFixture : public QObject
{
public:
    struct Connection
    {
        QWebSocket *socket = nullptr;
        QList<QJsonObject> received;
        bool closed = false;
    };

    // Answer a well-formed "auth" with "auth:success".
    bool confirmAuth = true;
    // Close every connection once its "auth" arrived (a server that accepts and then drops).
    bool closeAfterAuth = false;
    // An "auth" with this token is refused as the server refuses one: closed as a policy
    // violation.
    QString refuseToken;

    WsFixture() : m_server(QStringLiteral("fixture"), QWebSocketServer::NonSecureMode)
    {
        m_server.setMaxPendingConnections(100);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                socket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
                const int index = int(m_connections.size());
                m_connections.append({socket, {}, false});
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                 [this, index](const QString &text) { onText(index, text); });
                QObject::connect(socket, &QWebSocket::disconnected, this,
                                 [this, index] { m_connections[index].closed = true; });
            }
        });
    }

    ~WsFixture() override
    {
        for (const Connection &c : std::as_const(m_connections)) {
            QObject::disconnect(c.socket, nullptr, this, nullptr);
            delete c.socket;
        }
    }

    bool listen(quint16 port = 0)
    {
        if (!m_server.listen(QHostAddress::LocalHost, port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    // Stops accepting; connections made so far stay.
    void stopListening() { m_server.close(); }
    quint16 port() const { return m_port; }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)); }

    int count() const { return int(m_connections.size()); }
    const Connection &at(int i) const { return m_connections.at(i); }
    const Connection &last() const { return m_connections.last(); }
    int openCount() const
    {
        int n = 0;
        for (const Connection &c : m_connections)
            n += c.closed ? 0 : 1;
        return n;
    }
    // Types and channel ids of the frames received on connection `i`, as "type channelId".
    QStringList frames(int i) const
    {
        QStringList out;
        for (const QJsonObject &frame : m_connections.at(i).received) {
            const QJsonObject payload = frame.value("payload").toObject();
            QString line = frame.value("type").toString();
            if (payload.contains("channelId"))
                line += ' ' + payload.value("channelId").toString();
            if (payload.contains("token"))
                line += ' ' + payload.value("token").toString();
            out.append(line);
        }
        return out;
    }

    void sendText(const QString &text, int i = -1) { socketAt(i)->sendTextMessage(text); }
    void sendEvent(const QJsonObject &event, int i = -1)
    {
        sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)), i);
    }
    void sendBinary(const QByteArray &data, int i = -1) { socketAt(i)->sendBinaryMessage(data); }
    void drop(int i = -1) { socketAt(i)->close(); }

private:
    QWebSocket *socketAt(int i) const
    {
        return (i < 0 ? m_connections.last() : m_connections.at(i)).socket;
    }

    void onText(int index, const QString &text)
    {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        m_connections[index].received.append(frame);
        if (frame.value("type").toString() != QLatin1String("auth"))
            return;
        QWebSocket *socket = m_connections[index].socket;
        const QString token = frame.value("payload").toObject().value("token").toString();
        if (!refuseToken.isEmpty() && token == refuseToken)
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("auth failed"));
        else if (closeAfterAuth)
            socket->close();
        else if (confirmAuth)
            sendEvent(QJsonObject{{"type", "auth:success"}}, index);
    }

    QWebSocketServer m_server;
    QList<Connection> m_connections;
    quint16 m_port = 0;
};

// A WebSocket server that completes the opening handshake, confirms "auth" at once and then
// reads nothing more: a connection that went silent, as a half-open one does. It never answers a
// ping.
class SilentWsServer : public QObject
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onRequest(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server.serverPort()));
    }

private:
    void onRequest(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        QByteArray key;
        for (const QByteArray &line : request.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
        const QByteArray frame = R"({"type":"auth:success"})";
        socket->write(QByteArray(1, char(0x81)) + char(frame.size()) + frame);
        // From here on nothing is read, so nothing is answered.
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// Collects the lines of one logging category while it lives.
class LogCapture
{
public:
    explicit LogCapture(const char *category = "veskar.realtime")
    {
        s_category = category;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        s_previous = m_previous;
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }
    static int countStartingWith(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : std::as_const(s_lines))
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_lines.append(msg);
        if (s_previous)
            s_previous(type, context, msg);
    }
    QtMessageHandler m_previous = nullptr;
    static inline const char *s_category = nullptr;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// A port on 127.0.0.1 where nothing listens.
inline quint16 refusingPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
