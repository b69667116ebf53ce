#include "db/Database.h"

#include "db/Migrations.h"
#include "db/Sql.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSqlError>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

Database::Database(QString connectionName) : m_connectionName(std::move(connectionName)) {}

Database::~Database()
{
    close();
}

QString Database::fileName(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("veskar.db"));
}

bool Database::open(const QString &dataDir, QString *error)
{
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create data folder %1").arg(dataDir);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(fileName(dataDir));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    try {
        // Set before the switch to WAL, which may itself have to wait for another process's lock.
        sql::exec(db, QStringLiteral("PRAGMA busy_timeout = 10000"));
        sql::exec(db, QStringLiteral("PRAGMA journal_mode = WAL"));
        sql::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        sql::exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
        migrate();
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The inner block ends this handle's life before removeDatabase(), since Qt warns about a
        // connection removed while still in use. Cached statements are dropped first for the same
        // reason.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        sql::forgetStatements(db);
        if (db.isOpen()) {
            // Folds the WAL back into the main file so a stopped server leaves one tidy file.
            QSqlQuery checkpoint(db);
            checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            checkpoint.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::handle() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

int Database::schemaVersion() const
{
    auto row = sql::one(handle(), QStringLiteral("PRAGMA user_version"));
    return row ? row->value(0).toInt() : 0;
}

void Database::migrate()
{
    const QList<QStringList> &steps = migrations();
    QSqlDatabase db = handle();
    Transaction tx(db);
    // Read inside the write lock: two processes opening a fresh folder together migrate once.
    const int current = schemaVersion();
    if (current > steps.size())
        throw DbError(QStringLiteral("database schema %1 is newer than this server (%2)")
                          .arg(current)
                          .arg(steps.size()));
    // Step n sits at index n - 1: a file at version 1 with three steps runs indexes 1 and 2. The
    // version number is written in the same transaction as the step, so a failure rolls both back.
    for (int version = current + 1; version <= steps.size(); ++version) {
        for (const QString &statement : steps.at(version - 1))
            sql::exec(db, statement);
        // PRAGMA takes no bound parameters; the number is ours, not input.
        sql::exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
        qCInfo(lcDb) << "schema migrated to version" << version;
    }
    tx.commit();
}
