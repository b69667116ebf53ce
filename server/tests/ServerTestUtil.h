#pragma once

#include "JsonHttp.h"
#include "ServerProcess.h"

#include <QDir>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

// Small helpers shared by the server contract tests.
namespace testutil {

inline QString uniqueName(const QString &prefix = QStringLiteral("u"))
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

inline QJsonObject registrationBody(const QString &username, const QString &invite,
                                    const QString &password = QStringLiteral("senha-segura-1"))
{
    return QJsonObject{{"username", username},
                       {"email", username + QStringLiteral("@example.test")},
                       {"password", password},
                       {"inviteCode", invite}};
}

// Registers a fresh member and returns the answer (`user`, `tokens`).
inline JsonReply registerMember(const ServerProcess &server, const QString &username = {})
{
    return jsonhttp::request("POST", server.baseUrl() + "/api/auth/register",
                             registrationBody(username.isEmpty() ? uniqueName() : username,
                                              server.createInvite()));
}

// Changes the running server's database directly, for states no endpoint can make yet (an
// expired invite, a blocked account). SQLite WAL lets both processes use the file at once.
inline bool execSql(const ServerProcess &server, const QString &statement,
                    const QVariantList &binds = {})
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test-direct");
        db.setDatabaseName(QDir(server.dataDir()).filePath("veskar.db"));
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(statement);
            for (const QVariant &value : binds)
                query.addBindValue(value);
            ok = query.exec();
            if (!ok)
                qWarning() << "direct SQL failed:" << query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("test-direct");
    return ok;
}

} // namespace testutil
