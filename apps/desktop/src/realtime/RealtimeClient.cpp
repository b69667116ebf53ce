/*
 * Keeps one authenticated WebSocket to the server alive and hands its JSON events to registered
 * listeners. m_ws is the current connection, and each socket handler compares its own socket with
 * it, so a replaced socket can finish closing without disturbing the new one. Once open, the
 * client sends its token, and the server's "auth:success" resets the retry delay and sends the
 * remembered channel subscriptions. A lost or silent connection goes through dropCurrent(), which
 * schedules the next attempt, after a token renewal if the token was refused, unless the client
 * was closed on purpose.
 */
#include "RealtimeClient.h"

#include "RealtimeLog.h"
#include "api/SessionTokens.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <exception>

Q_LOGGING_CATEGORY(lcRealtime, "veskar.realtime")

namespace {
const QString kAnyType = QStringLiteral("*");
const QString kAuthSuccess = QStringLiteral("auth:success");
// A replaced or closed connection gets this long to finish its closing handshake.
constexpr int kRetireGraceMs = 5000;

} // namespace

// --- ListenerRemover --------------------------------------------------------------------------

ListenerRemover::ListenerRemover(RealtimeClient *client, QString type, quint64 id)
    : m_client(client), m_type(std::move(type)), m_id(id)
{
}

// May be called more than once: off() finds no entry for an id already removed and does nothing.
void ListenerRemover::operator()() const
{
    if (m_client)
        m_client->off(m_type, m_id);
}

// --- RealtimeClient ---------------------------------------------------------------------------

RealtimeClient::RealtimeClient(QUrl endpoint, const SessionTokens *tokens,
                               std::unique_ptr<RetryTimer> timer, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_tokens(tokens),
      m_reconnectTimer(timer ? std::move(timer) : std::make_unique<QtRetryTimer>()),
      m_pingTimer(new QTimer(this)), m_pongTimer(new QTimer(this))
{
    m_pingTimer->setInterval(kPingIntervalMs);
    m_pongTimer->setInterval(kPongTimeoutMs);
    m_pongTimer->setSingleShot(true);
    QObject::connect(m_pingTimer, &QTimer::timeout, this, &RealtimeClient::sendPing);
    // Fires when a ping has gone unanswered for the whole timeout. Silence says nothing about the
    // token, so the drop is not reported as a refusal and leads to a plain retry.
    QObject::connect(m_pongTimer, &QTimer::timeout, this, [this] {
        if (!m_ws)
            return;
        qCWarning(lcRealtime) << "WebSocket keepalive: no answer to a ping; reconnecting";
        dropCurrent(m_ws, false);
    });
}

void RealtimeClient::setKeepalive(int pingIntervalMs, int pongTimeoutMs)
{
    m_pingTimer->setInterval(pingIntervalMs);
    m_pongTimer->setInterval(pongTimeoutMs);
}

RealtimeClient::~RealtimeClient()
{
    m_manuallyClosed = true;
    m_reconnectTimer->cancel();
    // Children (the current and retiring sockets) are deleted by QObject; they must not call
    // back into a half-destroyed client.
    const auto sockets = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    // connect() makes each socket a child of this client, so this finds the current one and those
    // still retiring. The signals are cut before abort(), which may itself report a disconnection.
    for (QWebSocket *socket : sockets) {
        socket->QObject::disconnect(this);
        socket->abort();
    }
    m_ws = nullptr;
}

QUrl RealtimeClient::endpointFor(const QString &apiOrigin)
{
    // An https origin becomes wss and http becomes ws; another scheme is left alone. Host and port
    // are kept, while the origin's path, query and fragment are replaced or dropped.
    QUrl url(apiOrigin);
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString RealtimeClient::storedToken() const
{
    return m_tokens ? m_tokens->accessToken() : QString();
}

bool RealtimeClient::isOpen() const
{
    return m_ws && m_ws->state() == QAbstractSocket::ConnectedState;
}

bool RealtimeClient::isConnecting() const
{
    if (!m_ws)
        return false;
    const auto state = m_ws->state();
    return state == QAbstractSocket::ConnectingState || state == QAbstractSocket::HostLookupState;
}

bool RealtimeClient::hasPendingReconnect() const
{
    return m_reconnectTimer->isActive();
}

void RealtimeClient::connect(const QString &tokenArgument)
{
    // The request pipeline may have renewed the token since the call was planned.
    const QString stored = storedToken();
    // The argument counts only when the store holds no token.
    const QString token = stored.isEmpty() ? tokenArgument : stored;

    // A repeated call with the same token keeps the connection that is open or on its way. A
    // different token goes on and replaces it, since a connection is authenticated just once, when
    // it opens.
    if (token == m_token && (isOpen() || isConnecting()))
        return;

    // A retry still waiting would otherwise fire later, on top of this connection.
    m_reconnectTimer->cancel();
    m_manuallyClosed = false;
    m_authenticated = false;
    m_token = token;

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    QObject::connect(socket, &QWebSocket::connected, this,
                     [this, socket] { handleOpened(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this,
                     [this, socket] { handleClosed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString &text) { handleText(socket, text); });
    // A late pong from a retiring socket must not silence the timeout that watches the current
    // one.
    QObject::connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_ws)
            m_pongTimer->stop();
    });
    // Every connection's errors are logged, the current one's or not.
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [socket] {
            qCCritical(lcRealtime).noquote() << "WebSocket error:" << socket->errorString();
        });

    m_pingTimer->stop();
    m_pongTimer->stop();
    // The new socket becomes current before the old one is retired. Retiring may abort the old
    // socket and report its closing at once; handleClosed() then sees a socket that is not m_ws
    // and does not schedule a reconnect.
    QWebSocket *previous = m_ws;
    m_ws = socket;
    socket->open(m_endpoint);
    if (previous)
        retire(previous);
    emit stateChanged();
}

