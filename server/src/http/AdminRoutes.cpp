/*
 * Registers the administration routes for accounts, roles, blocks and invites. A handler first
 * passes requireAdmin(), then checks its input, and does its writes inside a Transaction. Refusals
 * are thrown as ApiError, which also rolls back an open transaction. Log lines, realtime events
 * and disconnections come after the commit, so nobody is told of a change that was not stored.
 */
#include "http/ApiServer.h"

#include "auth/Invites.h"
#include "auth/Validation.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"
#include "voice/VoiceService.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

constexpr int kInviteLabelMax = 60;
constexpr int kInviteUsesMax = 20;
constexpr int kInviteDaysMax = 30;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

const QString kAdminRole = QStringLiteral("admin");

// Returns the caller's account, which handlers use to refuse changes to oneself and to name the
// author of a change.
AuthUser requireAdmin(ServerContext *ctx, const ApiRequest &request)
{
    // authenticate() reads the account afresh, so a demoted or blocked admin is refused at once.
    const AuthUser me = ctx->auth.authenticate(request.bearerToken());
    if (me.role != kAdminRole)
        throw ApiError::forbidden(QStringLiteral("Apenas administradores podem fazer isso."));
    return me;
}

// Called inside a transaction, the throw unwinds through it and rolls it back.
QSqlRecord requireUser(const QSqlDatabase &db, const QString &userId)
{
    const auto row = users::findById(db, userId);
    if (!row)
        throw ApiError::notFound(QStringLiteral("Usuário não encontrado."));
    return *row;
}

QJsonObject adminRecord(ServerContext *ctx, const QSqlRecord &row)
{
    // The stored status is the one the account chose, so someone who chose "online" and then left
    // would still look present. The hub's connection state overrides it.
    QJsonObject user = users::toJson(row, users::View::Admin);
    if (!ctx->hub.isOnline(user["id"].toString()))
        user.insert("status", QStringLiteral("offline"));
    return user;
}

// A whole number from `min` to `max`; anything else (text, fractions, absent) is refused.
int wholeNumber(const QJsonObject &body, const char *key, int min, int max, const QString &message)
{
    const QJsonValue value = body.value(QLatin1String(key));
    // A value that is not a number becomes NaN here. The isDouble() test then refuses it, as NaN
    // would pass both range comparisons.
    const double number = value.toDouble(std::nan(""));
    // With a range of 1 to 20, 20 passes, while 2.5, 0, 21 and the text "5" are refused. The range
    // test also makes the cast to int below lossless.
    if (!value.isDouble() || std::floor(number) != number || number < min || number > max)
        throw ApiError::badRequest(message);
    return int(number);
}

QJsonObject inviteRecord(const QSqlRecord &row)
{
    return QJsonObject{
        {"id", row.value("id").toString()},
        {"label", row.value("label").toString()},
        {"uses", row.value("uses").toInt()},
        {"maxUses", row.value("max_uses").toInt()},
        {"expiresAt", sql::isoTime(row.value("expires_at").toLongLong())},
        {"revokedAt", QJsonValue::fromVariant(sql::isoTimeOrNull(row.value("revoked_at")))},
        {"createdAt", sql::isoTime(row.value("created_at").toLongLong())},
    };
}

const QString kInviteColumns
    = QStringLiteral("id, label, uses, max_uses, expires_at, revoked_at, created_at");

} // namespace

