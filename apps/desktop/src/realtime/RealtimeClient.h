#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "api/RetryTimer.h"

#include <functional>
#include <memory>

class QTimer;
class QWebSocket;
class SessionTokens;
class RealtimeClient;

// Removes exactly one listener registered with RealtimeClient::on. Calling it again, or after
// the client is gone, does nothing. It is a plain callable, so it also fits a
// std::function<void()>.
class ListenerRemover
{
public:
    ListenerRemover() = default;
    void operator()() const;
    QString type() const { return m_type; }
    quint64 id() const { return m_id; }

private:
    friend class RealtimeClient;
    ListenerRemover(RealtimeClient *client, QString type, quint64 id);
    QPointer<RealtimeClient> m_client;
    QString m_type;
    quint64 m_id = 0;
};

// The one live connection to the server's "/ws" endpoint while a user is signed in: it
// authenticates with the access token, keeps the subscription set subscribed, sends typing
// notices, hands every server event to the listeners of its type, and reconnects by itself with
// a growing delay when the connection drops. A keepalive ping notices a connection that went
// silent. Everything runs on the thread that owns it.
class RealtimeClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY stateChanged)
    Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY stateChanged)
public:
    // Receives the whole event: `type` and, when the server sent one, `payload`.
    using Listener = std::function<void(const QJsonObject &event)>;

    // Largest frame and largest message accepted from the server. A message carries at most
    // 2000 characters of text, but an author record (and the answered message's author) may
    // hold avatar and banner pictures as data URLs of up to 1 MiB each. Anything bigger makes
    // the socket close the connection (close code 1009); the reconnect schedule takes over.
    static constexpr qint64 kMaxIncomingBytes = 8 * 1024 * 1024;

    // Renews the session's access token; true when a renewed one is now stored.
    using TokenRenewal = std::function<QCoro::Task<bool>()>;

    // Keepalive: a ping this often while the connection is open, and a connection that has not
    // answered one this long after it was sent is given up and reconnected.
    static constexpr int kPingIntervalMs = 30000;
    static constexpr int kPongTimeoutMs = 10000;

    // `endpoint` is the ws:// or wss:// address of "/ws" (see endpointFor). The session's current
    // access token is read from `tokens` when given. Without a timer a QTimer paces reconnects.
    explicit RealtimeClient(QUrl endpoint, const SessionTokens *tokens = nullptr,
                            std::unique_ptr<RetryTimer> timer = {}, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // "http://host:port" -> "ws://host:port/ws", "https://host" -> "wss://host/ws".
    static QUrl endpointFor(const QString &apiOrigin);

    QUrl endpoint() const { return m_endpoint; }

    // How a refused "auth" gets a fresh token before the next attempt. Without it the next
    // attempt simply uses the stored token again.
    void setTokenRenewal(TokenRenewal renewal) { m_tokenRenewal = std::move(renewal); }
    // Tests shorten the keepalive.
    void setKeepalive(int pingIntervalMs, int pongTimeoutMs);

    // Opens the connection with the stored access token, or `token` when none is stored. A call
    // with the token of a connection that is open or still connecting changes nothing.
    void connect(const QString &token);
    // Closes the connection; no reconnect follows. Listeners and subscriptions stay.
    void disconnect();

    Q_INVOKABLE void subscribe(const QString &channelId);
    Q_INVOKABLE void unsubscribe(const QString &channelId);
    // Sends `event` as one JSON text frame while the connection is open; otherwise the event is
    // dropped with the warning "WebSocket not connected". Nothing is queued.
    void send(const QJsonObject &event);
    Q_INVOKABLE void send(const QString &type, const QJsonObject &payload);
    Q_INVOKABLE void startTyping(const QString &channelId);
    Q_INVOKABLE void stopTyping(const QString &channelId);

    // Registers a listener for one event type, or "*" for every type. Listeners of a type run
    // in registration order, then the "*" listeners. A listener that throws ends the delivery of
    // that frame. The returned remover takes exactly this listener away.
    ListenerRemover on(const QString &type, Listener listener);
    // The same, and the listener goes away with `context`.
    ListenerRemover on(const QString &type, QObject *context, Listener listener);
    void off(const QString &type, quint64 listenerId);
    void off(const ListenerRemover &remover) { off(remover.type(), remover.id()); }

    // Read-outs of the state.
    bool isOpen() const;
    bool isConnecting() const;
    bool isAuthenticated() const { return m_authenticated; }
    bool isManuallyClosed() const { return m_manuallyClosed; }
    bool hasPendingReconnect() const;
    int reconnectAttempts() const { return m_backoff.attempts(); }
    QString token() const { return m_token; }
    QStringList subscriptions() const { return m_subscriptions; }

signals:
    // For views: every event that reached the listeners, after them.
    void serverEvent(const QString &type, const QJsonObject &payload);
    void stateChanged();

private:
    struct ListenerEntry
    {
        quint64 id = 0;
        Listener fn;
        bool active = true;
    };
    using ListenerList = QList<std::shared_ptr<ListenerEntry>>;

    void handleOpened(QWebSocket *socket);
    void handleClosed(QWebSocket *socket);
    void handleText(QWebSocket *socket, const QString &text);
    // The current connection is gone (closed, or given up by the keepalive).
    void dropCurrent(QWebSocket *socket, bool authRefused);
    QCoro::Task<> renewThenReconnect();
    void sendPing();
    void deliver(const QString &type, const QJsonObject &event);
    static void callListeners(const ListenerList &listeners, const QJsonObject &event);
    void scheduleReconnect(const QString &token);
    void retire(QWebSocket *socket);
    QString storedToken() const;

    QUrl m_endpoint;
    const SessionTokens *m_tokens = nullptr;
    std::unique_ptr<RetryTimer> m_reconnectTimer;
    TokenRenewal m_tokenRenewal;
    QTimer *m_pingTimer = nullptr;
    QTimer *m_pongTimer = nullptr;
    Backoff m_backoff;

    QWebSocket *m_ws = nullptr;
    QHash<QString, ListenerList> m_listeners;
    quint64 m_nextListenerId = 1;
    bool m_authenticated = false;
    bool m_manuallyClosed = false;
    QString m_token;
    QStringList m_subscriptions; // insertion order, no duplicates
};