void RealtimeClient::disconnect()
{
    // Set first, so that neither a closing socket nor a token renewal still under way starts
    // another attempt. The subscriptions are kept, and a later connect() sends them again after
    // authentication.
    m_manuallyClosed = true;
    m_reconnectTimer->cancel();
    m_pingTimer->stop();
    m_pongTimer->stop();
    QWebSocket *previous = m_ws;
    m_ws = nullptr;
    m_authenticated = false;
    if (previous)
        retire(previous);
    emit stateChanged();
}

// A connection that is no longer current: its later events are ignored by the handlers, which
// compare against m_ws. Close it politely and make sure it goes away.
void RealtimeClient::retire(QWebSocket *socket)
{
    // A socket still looking up the host or connecting has no stream to write a closing
    // frame to: it is dropped at once.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so if the handshake finishes first and the socket is
    // deleted, this callback does not run.
    QTimer::singleShot(kRetireGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close();
}

void RealtimeClient::handleOpened(QWebSocket *socket)
{
    if (socket != m_ws)
        return;
    qCInfo(lcRealtime) << "WebSocket connected";
    // The token is the first message on the connection. Subscriptions wait for the server's
    // answer, but pinging starts now, so a server that goes silent before answering is noticed as
    // well.
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("auth")},
                     {QStringLiteral("payload"), QJsonObject{{QStringLiteral("token"), m_token}}}});
    m_pongTimer->stop();
    m_pingTimer->start();
    emit stateChanged();
}

void RealtimeClient::handleClosed(QWebSocket *socket)
{
    if (socket != m_ws)
        return;
    // The server closes a connection whose "auth" it refuses as a policy violation.
    const bool authRefused =
        !m_authenticated && socket->closeCode() == QWebSocketProtocol::CloseCodePolicyViolated;
    // A policy close after "auth:success" does not count as a refused token and takes the ordinary
    // retry.
    dropCurrent(socket, authRefused);
}

// Ends the current connection, whether the peer closed it or stopped answering, and decides what
// follows. `socket` must be the current one, because m_ws is cleared without a check.
void RealtimeClient::dropCurrent(QWebSocket *socket, bool authRefused)
{
    qCInfo(lcRealtime) << "WebSocket disconnected";
    m_authenticated = false;
    // Cleared before abort(), so that a disconnected signal raised by the abort is ignored and the
    // connection is not dropped twice.
    m_ws = nullptr;
    m_pingTimer->stop();
    m_pongTimer->stop();
    // Closed already, or silent: there is nobody left to say goodbye to.
    socket->abort();
    socket->deleteLater();
    if (!m_manuallyClosed) {
        // Without a renewal function, a refused token is retried like any other loss, with the
        // growing delay.
        if (authRefused && m_tokenRenewal)
            renewThenReconnect();
        else
            scheduleReconnect(m_token);
    }
    emit stateChanged();
}

