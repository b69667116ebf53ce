#include "realtime/Audiences.h"

#include "db/Channels.h"
#include "db/Database.h"
#include "db/Sql.h"

#include <QHash>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRealtime)

namespace audiences {

bool mayView(Database &db, const QString &role, const QString &channelId)
{
    try {
        const QSqlDatabase handle = db.handle();
        return channels::find(handle, channelId)
               && channels::effective(handle, channelId, role).canView;
    } catch (const DbError &e) {
        // The event is already stored; a reader we cannot check simply misses the live copy.
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
        return false;
    }
}

RealtimeHub::Audience viewersOf(Database &db, const ChannelAudience &options)
{
    // Rights depend on the role alone: read once per role for the whole fan-out, however many
    // connections are asked about.
    // The channel itself exists: its events come from a change just made to it.
    QHash<QString, bool> roleMayView;
    try {
        for (const QString &role : channels::roles())
            roleMayView.insert(role,
                               channels::effective(db.handle(), options.channelId, role).canView);
    } catch (const DbError &e) {
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
    }
    return [roleMayView, options](const RealtimeHub::Client &client) {
        if (!options.exceptUserId.isEmpty() && client.userId == options.exceptUserId)
            return false;
        if (options.subscribersOnly && !client.subscriptions.contains(options.channelId))
            return false;
        return roleMayView.value(client.role);
    };
}

} // namespace audiences
