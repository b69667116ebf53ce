#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

// Storage failures are exceptional on this server: the request that meets one is answered 500
// and its transaction is rolled back, so nothing is left half-written.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

namespace sql {

// Prepares, binds positionally and runs one statement; throws DbError on failure.
QSqlQuery exec(const QSqlDatabase &db, const QString &statement, const QVariantList &binds = {});

// Like exec() for a statement that returns no rows (BEGIN, COMMIT, an INSERT on a busy path),
// with the prepared statement kept per connection instead of parsed again each time.
void run(const QSqlDatabase &db, const QString &statement, const QVariantList &binds = {});
// Runs a statement and returns the first row, if any; the prepared statement is kept as
// run() keeps it.
std::optional<QSqlRecord> one(const QSqlDatabase &db, const QString &statement,
                              const QVariantList &binds = {});
// Drops the statements kept by run() and one() for the connection; before it closes.
void forgetStatements(const QSqlDatabase &db);

// Current time in milliseconds since the epoch; every timestamp is stored this way.
qint64 nowMs();
QString isoTime(qint64 ms);
QVariant isoTimeOrNull(const QVariant &ms);

} // namespace sql

// BEGIN IMMEDIATE takes the write lock up front: a second process on the same file (the invite
// command) then waits on busy_timeout instead of failing on a lock upgrade half-way through.
class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};
