#include "realtime/ChannelEvents.h"

#include "db/Database.h"
#include "realtime/Audiences.h"
#include "realtime/RealtimeHub.h"

#include <QJsonObject>

void installChannelEvents(RealtimeHub &hub, Database &db)
{
    Database *database = &db;
    hub.setSubscribeCheck([database](const RealtimeHub::Client &client, const QString &channelId) {
        return audiences::mayView(*database, client.role, channelId);
    });

    RealtimeHub *relay = &hub;
    for (const QString type : {QStringLiteral("typing:start"), QStringLiteral("typing:stop")}) {
        hub.onFrame(type, [relay, database, type](const RealtimeHub::Client &client,
                                                  const QJsonObject &payload) {
            const QJsonValue channelValue = payload.value("channelId");
            if (!channelValue.isString() || channelValue.toString().isEmpty())
                return;
            const QString channelId = channelValue.toString();
            if (!audiences::mayView(*database, client.role, channelId))
                return;
            // The typist's own connections are left out: nobody is shown typing to themselves.
            relay->broadcast(type,
                             {{"channelId", channelId},
                              {"userId", client.userId},
                              {"username", client.username}},
                             audiences::viewersOf(*database, {channelId, false, client.userId}));
        });
    }
}
