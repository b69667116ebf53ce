#include "db/Sql.h"

#include <QDateTime>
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

std::optional<QSqlRecord> one(const QSqlDatabase &db, const QString &statement,
                              const QVariantList &binds)
{
    QSqlQuery query = exec(db, statement, binds);
    if (!query.next())
        return std::nullopt;
    QSqlRecord record = query.record();
    query.finish();
    return record;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString isoTime(qint64 ms)
{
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
    sql::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    m_open = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    QSqlQuery rollback(m_db);
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        qCWarning(lcDb) << "rollback failed:" << rollback.lastError().text();
}

void Transaction::commit()
{
    sql::exec(m_db, QStringLiteral("COMMIT"));
    m_open = false;
}