// The token was refused, most likely because it expired while the connection was down: the
// next attempt goes out with a renewed one. A renewal that is refused ends the session (and with
// it this connection); one that did not get through leaves the schedule to try again.
QCoro::Task<> RealtimeClient::renewThenReconnect()
{
    // The client may be destroyed while the renewal is awaited, so it is watched from outside.
    QPointer<RealtimeClient> self(this);
    qCInfo(lcRealtime) << "WebSocket authentication refused; renewing the access token";
    co_await m_tokenRenewal();
    // `self` is tested first, because the other two are members of a client that may be gone. A
    // deliberate disconnect() or a newer connection made during the wait also makes this retry
    // pointless.
    if (!self || m_manuallyClosed || m_ws)
        co_return;
    scheduleReconnect(storedToken().isEmpty() ? m_token : storedToken());
}

void RealtimeClient::sendPing()
{
    // One ping is outstanding at a time. Sending another would restart the pong timer, and with a
    // ping interval shorter than the timeout the deadline would keep moving and not be reached.
    if (!isOpen() || m_pongTimer->isActive())
        return;
    m_ws->ping();
    m_pongTimer->start();
}

void RealtimeClient::scheduleReconnect(const QString &token)
{
    // At most one retry waits at a time; the newest request replaces the earlier one and takes the
    // next delay from the backoff.
    m_reconnectTimer->cancel();
    const int delay = m_backoff.next();
    m_reconnectTimer->start(delay, [this, token] {
        qCInfo(lcRealtime).noquote()
            << QStringLiteral("Reconnecting... (attempt %1)").arg(m_backoff.attempts());
        // The captured token is a fallback: connect() prefers whatever the store holds when the
        // timer fires.
        connect(token);
    });
}

// Checks a message in steps and keeps the first problem found. A malformed message is logged and
// dropped, and the connection stays open.
void RealtimeClient::handleText(QWebSocket *socket, const QString &text)
{
    if (socket != m_ws)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    QString problem;
    if (error.error != QJsonParseError::NoError)
        problem = error.errorString();
    else if (!document.isObject())
        problem = QStringLiteral("not a JSON object");
    // For anything but an object this gives an empty one, so the lookup below is harmless even
    // after a failed parse.
    const QJsonObject event = document.object();
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    if (problem.isEmpty() && !typeValue.isString())
        problem = QStringLiteral("no type");
    if (!problem.isEmpty()) {
        qCCritical(lcRealtime).noquote() << "Failed to parse WebSocket message:" << problem;
        return;
    }
    const QString type = typeValue.toString();

    if (type == kAuthSuccess) {
        qCInfo(lcRealtime) << "WebSocket authenticated";
        m_authenticated = true;
        // Only a confirmed connection counts as a success: a server that accepts and then
        // closes at once keeps the growing delay.
        m_backoff.reset();
        // Covers channels subscribed before authentication as well as those from an earlier
        // connection.
        for (const QString &channelId : std::as_const(m_subscriptions))
            send(QStringLiteral("channel:subscribe"),
                 QJsonObject{{QStringLiteral("channelId"), channelId}});
        emit stateChanged();
    }
    // "auth:success" reaches listeners too, after the subscriptions have been sent.
    deliver(type, event);
}

