/*
 * Runs SQL for the rest of the server and turns driver errors into DbError. exec() builds a new
 * query per call and gives it to the caller to step through, while run() and one() share
 * statements that kept() stores per connection and text. Transaction sends its BEGIN and COMMIT
 * through run() and rolls back on destruction unless commit() succeeded. forgetStatements() must
 * run before a connection closes, because stored queries still refer to it.
 */
#include "db/Sql.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcDb, "veskar.server.db", QtInfoMsg)

namespace sql {

QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QVariantList &binds)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw DbError(QStringLiteral("prepare failed: ") + query.lastError().text());
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(QStringLiteral("query failed: ") + query.lastError().text());
    return query;
}

namespace {

// Connection name -> statement text -> prepared statement. Parsing a statement costs more than
// running it on these small indexed tables, so the statements run() and one() see are parsed
// once per connection.
QHash<QString, QHash<QString, QSqlQuery>> g_statements;

QSqlQuery &kept(const QSqlDatabase &db, const QString &statement, const QVariantList &binds)
{
    // Keyed by text, so values belong in binds: a value written into the statement would add a new
    // entry for each distinct text.
    QHash<QString, QSqlQuery> &statements = g_statements[db.connectionName()];
    auto it = statements.find(statement);
    if (it == statements.end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            throw DbError(QStringLiteral("prepare failed: ") + query.lastError().text());
        it = statements.insert(statement, query);
    }
    QSqlQuery &query = it.value();
    // Binding by index replaces the values left from the previous run.
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    return query;
}

} // namespace

void run(const QSqlDatabase &db, const QString &statement, const QVariantList &binds)
{
    QSqlQuery &query = kept(db, statement, binds);
    const bool ok = query.exec();
    const QString error = ok ? QString() : query.lastError().text();
    // Runs on failure too, after the error text is taken, so the stored statement is reset for its
    // next use.
    query.finish();
    if (!ok)
        throw DbError(QStringLiteral("query failed: ") + error);
}

void forgetStatements(const QSqlDatabase &db)
{
    g_statements.remove(db.connectionName());
}

std::optional<QSqlRecord> one(const QSqlDatabase &db, const QString &statement,
                              const QVariantList &binds)
{
    QSqlQuery &query = kept(db, statement, binds);
    if (!query.exec())
        throw DbError(QStringLiteral("query failed: ") + query.lastError().text());
    std::optional<QSqlRecord> record;
    // The record is copied out before finish() drops the result; further rows are ignored.
    if (query.next())
        record = query.record();
    query.finish();
    return record;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString isoTime(qint64 ms)
{
    // For example, 0 gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QVariant isoTimeOrNull(const QVariant &ms)
{
    if (ms.isNull())
        return QVariant();
    return isoTime(ms.toLongLong());
}

} // namespace sql

Transaction::Transaction(const QSqlDatabase &db) : m_db(db)
{
    // If this throws, the object was never constructed, so no destructor runs and no rollback is
    // tried.
    sql::run(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    m_open = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    // Uses a plain query because sql::run() throws, and an exception leaving a destructor ends the
    // process.
    QSqlQuery rollback(m_db);
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        qCWarning(lcDb) << "rollback failed:" << rollback.lastError().text();
}

void Transaction::commit()
{
    sql::run(m_db, QStringLiteral("COMMIT"));
    // Cleared after COMMIT has succeeded; if it throws, m_open is still true and the destructor
    // rolls back.
    m_open = false;
}
