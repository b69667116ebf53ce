/*
 * Issues invite codes and redeems them against the invites table, which holds a hash in place of
 * the code. Each lookup normalises and hashes the typed text the same way create() did, then
 * applies one shared usability condition. check() only reads, while consume() takes a use, so a
 * passing check reserves nothing.
 */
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

namespace {
// The placeholder is the current time, which has to be bound after the code hash.
const QString kUsable = QStringLiteral("revoked_at IS NULL AND expires_at > ? AND uses < max_uses");
const QString kInvalid = QStringLiteral("Código de convite inválido.");
} // namespace

QString check(const QSqlDatabase &db, const QString &code)
{
    const auto row =
        sql::one(db,
                 QStringLiteral("SELECT role_on_use FROM invites WHERE code_hash = ? AND %1")
                     .arg(kUsable),
                 {crypto::sha256Hex(crypto::normaliseInviteCode(code)), sql::nowMs()});
    if (!row)
        throw ApiError::forbidden(kInvalid);
    return row->value(0).toString();
}

QString consume(const QSqlDatabase &db, const QString &code)
{
    const QString hash = crypto::sha256Hex(crypto::normaliseInviteCode(code));
    // Condition and increment are one statement, so of two callers after the last use only one
    // changes a row. With max_uses 1, uses goes from 0 to 1 and the next call matches nothing.
    QSqlQuery update =
        sql::exec(db,
                  QStringLiteral("UPDATE invites SET uses = uses + 1 WHERE code_hash = ? AND %1")
                      .arg(kUsable),
                  {hash, sql::nowMs()});
    if (update.numRowsAffected() != 1)
        throw ApiError::forbidden(kInvalid);
    // The usability condition is left out here, because the update above may just have used up the
    // invite.
    const auto row =
        sql::one(db, QStringLiteral("SELECT role_on_use FROM invites WHERE code_hash = ?"), {hash});
    return row ? row->value(0).toString() : QStringLiteral("member");
}

} // namespace invites
