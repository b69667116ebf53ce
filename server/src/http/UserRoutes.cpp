#include "http/ApiServer.h"

#include "auth/Validation.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Two data-URL images of up to 1 MiB each plus the text fields.
constexpr qsizetype kProfileBodyLimit = 2 * 1024 * 1024 + 64 * 1024;

QJsonObject selfRecord(Database &db, const QString &userId)
{
    const auto row = users::findById(db.handle(), userId);
    if (!row)
        throw ApiError::notFound(QStringLiteral("Usuário não encontrado."));
    return users::toJson(*row, users::View::Self);
}

} // namespace

void addUserRoutes(Router &router, ServerContext &context)
{
    using M = HttpRequest::Method;
    ServerContext *ctx = &context;

    // The member list: every account that is not blocked, administrators first, then
    // moderators, then members, each group by name. Presence is the chosen status while the
    // person is connected and "offline" otherwise.
    router.add(M::Get, "/api/users", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        QJsonArray list;
        QSqlQuery query = sql::exec(
            ctx->db.handle(),
            QStringLiteral("SELECT %1 FROM users WHERE blocked_at IS NULL ORDER BY "
                           "CASE role WHEN 'admin' THEN 0 WHEN 'moderator' THEN 1 ELSE 2 END, "
                           "lower(COALESCE(display_name, username)), id")
                .arg(users::columns()));
        while (query.next()) {
            QJsonObject user = users::toJson(query.record(), users::View::Public);
            // The caller's own entry keeps the chosen status, as GET /api/users/me does.
            const QString id = user["id"].toString();
            if (id != me.id && !ctx->hub.isOnline(id))
                user.insert("status", QStringLiteral("offline"));
            list.append(user);
        }
        return ApiResponse::ok({{"users", list}});
    });

    router.add(M::Get, "/api/users/me", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        return ApiResponse::ok({{"user", selfRecord(ctx->db, me.id)}});
    });

    router.add(
        M::Patch, "/api/users/me",
        [ctx](ApiRequest &request) {
            const AuthUser me = ctx->auth.authenticate(request.bearerToken());
            const QVariantMap changes = validation::profileChanges(request.body);
            if (!changes.isEmpty()) {
                QStringList assignments;
                QVariantList binds;
                // Column names come from the fixed list in profileChanges, never from input.
                for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
                    assignments.append(it.key() + QStringLiteral(" = ?"));
                    binds.append(it.value());
                }
                binds.append(me.id);
                QSqlDatabase db = ctx->db.handle();
                Transaction tx(db);
                sql::exec(db,
                          QStringLiteral("UPDATE users SET %1 WHERE id = ?")
                              .arg(assignments.join(QStringLiteral(", "))),
                          binds);
                tx.commit();
                ctx->hub.broadcast(QStringLiteral("users:changed"), {});
            }
            return ApiResponse::ok({{"user", selfRecord(ctx->db, me.id)}});
        },
        kProfileBodyLimit);

    router.add(M::Patch, "/api/users/me/status", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QJsonValue status = request.body.value("status");
        if (!status.isString() || !validation::presenceValues().contains(status.toString()))
            throw ApiError::badRequest(
                QStringLiteral("Status inválido: use online, idle, dnd ou offline."));
        sql::exec(ctx->db.handle(), QStringLiteral("UPDATE users SET status = ? WHERE id = ?"),
                  {status.toString(), me.id});
        // Others see "offline" while the person has no open connection; the chosen status is
        // announced when the first connection authenticates.
        ctx->hub.broadcast(QStringLiteral("user:status"),
                           {{"userId", me.id},
                            {"status", ctx->hub.isOnline(me.id) ? status.toString()
                                                                : QStringLiteral("offline")}});
        return ApiResponse::ok({{"user", selfRecord(ctx->db, me.id)}});
    });
}
