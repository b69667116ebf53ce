/*
 * Collects the bytes of each connection until a request is whole, records it and announces it,
 * then either answers or parks the socket. release answers what is parked, and reset passes
 * through release before restoring the defaults, so parked clients are not left waiting. All of it
 * happens in signal handlers, so the thread needs a running event loop.
 */
#include "ScriptedServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool ScriptedServer::listen()
{
    // Port 0 lets the system pick a free port, so baseUrl is meaningful only after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ScriptedServer::respondWith(int status, const QString &body)
{
    m_status = status;
    m_body = body.toUtf8();
}

void ScriptedServer::release(int status, const QString &body)
{
    m_hold = false;
    emit holdChanged();
    // Empties the member before answering, so a request parked meanwhile is not lost from the
    // list.
    const auto held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &socket : held) {
        // A client may have gone while parked; its socket is then deleted and the pointer null.
        if (socket)
            answer(socket, status, body.toUtf8());
    }
}

void ScriptedServer::reset()
{
    release(503, QStringLiteral("{}"));
    m_status = 200;
    m_body = "{}";
    m_requestCount = 0;
    m_lastPath.clear();
    m_lastBody.clear();
    emit requestReceived();
}

void ScriptedServer::onReadyRead(QTcpSocket *socket)
{
    // Requests are small; wait until the headers and the announced body are all here.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype contentLength = 0;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            contentLength = trimmed.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    const QByteArray body = buffer.mid(headerEnd + 4, contentLength);
    socket->setProperty("buffer", QByteArray());

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    m_lastPath = QString::fromUtf8(requestLine.value(1));
    m_lastBody = QJsonDocument::fromJson(body).object().toVariantMap();
    ++m_requestCount;
    // Emitted before m_hold is read, so a directly connected handler can still decide how this
    // request is answered.
    emit requestReceived();

    if (m_hold)
        m_held.append(socket);
    else
        answer(socket, m_status, m_body);
}

void ScriptedServer::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // Closes after the pending bytes are written; the disconnected signal then deletes the socket.
    socket->disconnectFromHost();
}
