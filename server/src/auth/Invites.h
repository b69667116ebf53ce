#pragma once

#include <QSqlDatabase>
#include <QString>

namespace invites {

struct Options
{
    QString label;
    QString roleOnUse = QStringLiteral("member");
    int maxUses = 1;
    qint64 validForMs = 7LL * 24 * 60 * 60 * 1000;
    QString createdBy; // empty: made from the command line
};

struct Created
{
    QString id;
    QString code; // the only time the code exists in the clear
    qint64 expiresAt = 0;
};

Created create(const QSqlDatabase &db, const Options &options);

// The role the invite named by `code` would grant now, without taking a use of it. Throws
// ApiError 403 when the code admits nobody: unknown, revoked, expired and used-up codes all get
// the one answer, since telling them apart would tell a stranger that the code exists.
QString check(const QSqlDatabase &db, const QString &code);

// Takes one use of the invite named by `code` and returns the role it grants. Must run inside
// the caller's transaction, so that the use and the account appear together or not at all.
// Throws ApiError 403 when the code admits nobody.
QString consume(const QSqlDatabase &db, const QString &code);

} // namespace invites
