#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include <optional>

// Channels, categories and the per-role rights that decide what each person may do in them.
namespace channels {

struct Permissions
{
    bool canView = true;
    bool canSendMessages = true;
    bool canManageMessages = false;
    bool canConnect = true;
    bool canSpeak = true;

    QJsonObject toJson() const;
};

// The rights a role has in a channel when no record says otherwise: members may do everything
// but manage other people's messages; moderators and administrators may do everything.
Permissions defaultsFor(const QString &role);

// Effective rights of `role` in the channel. Administrators always hold every right, so no
// channel setting can lock them out of their own community.
Permissions effective(const QSqlDatabase &db, const QString &channelId, const QString &role);

// The columns read by toJson(), for SELECTs of channels.
QString columns();
std::optional<QSqlRecord> find(const QSqlDatabase &db, const QString &channelId);
QJsonObject toJson(const QSqlRecord &row, const Permissions &permissions);

// Current role of an account that may still act (null when unknown or blocked).
std::optional<QString> activeRole(const QSqlDatabase &db, const QString &userId);

} // namespace channels
