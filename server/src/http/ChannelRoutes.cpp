#include "http/ApiServer.h"

#include "db/Channels.h"
#include "db/Database.h"
#include "db/Sql.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

void addChannelRoutes(Router &router, ServerContext &context)
{
    using M = QHttpServerRequest::Method;
    ServerContext *ctx = &context;

    // Channels in display order with the caller's effective rights; channels the caller may not
    // view are left out entirely.
    router.add(M::Get, "/api/channels", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();

        QJsonArray categories;
        QSqlQuery categoryQuery = sql::exec(
            db, QStringLiteral("SELECT id, name FROM categories ORDER BY position, rowid"));
        while (categoryQuery.next())
            categories.append(QJsonObject{{"id", categoryQuery.value(0).toString()},
                                          {"name", categoryQuery.value(1).toString()}});

        QList<QSqlRecord> rows;
        QSqlQuery channelQuery = sql::exec(
            db, QStringLiteral("SELECT %1 FROM channels ORDER BY position, created_at, rowid")
                    .arg(channels::columns()));
        while (channelQuery.next())
            rows.append(channelQuery.record());
        channelQuery.finish();

        QJsonArray list;
        for (const QSqlRecord &row : rows) {
            const channels::Permissions rights =
                channels::effective(db, row.value("id").toString(), me.role);
            if (rights.canView)
                list.append(channels::toJson(row, rights));
        }
        return ApiResponse::ok({{"channels", list}, {"categories", categories}});
    });
}
