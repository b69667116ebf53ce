#pragma once

#include "realtime/RealtimeHub.h"

#include <QSqlDatabase>
#include <QString>

class Database;

// Who may receive the events of a channel. Rights are read afresh per account at send time
// (roles and channel permissions change while people are connected), once per account however
// many connections it has.
namespace audiences {

struct ChannelAudience
{
    QString channelId;
    bool subscribersOnly = false; // only connections that subscribed to the channel
    QString exceptUserId;         // the account that caused the event, when it is left out
};

RealtimeHub::Audience viewersOf(const QSqlDatabase &db, const ChannelAudience &options);

// Whether the account (not blocked) may view the channel now.
bool mayView(const QSqlDatabase &db, const QString &userId, const QString &channelId);

} // namespace audiences
