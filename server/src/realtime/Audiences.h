#pragma once

#include "realtime/RealtimeHub.h"

#include <QString>

class Database;

// Who may receive the events of a channel. Rights are read from storage as they stand at send
// time (channel permissions change while people are connected); the role is the one each
// connection holds, which the role change updates.
namespace audiences {

struct ChannelAudience
{
    QString channelId;
    bool subscribersOnly = false; // only connections that subscribed to the channel
    QString exceptUserId = {};    // the account that caused the event, when it is left out
};

RealtimeHub::Audience viewersOf(Database &db, const ChannelAudience &options);

// Whether the role may view the channel now.
bool mayView(Database &db, const QString &role, const QString &channelId);

} // namespace audiences
