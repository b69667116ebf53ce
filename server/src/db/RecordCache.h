#pragma once

#include "db/Channels.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include <memory>
#include <optional>

// Copies of the rows that every request and every fanned-out event consults (accounts, access
// tokens, channels and their per-role rights), so that sending one message does not cost a
// dozen statements plus one rights read per connected account.
//
// The copies are never trusted past a change: temporary triggers on this connection count every
// write to those tables (rolled back together with the write), `PRAGMA data_version` reveals
// commits by other processes on the same file (the invite command), and every rollback counts
// too. Any difference starts an empty set of copies, refilled row by row on demand. The counters
// are read again after any statement of this server that may write, and otherwise at most once
// a millisecond: one request's lookups share one reading.
class RecordCache
{
public:
    // One consistent set of copies. Take it with current() right before use, after any write
    // of your own; an event's whole fan-out reads the same one.
    class View
    {
    public:
        // The users row (users::columns()), or nothing when the account does not exist.
        std::optional<QSqlRecord> user(const QString &userId);
        // Current role of an account that may still act (nothing when unknown or blocked).
        std::optional<QString> activeRole(const QString &userId);
        // The users row as other members see it (users::View::Public).
        std::optional<QJsonObject> publicUser(const QString &userId);

        // The channels row (channels::columns()), or nothing when it does not exist.
        std::optional<QSqlRecord> channel(const QString &channelId);
        // channels::effective() of the role in the channel.
        channels::Permissions effective(const QString &channelId, const QString &role);

        struct Token
        {
            QString userId;
            QString sessionId;
            qint64 expiresAt = 0;
        };
        // The access token stored under this hash, expired or not; nothing when unknown.
        std::optional<Token> token(const QString &tokenHash);

    private:
        friend class RecordCache;
        explicit View(QSqlDatabase db) : m_db(std::move(db)) {}

        struct UserEntry
        {
            std::optional<QSqlRecord> row;
            std::optional<QString> activeRole;
            std::optional<QJsonObject> publicJson;
        };
        struct ChannelEntry
        {
            std::optional<QSqlRecord> row;
            QHash<QString, channels::Permissions> effective; // by role
        };

        UserEntry &userEntry(const QString &userId);
        ChannelEntry &channelEntry(const QString &channelId);

        QSqlDatabase m_db;
        QHash<QString, UserEntry> m_users;
        QHash<QString, ChannelEntry> m_channels;
        QHash<QString, Token> m_tokens; // by token hash; known tokens only
    };

    RecordCache() = default;
    RecordCache(const RecordCache &) = delete;
    RecordCache &operator=(const RecordCache &) = delete;

    // Installs the change counting on the open connection; throws DbError.
    void attach(const QSqlDatabase &db);
    // Drops the copies and the prepared statement; before the connection closes.
    void detach();

    // The copies valid for the file as it is now. Throws DbError.
    std::shared_ptr<View> current();

private:
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_localQuery;
    std::optional<QSqlQuery> m_versionQuery;
    std::shared_ptr<View> m_view;
    qint64 m_localChanges = -1;
    qint64 m_dataVersion = -1;
    quint64 m_statementChanges = 0;
    quint64 m_rollbacks = 0;
    QElapsedTimer m_sinceCheck;
};
