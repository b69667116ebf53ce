/*
 * Keeps the table of realtime sockets, ties each to an account and carries JSON events both ways.
 * Incoming text goes through handleText, which accepts only "auth" until authenticate has filled
 * in the client, and afterwards passes frames to the handler registered for their type. Outgoing
 * events are queued per connection and written together by writeUnsent, at once or when the
 * interval timer fires. A write can cut off a connection that reads too slowly; drop then takes it
 * out of the tables, so references into them can become invalid during a write.
 */
#include "realtime/RealtimeHub.h"

#include "auth/AuthService.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebSocket>

#include <utility>

// Audiences.cpp logs to this category too. Debug messages, such as those about ignored frames,
// stay off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcRealtime, "veskar.server.realtime", QtInfoMsg)

RealtimeHub::RealtimeHub(AuthService &auth, QObject *parent) : QObject(parent), m_auth(auth)
{
    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_writeTimer, &QTimer::timeout, this, [this] { writeUnsent(); });
    // Subscriptions are kept by handleText itself, since handlers get a const Client. These empty
    // handlers only make the two types known; otherwise handleText would discard them as unknown
    // before reaching that code.
    onFrame("channel:subscribe", [](const Client &, const QJsonObject &) {});
    onFrame("channel:unsubscribe", [](const Client &, const QJsonObject &) {});
}

// Runs while the tables still exist; the sockets are children of the hub and are deleted later by
// QObject's destructor.
RealtimeHub::~RealtimeHub()
{
    closeAll();
}

void RealtimeHub::onFrame(const QString &type, FrameHandler handler)
{
    // A later registration for the same type replaces the earlier one.
    m_handlers.insert(type, std::move(handler));
}

void RealtimeHub::accept(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    // Both limits are needed: a message may be split into many frames that are each small enough.
    socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);

    Connection connection;
    connection.socket = socket;
    // As a child of the socket the timer is deleted with it, so it cannot fire for a socket that
    // is gone.
    connection.authTimer = new QTimer(socket);
    connection.authTimer->setSingleShot(true);
    connect(connection.authTimer, &QTimer::timeout, socket, [socket] {
        qCInfo(lcRealtime) << "closing connection: no auth in time";
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("auth timeout"));
    });
    connection.authTimer->start(m_authTimeoutMs);
    m_connections.insert(socket, connection);

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { handleText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket] {
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                      QStringLiteral("text frames only"));
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
    qCDebug(lcRealtime) << "connection from" << socket->peerAddress().toString();
}

// The payload key is left out when there is nothing in it: {"type":"auth:success"}.
QString RealtimeHub::eventText(const QString &type, const QJsonObject &payload)
{
    QJsonObject event{{"type", type}};
    if (!payload.isEmpty())
        event.insert("payload", payload);
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

void RealtimeHub::handleText(QWebSocket *socket, const QString &text)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &connection = it.value();

    QJsonParseError error;
    // Text that is no JSON object gives an empty object here and so an empty type. An array such
    // as [1] parses without error, yet still fails the "auth" test below.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject event = document.object();
    const QString type = event.value("type").toString();
    const QJsonObject payload = event.value("payload").toObject();

    if (!connection.authenticated) {
        // Before authentication nothing but a well-formed "auth" is acceptable.
        if (error.error != QJsonParseError::NoError || type != QLatin1String("auth")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("auth required"));
            return;
        }
        authenticate(connection, payload);
        return;
    }

    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCDebug(lcRealtime) << "ignoring a frame that is not a JSON object";
        return;
    }
    const auto handler = m_handlers.constFind(type);
    if (handler == m_handlers.constEnd()) {
        qCDebug(lcRealtime) << "ignoring frame of unknown type" << type;
        return;
    }
    if (type == QLatin1String("channel:subscribe")) {
        // The check runs once, when subscribing. A refusal is only logged; the client gets no
        // answer.
        const QString channelId = payload.value("channelId").toString();
        if (channelId.isEmpty() || !m_subscribeCheck
            || !m_subscribeCheck(connection.client, channelId)) {
            qCDebug(lcRealtime) << "subscription refused for" << connection.client.userId;
            return;
        }
        connection.client.subscriptions.insert(channelId);
    }
    else if (type == QLatin1String("channel:unsubscribe"))
        connection.client.subscriptions.remove(payload.value("channelId").toString());
    // A copy: the handler's own sends may end connections, which reshapes the table.
    const Client client = connection.client;
    handler.value()(client, payload);
}

