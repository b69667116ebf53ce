#include "http/ApiServer.h"

#include "auth/Validation.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"
#include "media/MediaStore.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Room for the two largest pictures the profile editor sends, as data URLs, and the rest.
constexpr qsizetype kProfileBodyLimit = 2 * pictures::kMaxDataUrl + 64 * 1024;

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
            validation::ProfileChanges profile = validation::profileChanges(request.body);
            QVariantMap &changes = profile.columns;
            // A picture of this server sent back as its address must still be here.
            for (const char *column : {"avatar", "banner"}) {
                const QString path = changes.value(QLatin1String(column)).toString();
                const QLatin1String prefix(pictures::kMediaPath);
                if (path.startsWith(prefix) && !ctx->media.contains(path.sliced(prefix.size())))
                    throw ApiError::badRequest(
                        QStringLiteral("Esta imagem não existe mais no servidor. Escolha outra."));
            }
            // Only once everything is valid: a refused change writes nothing.
            for (auto it = profile.pictures.cbegin(); it != profile.pictures.cend(); ++it)
                changes.insert(it.key(), ctx->media.save(it.value()));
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
