#pragma once

#include "realtime/RealtimeHub.h"

#include <QString>

class Database;

// Who may receive the events of a channel. Rights are read as they stand at send time (roles
// and channel permissions change while people are connected): one event's fan-out reads one
// consistent set of copies, renewed whenever an account, channel or right changed.
namespace audiences {

struct ChannelAudience
{
    QString channelId;
    bool subscribersOnly = false; // only connections that subscribed to the channel
    QString exceptUserId;         // the account that caused the event, when it is left out
};

RealtimeHub::Audience viewersOf(Database &db, const ChannelAudience &options);

// Whether the account (not blocked) may view the channel now.
bool mayView(Database &db, const QString &userId, const QString &channelId);

} // namespace audiences
