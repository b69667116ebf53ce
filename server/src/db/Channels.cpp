/*
 * Resolves what a role may do in a channel and shapes channel rows into JSON. Rights are built in
 * layers: defaultsFor() gives the built-in values, stored() lays the role's saved row over them,
 * and effective() switches everything off when viewing is off. roleRecord() stops at the stored
 * layer, so it shows the switches as saved, while toJson() writes whichever Permissions the caller
 * resolved.
 */
#include "db/Channels.h"

#include "db/Sql.h"

#include <QStringList>

namespace channels {

QJsonObject Permissions::toJson() const
{
    return QJsonObject{{"canView", canView},
                       {"canSendMessages", canSendMessages},
                       {"canManageMessages", canManageMessages},
                       {"canConnect", canConnect},
                       {"canSpeak", canSpeak}};
}

Permissions defaultsFor(const QString &role)
{
    Permissions p;
    // Any other role string falls through to the member defaults, so an unknown role never gains
    // the right to manage messages here.
    p.canManageMessages = role == QLatin1String("admin") || role == QLatin1String("moderator");
    return p;
}

Permissions stored(const QSqlDatabase &db, const QString &channelId, const QString &role)
{
    Permissions p = defaultsFor(role);
    // Returns before the query, so a row saved for the administrator has no influence on the
    // result.
    if (role == QLatin1String("admin"))
        return Permissions{true, true, true, true, true};
    const auto row = sql::one(db,
                              QStringLiteral("SELECT can_view, can_send_messages, "
                                             "can_manage_messages, can_connect, can_speak "
                                             "FROM channel_role_permissions "
                                             "WHERE channel_id = ? AND role = ?"),
                              {channelId, role});
    // A row replaces all five defaults, not just those that differ. The indexes follow the column
    // order of the SELECT, so the two must change together.
    if (row) {
        p.canView = row->value(0).toInt() != 0;
        p.canSendMessages = row->value(1).toInt() != 0;
        p.canManageMessages = row->value(2).toInt() != 0;
        p.canConnect = row->value(3).toInt() != 0;
        p.canSpeak = row->value(4).toInt() != 0;
    }
    return p;
}

Permissions effective(const QSqlDatabase &db, const QString &channelId, const QString &role)
{
    Permissions p = stored(db, channelId, role);
    // Whoever may not see a channel may do nothing in it, whatever the other switches say.
    if (!p.canView)
        p = Permissions{false, false, false, false, false};
    return p;
}

const QStringList &roles()
{
    static const QStringList list = {QStringLiteral("member"), QStringLiteral("moderator"),
                                     QStringLiteral("admin")};
    return list;
}

void insertDefaultPermissions(const QSqlDatabase &db, const QString &channelId)
{
    for (const QString &role : roles()) {
        const Permissions p = defaultsFor(role);
        // The table's key is (channel_id, role), so running this again for an existing channel
        // resets its customised switches to the defaults. No transaction is opened here; a caller
        // that needs the three rows to land together must hold one.
        sql::exec(db,
                  QStringLiteral("INSERT OR REPLACE INTO channel_role_permissions (channel_id, "
                                 "role, can_view, can_send_messages, can_manage_messages, "
                                 "can_connect, can_speak) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {channelId, role, int(p.canView), int(p.canSendMessages),
                   int(p.canManageMessages), int(p.canConnect), int(p.canSpeak)});
    }
}

QJsonObject roleRecord(const QSqlDatabase &db, const QString &channelId, const QString &role)
{
    QJsonObject record = stored(db, channelId, role).toJson();
    record.insert("role", role);
    return record;
}

QString columns()
{
    return QStringLiteral("id, name, type, topic, category_id, position");
}

std::optional<QSqlRecord> find(const QSqlDatabase &db, const QString &channelId)
{
    return sql::one(db, QStringLiteral("SELECT %1 FROM channels WHERE id = ?").arg(columns()),
                    {channelId});
}

QJsonObject toJson(const QSqlRecord &row, const Permissions &permissions)
{
    // Deleting a category sets category_id to NULL, and such a channel is sent with a JSON null
    // rather than an empty string.
    const QVariant category = row.value("category_id");
    return QJsonObject{
        {"id", row.value("id").toString()},
        {"name", row.value("name").toString()},
        {"type", row.value("type").toString()},
        {"topic", row.value("topic").toString()},
        {"categoryId", category.isNull() ? QJsonValue() : QJsonValue(category.toString())},
        {"position", row.value("position").toInt()},
        {"permissions", permissions.toJson()},
    };
}

} // namespace channels
