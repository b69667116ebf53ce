#include "auth/Invites.h"

#include "auth/Crypto.h"
#include "db/Sql.h"
#include "http/ApiError.h"

namespace invites {

Created create(const QSqlDatabase &db, const Options &options)
{
    Created created;
    created.id = crypto::newId();
    created.code = crypto::newInviteCode();
    const qint64 now = sql::nowMs();
    created.expiresAt = now + options.validForMs;
    sql::exec(db,
              QStringLiteral("INSERT INTO invites (id, label, code_hash, uses, max_uses, "
                             "expires_at, role_on_use, created_by, created_at) "
                             "VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)"),
              {created.id, options.label,
               crypto::sha256Hex(crypto::normaliseInviteCode(created.code)), options.maxUses,
               created.expiresAt, options.roleOnUse,
               options.createdBy.isEmpty() ? QVariant() : QVariant(options.createdBy), now});
    return created;
}

QString consume(const QSqlDatabase &db, const QString &code)
{
    const QString hash = crypto::sha256Hex(crypto::normaliseInviteCode(code));
    const qint64 now = sql::nowMs();
    QSqlQuery update = sql::exec(
        db,
        QStringLiteral("UPDATE invites SET uses = uses + 1 WHERE code_hash = ? "
                       "AND revoked_at IS NULL AND expires_at > ? AND uses < max_uses"),
        {hash, now});
    if (update.numRowsAffected() == 1) {
        auto row = sql::one(db, QStringLiteral("SELECT role_on_use FROM invites WHERE code_hash = ?"),
                            {hash});
        return row ? row->value(0).toString() : QStringLiteral("member");
    }

    auto row = sql::one(
        db, QStringLiteral("SELECT revoked_at, expires_at FROM invites WHERE code_hash = ?"), {hash});
    if (!row)
        throw ApiError::forbidden(QStringLiteral("Código de convite inválido."));
    if (!row->value("revoked_at").isNull())
        throw ApiError::forbidden(QStringLiteral("Este convite foi revogado."));
    if (row->value("expires_at").toLongLong() <= now)
        throw ApiError::forbidden(QStringLiteral("Este convite expirou."));
    throw ApiError::forbidden(QStringLiteral("Este convite já foi usado."));
}

} // namespace invites
