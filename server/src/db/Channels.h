#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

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

// The switches stored for a role (its defaults when no record exists); administrators always
// read as full access.
Permissions stored(const QSqlDatabase &db, const QString &channelId, const QString &role);

// Effective rights of `role` in the channel: the stored switches, all off without canView.
// Administrators always hold every right, so no channel setting locks them out.
Permissions effective(const QSqlDatabase &db, const QString &channelId, const QString &role);

// The three roles in the order they are listed.
const QStringList &roles();
// Writes each role's default record for a new channel.
void insertDefaultPermissions(const QSqlDatabase &db, const QString &channelId);
// The stored record of a role (its defaults when none is stored), as the settings dialog reads
// it; the administrator record always reads as full access.
QJsonObject roleRecord(const QSqlDatabase &db, const QString &channelId, const QString &role);

// The columns read by toJson(), for SELECTs of channels.
QString columns();
std::optional<QSqlRecord> find(const QSqlDatabase &db, const QString &channelId);
QJsonObject toJson(const QSqlRecord &row, const Permissions &permissions);

} // namespace channels