// Calls the listeners of the exact type, then the "*" listeners, then emits the signal. An
// exception from a listener is caught here and ends the delivery of this event: the remaining
// listeners and the signal are skipped, but later events are delivered as usual.
void RealtimeClient::deliver(const QString &type, const QJsonObject &event)
{
    try {
        // The lists are implicitly shared copies: a listener that registers or removes listeners
        // changes the registry, not the walk in progress; removed entries are skipped.
        if (const auto it = m_listeners.constFind(type); it != m_listeners.constEnd())
            callListeners(*it, event);
        // An event whose own type is "*" has already reached these listeners above and must not
        // reach them twice.
        if (type != kAnyType) {
            if (const auto it = m_listeners.constFind(kAnyType); it != m_listeners.constEnd())
                callListeners(*it, event);
        }
    } catch (const std::exception &e) {
        qCCritical(lcRealtime).noquote() << "Failed to parse WebSocket message:" << e.what();
        return;
    } catch (...) {
        qCCritical(lcRealtime).noquote() << "Failed to parse WebSocket message:"
                                         << "listener failed";
        return;
    }
    // The payload is extracted only when something is connected to the signal; a payload that is
    // not an object arrives empty.
    if (isSignalConnected(QMetaMethod::fromSignal(&RealtimeClient::serverEvent)))
        emit serverEvent(type, event.value(QLatin1String("payload")).toObject());
}

void RealtimeClient::callListeners(const ListenerList &listeners, const QJsonObject &event)
{
    // `listeners` refers into the registry, and a listener that calls off() can shrink or erase
    // that very list. The copy keeps the walk valid, and because it shares the entries it still
    // sees `active` turn false.
    const ListenerList snapshot = listeners;
    for (const auto &entry : snapshot) {
        if (entry->active)
            entry->fn(event);
    }
}

// Events are not queued: one sent while the socket is not open is logged and lost. Subscriptions
// survive because they are also kept in m_subscriptions.
void RealtimeClient::send(const QJsonObject &event)
{
    if (!isOpen()) {
        qCWarning(lcRealtime) << "WebSocket not connected";
        return;
    }
    m_ws->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void RealtimeClient::send(const QString &type, const QJsonObject &payload)
{
    send(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}});
}

void RealtimeClient::subscribe(const QString &channelId)
{
    // Each channel is listed once, so a reconnect subscribes to it once, however often it was
    // requested.
    if (!m_subscriptions.contains(channelId))
        m_subscriptions.append(channelId);
    // Before authentication the list is enough, since handleText() sends it on "auth:success".
    if (m_authenticated)
        send(QStringLiteral("channel:subscribe"),
             QJsonObject{{QStringLiteral("channelId"), channelId}});
}

void RealtimeClient::unsubscribe(const QString &channelId)
{
    // Removed from the list even while offline, so that the next connection does not subscribe to
    // it again.
    m_subscriptions.removeAll(channelId);
    if (m_authenticated)
        send(QStringLiteral("channel:unsubscribe"),
             QJsonObject{{QStringLiteral("channelId"), channelId}});
}

void RealtimeClient::startTyping(const QString &channelId)
{
    // Typing notices are not remembered: one that cannot be sent now is not repeated after a
    // reconnect.
    send(QStringLiteral("typing:start"), QJsonObject{{QStringLiteral("channelId"), channelId}});
}

void RealtimeClient::stopTyping(const QString &channelId)
{
    send(QStringLiteral("typing:stop"), QJsonObject{{QStringLiteral("channelId"), channelId}});
}

// Listeners of one type are called in the order they were added. The id ties the returned remover
// to this one registration, so the same function may be registered twice and removed separately.
ListenerRemover RealtimeClient::on(const QString &type, Listener listener)
{
    auto entry = std::make_shared<ListenerEntry>();
    entry->id = m_nextListenerId++;
    entry->fn = std::move(listener);
    m_listeners[type].append(entry);
    return ListenerRemover(this, type, entry->id);
}

ListenerRemover RealtimeClient::on(const QString &type, QObject *context, Listener listener)
{
    const ListenerRemover remover = on(type, std::move(listener));
    // Ties the registration to the life of `context`, so its listener is not called after it is
    // destroyed. With a null context the caller has to use the remover.
    if (context)
        QObject::connect(context, &QObject::destroyed, this, [remover] { remover(); });
    return remover;
}

void RealtimeClient::off(const QString &type, quint64 listenerId)
{
    const auto it = m_listeners.find(type);
    if (it == m_listeners.end())
        return;
    ListenerList &list = *it;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->id == listenerId) {
            // Marked before it leaves the list, because a walk in progress may hold this entry in
            // its snapshot and would otherwise still call it.
            list.at(i)->active = false;
            list.removeAt(i);
            break;
        }
    }
    // An emptied list is erased, so types without listeners do not pile up in the registry.
    if (list.isEmpty())
        m_listeners.erase(it);
}
