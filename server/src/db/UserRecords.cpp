/*
 * Reads accounts from the users table and turns their rows into the JSON that clients receive.
 * columns() supplies the select list and toJson() looks values up by those names, so the two must
 * change together. The View argument decides which private fields are added.
 */
#include "db/UserRecords.h"

#include "db/Sql.h"
#include "media/Pictures.h"

#include <QJsonArray>
#include <QVariant>

namespace users {

// A field read by toJson() but absent here would not fail: the lookup yields an invalid value,
// which becomes an empty text, 0 or null.
QString columns()
{
    return QStringLiteral(
        "id, username, email, display_name, avatar, banner, bio, custom_status, status, role, "
        "created_at, name_font, name_color, name_effect, profile_accent, server_muted, "
        "server_deafened, blocked_at");
}

namespace {
// Keeps an unset value as JSON null, distinct from an empty text.
QJsonValue textOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

QJsonValue pictureOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null)
                          : QJsonValue(pictures::publicAddress(value.toString()));
}
} // namespace

// Public yields 17 fields, Self adds the email for 18, and Admin adds blockedAt for 19.
QJsonObject toJson(const QSqlRecord &row, View view)
{
    QJsonObject user{
        {"id", row.value("id").toString()},
        {"username", row.value("username").toString()},
        {"displayName", textOrNull(row.value("display_name"))},
        {"avatar", pictureOrNull(row.value("avatar"))},
        {"banner", pictureOrNull(row.value("banner"))},
        {"bio", row.value("bio").toString()},
        {"customStatus", textOrNull(row.value("custom_status"))},
        {"status", row.value("status").toString()},
        {"role", row.value("role").toString()},
        {"badges", QJsonArray()},
        {"createdAt", sql::isoTime(row.value("created_at").toLongLong())},
        {"nameFont", row.value("name_font").toString()},
        {"nameColor", row.value("name_color").toString()},
        {"nameEffect", row.value("name_effect").toString()},
        {"profileAccent", row.value("profile_accent").toString()},
        {"serverMuted", row.value("server_muted").toInt() != 0},
        {"serverDeafened", row.value("server_deafened").toInt() != 0},
    };
    if (view != View::Public)
        user.insert("email", row.value("email").toString());
    // An account that is not blocked gets blockedAt as null, so the key is present in the Admin
    // view either way.
    if (view == View::Admin)
        user.insert("blockedAt", QJsonValue::fromVariant(sql::isoTimeOrNull(row.value("blocked_at"))));
    return user;
}

std::optional<QSqlRecord> findById(const QSqlDatabase &db, const QString &id)
{
    return sql::one(db, QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(columns()), {id});
}

} // namespace users