void RealtimeHub::authenticate(Connection &connection, const QJsonObject &payload)
{
    QWebSocket *socket = connection.socket;
    const auto user = m_auth.userForToken(payload.value("token").toString());
    if (!user) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("auth failed"));
        return;
    }
    connection.authTimer->stop();
    connection.authenticated = true;
    connection.client.userId = user->id;
    connection.client.username = user->username;
    connection.client.role = user->role;
    connection.client.sessionId = user->sessionId;
    // Queued like every event after it, which keeps them in order.
    queue(connection, eventText(QStringLiteral("auth:success"), {}));
    qCInfo(lcRealtime) << "connection authenticated for" << user->id;
    // New sockets are appended, so the first is the oldest: with ten listed, the eleventh brings
    // the size to 11 and the first is closed. The socket is listed before userOnline is emitted,
    // so isOnline is already true for its receivers.
    QList<QWebSocket *> &sockets = m_accounts[user->id];
    sockets.append(socket);
    if (sockets.size() > kMaxConnectionsPerAccount) {
        qCInfo(lcRealtime) << "closing the oldest connection of" << user->id;
        close(m_connections[sockets.first()], QWebSocketProtocol::CloseCodePolicyViolated,
              QStringLiteral("too many connections for this account"));
    }
    // The account's arrival, announced by userOnline, leaves in the same write.
    if (sockets.size() == 1)
        emit userOnline(user->id);
    scheduleWrite();
}

// Forgets a connection, whether its socket disconnected by itself or limitBacklog cut it off. Both
// may happen for one socket, so a second call finds no entry and does nothing.
void RealtimeHub::drop(QWebSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Copied because the entry is erased before its account is looked up.
    const Connection connection = it.value();
    m_connections.erase(it);
    if (!connection.unsent.isEmpty())
        m_withUnsent.removeOne(socket);
    // Deleted later because this may run inside one of the socket's own signals, and limitBacklog
    // or its callers may still hold the pointer.
    socket->deleteLater();
    if (connection.authenticated) {
        const QString userId = connection.client.userId;
        auto account = m_accounts.find(userId);
        if (account != m_accounts.end() && account->removeOne(socket) && account->isEmpty()) {
            // Erased before the signal, so isOnline is already false for its receivers.
            m_accounts.erase(account);
            emit userOffline(userId);
        }
    }
}

void RealtimeHub::broadcast(const QString &type, const QJsonObject &payload,
                            const Audience &audience)
{
    // Stays null until the first match, so an event nobody receives is never serialised. The loop
    // only queues: a write could drop a connection and change the table being walked.
    QString text;
    for (Connection &connection : m_connections) {
        if (!connection.authenticated || (audience && !audience(connection.client)))
            continue;
        // Serialised once, however many connections receive it.
        if (text.isNull())
            text = eventText(type, payload);
        queue(connection, text);
    }
    scheduleWrite();
}

void RealtimeHub::queue(Connection &connection, const QString &text)
{
    // A socket enters m_withUnsent with its first waiting text only, so it is listed once however
    // many texts follow.
    if (connection.unsent.isEmpty())
        m_withUnsent.append(connection.socket);
    connection.unsent.append(text);
}

void RealtimeHub::scheduleWrite()
{
    if (m_withUnsent.isEmpty() || m_writeTimer->isActive())
        return;
    // Before the first write the clock is invalid and counts as a full interval, so that event
    // leaves at once. If the last write was 5 ms ago, the timer is set to 11 ms and events queued
    // meanwhile join that write.
    const qint64 since = m_sinceWrite.isValid() ? m_sinceWrite.elapsed() : kWriteIntervalMs;
    if (since >= kWriteIntervalMs)
        writeUnsent();
    else
        m_writeTimer->start(int(kWriteIntervalMs - since));
}