void addAdminRoutes(Router &router, ServerContext &context, VoiceService &voice)
{
    using M = HttpRequest::Method;
    // The handlers copy these pointers and use them on later requests, so the context and the
    // voice service must outlive the router's use of them.
    ServerContext *ctx = &context;
    VoiceService *voiceService = &voice;

    // Every account, blocked ones included, in the member list's order.
    router.add(M::Get, "/api/admin/users", [ctx](ApiRequest &request) {
        requireAdmin(ctx, request);
        QJsonArray list;
        // Administrators come first, then moderators, then the rest. Within a group the display
        // name counts, or the username when there is none, ignoring ASCII case; the id settles
        // ties so that the order is stable.
        QSqlQuery query = sql::exec(
            ctx->db.handle(),
            QStringLiteral("SELECT %1 FROM users ORDER BY "
                           "CASE role WHEN 'admin' THEN 0 WHEN 'moderator' THEN 1 ELSE 2 END, "
                           "lower(COALESCE(display_name, username)), id")
                .arg(users::columns()));
        while (query.next())
            list.append(adminRecord(ctx, query.record()));
        return ApiResponse::ok({{"users", list}});
    });

    router.add(M::Patch, "/api/admin/users/{}/role", [ctx](ApiRequest &request) {
        const AuthUser me = requireAdmin(ctx, request);
        const QString userId = request.params.at(0);
        const QJsonValue roleValue = request.body.value("role");
        // The type is tested first, so a number or a missing field gets the same 400 answer as an
        // unknown role.
        if (!roleValue.isString() || !validation::roleValues().contains(roleValue.toString()))
            throw ApiError::badRequest(
                QStringLiteral("Cargo inválido: use member, moderator ou admin."));
        const QString role = roleValue.toString();
        // An administrator cannot step down alone; another one has to do it.
        if (userId == me.id)
            throw ApiError::forbidden(QStringLiteral("Você não pode alterar o próprio cargo."));

        QSqlDatabase db = ctx->db.handle();
        // Opened before the current role is read, so no other connection can write between the
        // check for remaining administrators and the update.
        Transaction tx(db);
        const QString previous = requireUser(db, userId).value("role").toString();
        if (previous == kAdminRole && role != kAdminRole) {
            // Counts the administrators who would remain, leaving out the target and those
            // blocked. If the target is one of two and the other is blocked, the count is 0 and
            // the change is refused with 409.
            const auto admins
                = sql::one(db,
                           QStringLiteral("SELECT COUNT(*) FROM users WHERE role = 'admin' "
                                          "AND blocked_at IS NULL AND id <> ?"),
                           {userId});
            if (!admins || admins->value(0).toInt() == 0)
                throw ApiError::conflict(
                    QStringLiteral("A comunidade precisa de pelo menos um administrador."));
        }
        // Setting the role an account already has writes nothing and announces nothing, but still
        // answers with the record.
        if (previous != role)
            sql::exec(db, QStringLiteral("UPDATE users SET role = ? WHERE id = ?"), {role, userId});
        // Read again after the update and before the commit, so the answer shows the row as stored
        // by this transaction.
        const QSqlRecord updated = requireUser(db, userId);
        tx.commit();

        if (previous != role) {
            qCInfo(lcHttp) << "role of" << userId << "changed to" << role << "by" << me.id;
            // Tells the hub the new role before the broadcast goes out.
            ctx->hub.setRole(userId, role);
            ctx->hub.broadcast(QStringLiteral("user:role"), {{"userId", userId}, {"role", role}});
        }
        return ApiResponse::ok({{"user", adminRecord(ctx, updated)}});
    });

    router.add(
        M::Patch, "/api/admin/access/users/{}/block", [ctx, voiceService](ApiRequest &request) {
            const AuthUser me = requireAdmin(ctx, request);
            const QString userId = request.params.at(0);
            const QJsonValue blockedValue = request.body.value("blocked");
            if (!blockedValue.isBool())
                throw ApiError::badRequest(QStringLiteral(
                    "Informe \"blocked\": true para bloquear ou false para liberar."));
            const bool block = blockedValue.toBool();
            // Applies to both directions, so the request is refused even with "blocked": false.
            if (userId == me.id)
                throw ApiError::forbidden(QStringLiteral("Você não pode bloquear a si mesmo."));

            QSqlDatabase db = ctx->db.handle();
            Transaction tx(db);
            const QSqlRecord target = requireUser(db, userId);
            // An administrator has to be given another role before being blocked. Unblocking skips
            // this test.
            if (block && target.value("role").toString() == kAdminRole)
                throw ApiError::forbidden(
                    QStringLiteral("Administradores não podem ser bloqueados."));
            if (block) {
                // The blocked_at IS NULL condition keeps the time of the first block when the
                // request is repeated. The session delete below still runs.
                sql::exec(db,
                          QStringLiteral("UPDATE users SET blocked_at = ? "
                                         "WHERE id = ? AND blocked_at IS NULL"),
                          {sql::nowMs(), userId});
                // Ends every session; their access tokens go with them (ON DELETE CASCADE), so an
                // unblock later does not bring old sessions back.
                sql::exec(db, QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
            } else {
                sql::exec(db, QStringLiteral("UPDATE users SET blocked_at = NULL WHERE id = ?"),
                          {userId});
            }
            const QSqlRecord updated = requireUser(db, userId);
            tx.commit();

            qCInfo(lcHttp) << (block ? "blocked" : "unblocked") << userId << "by" << me.id;
            if (block) {
                // Sent before the disconnect, since afterwards the account has no connection left
                // to receive it.
                ctx->hub.sendToUser(userId, QStringLiteral("account:blocked"), {});
                ctx->hub.disconnectUser(userId);
                // Voice is ended by a separate call, in addition to closing the realtime
                // connections.
                voiceService->disconnectEverywhere(userId);
            }
            // Goes out for blocks and unblocks alike, even when the account was already in the
            // requested state. It carries no data.
            ctx->hub.broadcast(QStringLiteral("users:changed"), {});
            return ApiResponse::ok({{"user", adminRecord(ctx, updated)}});
        });

    // Newest first. The codes exist only as hashes, so they cannot be listed.
    router.add(M::Get, "/api/admin/access/invites", [ctx](ApiRequest &request) {
        requireAdmin(ctx, request);
        QJsonArray list;
        // Two invites created in the same millisecond have equal created_at, so the rowid decides
        // which is newer.
        QSqlQuery query = sql::exec(
            ctx->db.handle(),
            QStringLiteral("SELECT %1 FROM invites ORDER BY created_at DESC, rowid DESC")
                .arg(kInviteColumns));
        while (query.next())
            list.append(inviteRecord(query.record()));
        return ApiResponse::ok({{"invites", list}});
    });

    router.add(M::Post, "/api/admin/access/invites", [ctx](ApiRequest &request) {
        const AuthUser me = requireAdmin(ctx, request);
        const QJsonValue labelValue = request.body.value("label");
        const QString label = labelValue.toString().trimmed();
        // The label is trimmed first, so one made of spaces counts as empty. A value that is not a
        // string gives an empty text and is refused too.
        if (!labelValue.isString() || label.isEmpty())
            throw ApiError::badRequest(QStringLiteral("Informe uma identificação para o convite."));
        // The length is measured after trimming, so surrounding spaces do not count towards the
        // 60.
        if (validation::characterCount(label) > kInviteLabelMax)
            throw ApiError::badRequest(
                QStringLiteral("A identificação do convite tem no máximo 60 caracteres."));
        validation::checkName(label, QStringLiteral("A identificação do convite"));
        invites::Options options;
        options.label = label;
        options.maxUses = wholeNumber(request.body, "maxUses", 1, kInviteUsesMax,
                                      QStringLiteral("Os usos devem ser um número de 1 a 20."));
        // The product is 64-bit because kDayMs is: 7 days give 604,800,000 ms, but 30 days give
        // 2,592,000,000, more than a 32-bit int can hold.
        options.validForMs
            = wholeNumber(request.body, "days", 1, kInviteDaysMax,
                          QStringLiteral("A validade deve ser um número de 1 a 30 dias."))
              * kDayMs;
        options.createdBy = me.id;

        QSqlDatabase db = ctx->db.handle();
        Transaction tx(db);
        const invites::Created created = invites::create(db, options);
        // Reads the new row back in the same transaction, so the answer has the same shape as an
        // entry of the invite list.
        const auto row = sql::one(
            db, QStringLiteral("SELECT %1 FROM invites WHERE id = ?").arg(kInviteColumns),
            {created.id});
        tx.commit();
        // The log names the invite by its id and leaves the code out.
        qCInfo(lcHttp) << "invite" << created.id << "created by" << me.id;
        QJsonObject invite = inviteRecord(*row);
        // The code is added by hand because inviteRecord() has no such field. This answer carries
        // it to the administrator; the list cannot show it later.
        invite.insert("code", created.code);
        return ApiResponse::created({{"code", created.code}, {"invite", invite}});
    });

    router.add(M::Delete, "/api/admin/access/invites/{}", [ctx](ApiRequest &request) {
        const AuthUser me = requireAdmin(ctx, request);
        const QString inviteId = request.params.at(0);
        QSqlDatabase db = ctx->db.handle();
        Transaction tx(db);
        // The update below changes no row both for an unknown id and for an invite already
        // revoked. Looking first lets the unknown id be answered with 404.
        if (!sql::one(db, QStringLiteral("SELECT 1 FROM invites WHERE id = ?"), {inviteId}))
            throw ApiError::notFound(QStringLiteral("Convite não encontrado."));
        // Revoking twice (another administrator's list that had not seen the first) succeeds
        // and keeps the first revocation time: the invite is revoked either way.
        sql::exec(db,
                  QStringLiteral("UPDATE invites SET revoked_at = ? "
                                 "WHERE id = ? AND revoked_at IS NULL"),
                  {sql::nowMs(), inviteId});
        tx.commit();
        qCInfo(lcHttp) << "invite" << inviteId << "revoked by" << me.id;
        return ApiResponse::noContent();
    });
}
