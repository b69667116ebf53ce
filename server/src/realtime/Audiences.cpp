#include "realtime/Audiences.h"

#include "db/Channels.h"
#include "db/Sql.h"

#include <QHash>
#include <QLoggingCategory>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcRealtime)

namespace audiences {

bool mayView(const QSqlDatabase &db, const QString &userId, const QString &channelId)
{
    try {
        const auto role = channels::activeRole(db, userId);
        return role && channels::find(db, channelId)
               && channels::effective(db, channelId, *role).canView;
    } catch (const DbError &e) {
        // The event is already stored; a reader we cannot check simply misses the live copy.
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
        return false;
    }
}

RealtimeHub::Audience viewersOf(const QSqlDatabase &db, const ChannelAudience &options)
{
    auto cache = std::make_shared<QHash<QString, bool>>();
    return [db, options, cache](const RealtimeHub::Client &client) {
        if (!options.exceptUserId.isEmpty() && client.userId == options.exceptUserId)
            return false;
        if (options.subscribersOnly && !client.subscriptions.contains(options.channelId))
            return false;
        auto it = cache->find(client.userId);
        if (it == cache->end())
            it = cache->insert(client.userId, mayView(db, client.userId, options.channelId));
        return it.value();
    };
}

} // namespace audiences
