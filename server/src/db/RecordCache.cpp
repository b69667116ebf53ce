/*
 * Keeps a View of recently read rows and swaps it for an empty one when the watched tables may
 * have changed. attach() sets up a counter that triggers raise, plus two prepared queries that
 * read it and SQLite's data version. current() compares those readings with the ones stored for
 * the present View, then hands that View or a new one out. The View fills itself on first lookup
 * through its own connection handle. attach() must come before the counters can be used, and
 * detach() before the connection closes.
 */
#include "db/RecordCache.h"

#include "db/Sql.h"
#include "db/UserRecords.h"

#include <QSqlError>

namespace {

// Every table whose rows the copies hold; cascaded deletes and SET NULL actions fire these
// triggers too.
const char *const kWatchedTables[] = {"users", "sessions", "access_tokens", "channels",
                                      "channel_role_permissions"};

} // namespace

void RecordCache::attach(const QSqlDatabase &db)
{
    // Lets attach() run again: the old View and queries go first, and the stored readings return
    // to -1, which a counter starting at 0 never equals.
    detach();
    sql::exec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS veskar_changes "
                                 "(n INTEGER NOT NULL)"));
    // The temp table lives as long as the connection, so a second attach() on it finds the old
    // row. Clearing first leaves exactly one row, the one readCounter() reads.
    sql::exec(db, QStringLiteral("DELETE FROM temp.veskar_changes"));
    sql::exec(db, QStringLiteral("INSERT INTO temp.veskar_changes (n) VALUES (0)"));
    // Five tables times three operations give 15 triggers, such as veskar_count_users_insert. They
    // fire per row: deleting a session that has two access tokens adds 3, one for the session and
    // two for the cascaded tokens.
    for (const char *table : kWatchedTables) {
        for (const char *operation : {"INSERT", "UPDATE", "DELETE"}) {
            // Names are ours, not input.
            sql::exec(db, QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS veskar_count_%1_%2 "
                                         "AFTER %3 ON main.%1 BEGIN "
                                         "UPDATE veskar_changes SET n = n + 1; END")
                              .arg(QLatin1String(table), QString::fromLatin1(operation).toLower(),
                                   QLatin1String(operation)));
        }
    }
    const auto prepared = [&db](const QString &statement) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            throw DbError(QStringLiteral("prepare failed: ") + query.lastError().text());
        return query;
    };
    m_localQuery = prepared(QStringLiteral("SELECT n FROM temp.veskar_changes"));
    m_versionQuery = prepared(QStringLiteral("PRAGMA data_version"));
    m_db = db;
}

void RecordCache::detach()
{
    m_view.reset();
    m_localQuery.reset();
    m_versionQuery.reset();
    m_db = QSqlDatabase();
    m_localChanges = -1;
    m_dataVersion = -1;
}

namespace {

qint64 readCounter(QSqlQuery &query)
{
    if (!query.exec())
        throw DbError(QStringLiteral("query failed: ") + query.lastError().text());
    if (!query.next())
        throw DbError(QStringLiteral("change counter missing"));
    const qint64 value = query.value(0).toLongLong();
    // Resets the statement, so that it holds no read open on the database between checks.
    query.finish();
    return value;
}

} // namespace

std::shared_ptr<RecordCache::View> RecordCache::current()
{
    // Without counters nothing could show that a copy is stale, so the View made here is not kept
    // for the next call.
    if (!m_versionQuery || !m_localQuery)
        return std::shared_ptr<View>(new View(m_db));
    const quint64 statementChanges = sql::changeCount();
    if (m_view && statementChanges == m_statementChanges && m_sinceCheck.isValid() &&
        m_sinceCheck.elapsed() < 1)
        return m_view;
    const qint64 localChanges = readCounter(*m_localQuery);
    // SQLite changes data_version for commits made by other connections, not for our own, so
    // neither reading can replace the other.
    const qint64 dataVersion = readCounter(*m_versionQuery);
    // The trigger count alone can repeat itself. With n at 5, a write makes it 6 and a View is
    // filled; a rollback returns it to 5, and a different write makes it 6 again. The rollback
    // count tells the two apart.
    const quint64 rollbacks = sql::rollbackCount();
    m_sinceCheck.start();
    m_statementChanges = statementChanges;
    // A statement of ours that changed none of the watched tables (a new message) leaves the
    // copies as they are.
    if (!m_view || localChanges != m_localChanges || dataVersion != m_dataVersion ||
        rollbacks != m_rollbacks) {
        // Holders of the former View keep it alive through their own pointer. make_shared cannot
        // be used because the constructor is private.
        m_view.reset(new View(m_db));
        m_localChanges = localChanges;
        m_dataVersion = dataVersion;
        m_rollbacks = rollbacks;
    }
    return m_view;
}

// The reference points into the hash, and a later insert may move entries, so callers copy what
// they need before the next lookup. Unknown ids are stored too, with an empty row.
RecordCache::View::UserEntry &RecordCache::View::userEntry(const QString &userId)
{
    auto it = m_users.find(userId);
    if (it == m_users.end()) {
        UserEntry entry{users::findById(m_db, userId), std::nullopt, std::nullopt};
        // For a blocked moderator, user() still returns the row while activeRole() returns
        // nothing.
        if (entry.row && entry.row->value("blocked_at").isNull())
            entry.activeRole = entry.row->value("role").toString();
        it = m_users.insert(userId, std::move(entry));
    }
    return it.value();
}

std::optional<QSqlRecord> RecordCache::View::user(const QString &userId)
{
    return userEntry(userId).row;
}

std::optional<QString> RecordCache::View::activeRole(const QString &userId)
{
    return userEntry(userId).activeRole;
}

std::optional<QJsonObject> RecordCache::View::publicUser(const QString &userId)
{
    UserEntry &entry = userEntry(userId);
    if (!entry.row)
        return std::nullopt;
    if (!entry.publicJson)
        entry.publicJson = users::toJson(*entry.row, users::View::Public);
    return entry.publicJson;
}

RecordCache::View::ChannelEntry &RecordCache::View::channelEntry(const QString &channelId)
{
    auto it = m_channels.find(channelId);
    if (it == m_channels.end())
        it = m_channels.insert(channelId, ChannelEntry{channels::find(m_db, channelId), {}});
    return it.value();
}

std::optional<QSqlRecord> RecordCache::View::channel(const QString &channelId)
{
    return channelEntry(channelId).row;
}

channels::Permissions RecordCache::View::effective(const QString &channelId, const QString &role)
{
    ChannelEntry &entry = channelEntry(channelId);
    auto it = entry.effective.find(role);
    // Rights are kept by role, not by account: 40 connected members with the same role cost one
    // channels::effective() call per channel and View.
    if (it == entry.effective.end())
        it = entry.effective.insert(role, channels::effective(m_db, channelId, role));
    return it.value();
}

std::optional<RecordCache::View::Token> RecordCache::View::token(const QString &tokenHash)
{
    const auto known = m_tokens.constFind(tokenHash);
    if (known != m_tokens.constEnd())
        return known.value();
    const auto row = sql::one(m_db,
                              QStringLiteral("SELECT user_id, session_id, expires_at "
                                             "FROM access_tokens WHERE token_hash = ?"),
                              {tokenHash});
    // Unknown hashes are not stored, so made-up tokens cannot make the hash grow; each such lookup
    // costs a query.
    if (!row)
        return std::nullopt;
    const Token token{row->value(0).toString(), row->value(1).toString(),
                      row->value(2).toLongLong()};
    m_tokens.insert(tokenHash, token);
    return token;
}
