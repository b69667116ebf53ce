#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>

class AuthService;
class QTimer;
class QWebSocket;

// Owns every realtime connection. A connection must send "auth" with a valid access token
// within the time limit or is closed; once authenticated it receives the events fanned out by
// the REST handlers (broadcast, sendToUser) and may send its own (subscriptions, typing).
class RealtimeHub : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultAuthTimeoutMs = 10000;
    static constexpr qint64 kMaxFrameBytes = 64 * 1024;
    // Authenticated connections one account may hold; a further one closes the oldest.
    static constexpr int kMaxConnectionsPerAccount = 10;
    // Bytes the connections of one account may leave unsent together before the one furthest
    // behind is cut off: a reader that does not keep up must not make the server hold an
    // ever-growing queue for it, nor slow the others.
    static constexpr qint64 kMaxPendingBytesPerAccount = 4 * 1024 * 1024;
    // Events are written to the sockets at most this often. An event that comes later than
    // that after the last write (a quiet server: every event in ordinary use) is written at
    // once; on a busy server each connection gets all the events of the interval in one write,
    // which spares a system call (and the reader a wake-up) per event and connection.
    static constexpr int kWriteIntervalMs = 16;

    struct Client
    {
        QString userId;
        QString username;
        QString role;
        QString sessionId;
        QSet<QString> subscriptions;
    };

    // Handles one client frame of an authenticated connection: (client, payload).
    using FrameHandler = std::function<void(const Client &, const QJsonObject &)>;
    // Decides whether an event reaches a connection's account.
    using Audience = std::function<bool(const Client &)>;
    // Decides whether a connection may subscribe to a channel: (client, channel id).
    using SubscribeCheck = std::function<bool(const Client &, const QString &)>;

    explicit RealtimeHub(AuthService &auth, QObject *parent = nullptr);
    ~RealtimeHub() override;

    void setAuthTimeoutMs(int ms) { m_authTimeoutMs = ms; }

    // Takes over a socket freshly upgraded by the HTTP server.
    void accept(std::unique_ptr<QWebSocket> socket);

    // Registers the handler of a client message type (other than "auth").
    void onFrame(const QString &type, FrameHandler handler);
    // Without a check every subscription is refused.
    void setSubscribeCheck(SubscribeCheck check) { m_subscribeCheck = std::move(check); }

    // Sends to every authenticated connection that `audience` admits (all when empty).
    void broadcast(const QString &type, const QJsonObject &payload, const Audience &audience = {});
    void sendToUser(const QString &userId, const QString &type, const QJsonObject &payload);
    // Closes every connection of the account (blocking) or of one of its sessions (sign-out).
    void disconnectUser(const QString &userId);
    void disconnectSession(const QString &sessionId);
    // The account's new role, which decides what its connections receive from now on.
    void setRole(const QString &userId, const QString &role);
    void closeAll();

    bool isOnline(const QString &userId) const { return m_accounts.contains(userId); }
    int connectionCount() const { return int(m_connections.size()); }

signals:
    void userOnline(const QString &userId);
    void userOffline(const QString &userId);

private:
    struct Connection
    {
        QWebSocket *socket = nullptr;
        QTimer *authTimer = nullptr;
        bool authenticated = false;
        Client client;
        QStringList unsent; // events waiting for the next write
    };

    void handleText(QWebSocket *socket, const QString &text);
    void authenticate(Connection &connection, const QJsonObject &payload);
    void drop(QWebSocket *socket);
    // Sends what was queued for the connection, then closes it.
    void close(Connection &connection, QWebSocketProtocol::CloseCode code,
               const QString &reason);
    // Cuts off the account's connections furthest behind until its backlog is within bounds.
    void limitBacklog(QString userId); // a copy: cutting off a connection ends its record
    static QString eventText(const QString &type, const QJsonObject &payload);
    void queue(Connection &connection, const QString &text);
    // Writes what is queued now, or when the write interval since the last write is over.
    void scheduleWrite();
    void writeUnsent();
    void writeUnsent(Connection &connection);

    AuthService &m_auth;
    int m_authTimeoutMs = kDefaultAuthTimeoutMs;
    QHash<QWebSocket *, Connection> m_connections;
    QList<QWebSocket *> m_withUnsent;
    QTimer *m_writeTimer = nullptr;
    QElapsedTimer m_sinceWrite;
    // Authenticated connections by account, oldest first; an account is online while listed.
    QHash<QString, QList<QWebSocket *>> m_accounts;
    QHash<QString, FrameHandler> m_handlers;
    SubscribeCheck m_subscribeCheck;
};
