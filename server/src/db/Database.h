#pragma once

#include <QSqlDatabase>
#include <QString>

// The server's one SQLite file (WAL mode), opened on the main thread. The invite command opens
// the same file from a second process while a server runs; busy_timeout lets them take turns.
class Database
{
public:
    explicit Database(QString connectionName = QStringLiteral("veskar"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Creates the folder when missing, opens veskar.db inside it and brings the schema up to
    // date. Returns false with a reason in *error.
    bool open(const QString &dataDir, QString *error);
    void close();

    QSqlDatabase handle() const;
    int schemaVersion() const;

    static QString fileName(const QString &dataDir);

private:
    void migrate();

    QString m_connectionName;
};