void RealtimeHub::writeUnsent()
{
    // This write covers whatever the timer was waiting for.
    m_writeTimer->stop();
    m_sinceWrite.start();
    // Taken first: a write may end a connection, and ending one changes the table.
    const QList<QWebSocket *> sockets = std::exchange(m_withUnsent, {});
    for (QWebSocket *socket : sockets) {
        auto it = m_connections.find(socket);
        if (it != m_connections.end())
            writeUnsent(it.value());
    }
}

void RealtimeHub::writeUnsent(Connection &connection)
{
    if (connection.unsent.isEmpty())
        return;
    QWebSocket *socket = connection.socket;
    // The queue is emptied before sending, which keeps it in step with m_withUnsent. The removal
    // matters when close calls this directly; the write of all connections has already emptied the
    // list.
    const QStringList texts = std::exchange(connection.unsent, {});
    m_withUnsent.removeOne(socket);
    for (const QString &text : texts) {
        // Once the socket is no longer connected, the remaining texts are discarded.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->sendTextMessage(text);
    }
    if (connection.authenticated)
        limitBacklog(connection.client.userId);
}

// Each round adds up the bytes the account's sockets still hold and cuts off the fullest. With 3
// MiB and 1.5 MiB waiting, the total of 4.5 MiB exceeds 4 MiB; the first goes and the second
// stays.
void RealtimeHub::limitBacklog(QString userId)
{
    for (;;) {
        qint64 total = 0;
        QWebSocket *furthest = nullptr;
        for (QWebSocket *socket : m_accounts.value(userId)) {
            total += socket->bytesToWrite();
            if (!furthest || socket->bytesToWrite() > furthest->bytesToWrite())
                furthest = socket;
        }
        if (total <= kMaxPendingBytesPerAccount || !furthest)
            return;
        // abort() rather than close(): a close frame would only queue behind the backlog.
        qCInfo(lcRealtime) << "dropping a connection of" << userId
                           << "that does not read its events";
        furthest->abort();
        // Takes the socket out of m_accounts, so the next round no longer counts it. If abort()
        // already led to drop, this does nothing.
        drop(furthest);
    }
}

void RealtimeHub::sendToUser(const QString &userId, const QString &type,
                             const QJsonObject &payload)
{
    // Capturing by reference is enough: broadcast has finished with the audience when it returns.
    broadcast(type, payload, [&userId](const Client &client) { return client.userId == userId; });
}

void RealtimeHub::close(Connection &connection, QWebSocketProtocol::CloseCode code,
                        const QString &reason)
{
    // Kept apart because the write below may erase the record that `connection` refers to; the
    // pointer then tells whether it is still listed.
    QWebSocket *socket = connection.socket;
    // What was sent to the account before it is signed out still goes out first; writing may
    // also find the connection too far behind and cut it off.
    writeUnsent(connection);
    if (m_connections.contains(socket))
        socket->close(code, reason);
}

void RealtimeHub::disconnectUser(const QString &userId)
{
    // A copy: closing may end connections, which reshapes the lists.
    const QList<QWebSocket *> sockets = m_accounts.value(userId);
    for (QWebSocket *socket : sockets) {
        // Looked up again each time, since closing one connection may have dropped another of the
        // list.
        auto it = m_connections.find(socket);
        if (it != m_connections.end())
            close(it.value(), QWebSocketProtocol::CloseCodeNormal, QStringLiteral("signed out"));
    }
}

void RealtimeHub::disconnectSession(const QString &sessionId)
{
    // Sessions have no index, so a snapshot of all connections is searched. Those not yet
    // authenticated have no session and are passed over.
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        auto it = m_connections.find(socket);
        if (it != m_connections.end() && it->authenticated && it->client.sessionId == sessionId)
            close(it.value(), QWebSocketProtocol::CloseCodeNormal, QStringLiteral("signed out"));
    }
}

void RealtimeHub::setRole(const QString &userId, const QString &role)
{
    // Subscriptions stay as they are; audiences that look at the role apply the new one from the
    // next broadcast.
    for (QWebSocket *socket : m_accounts.value(userId))
        m_connections[socket].client.role = role;
}

void RealtimeHub::closeAll()
{
    // Queued events go out before the close frames.
    writeUnsent();
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        // Cuts the link to drop, so the closes below neither change the tables nor announce anyone
        // as offline.
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("server stopping"));
    }
    m_connections.clear();
    m_accounts.clear();
}
