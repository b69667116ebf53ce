#include "realtime/Audiences.h"

#include "db/Database.h"
#include "db/Sql.h"

#include <QLoggingCategory>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcRealtime)

namespace audiences {

bool mayView(Database &db, const QString &userId, const QString &channelId)
{
    try {
        const auto cached = db.cached();
        const auto role = cached->activeRole(userId);
        return role && cached->channel(channelId) && cached->effective(channelId, *role).canView;
    } catch (const DbError &e) {
        // The event is already stored; a reader we cannot check simply misses the live copy.
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
        return false;
    }
}

RealtimeHub::Audience viewersOf(Database &db, const ChannelAudience &options)
{
    std::shared_ptr<RecordCache::View> cached;
    try {
        cached = db.cached();
    } catch (const DbError &e) {
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
    }
    // Rights depend on the role alone: at most one rights read per role and one account read
    // per account, however many connections are asked about.
    return [cached, options](const RealtimeHub::Client &client) {
        if (!options.exceptUserId.isEmpty() && client.userId == options.exceptUserId)
            return false;
        if (options.subscribersOnly && !client.subscriptions.contains(options.channelId))
            return false;
        if (!cached)
            return false;
        try {
            if (!cached->channel(options.channelId))
                return false;
            const auto role = cached->activeRole(client.userId);
            return role && cached->effective(options.channelId, *role).canView;
        } catch (const DbError &e) {
            qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
            return false;
        }
    };
}

} // namespace audiences
