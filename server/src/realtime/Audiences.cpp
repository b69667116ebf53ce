#include "realtime/Audiences.h"

#include "db/Channels.h"
#include "db/Sql.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcRealtime)

namespace audiences {

bool mayView(const QSqlDatabase &db, const QString &userId, const QString &channelId)
{
    try {
        const auto role = channels::activeRole(db, userId);
        return role && channels::find(db, channelId) &&
               channels::effective(db, channelId, *role).canView;
    } catch (const DbError &e) {
        // The event is already stored; a reader we cannot check simply misses the live copy.
        qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
        return false;
    }
}

RealtimeHub::Audience viewersOf(const QSqlDatabase &db, const ChannelAudience &options)
{
    // Rights depend on the role alone, so one event costs one read of the accounts' roles and
    // at most one rights lookup per role, however many people are connected. Loaded at the
    // first connection asked about, then shared by the rest of this event's fan-out.
    struct Snapshot
    {
        bool loaded = false;
        QHash<QString, QString> roleOf; // active accounts only
        QHash<QString, bool> roleMayView;
    };
    auto snapshot = std::make_shared<Snapshot>();
    return [db, options, snapshot](const RealtimeHub::Client &client) {
        if (!options.exceptUserId.isEmpty() && client.userId == options.exceptUserId)
            return false;
        if (options.subscribersOnly && !client.subscriptions.contains(options.channelId))
            return false;
        try {
            if (!snapshot->loaded) {
                snapshot->loaded = true;
                if (!channels::find(db, options.channelId))
                    return false;
                QSqlQuery query = sql::exec(
                    db, QStringLiteral("SELECT id, role FROM users WHERE blocked_at IS NULL"));
                while (query.next())
                    snapshot->roleOf.insert(query.value(0).toString(), query.value(1).toString());
                for (const QString &role : channels::roles())
                    snapshot->roleMayView.insert(
                        role, channels::effective(db, options.channelId, role).canView);
            }
        } catch (const DbError &e) {
            qCWarning(lcRealtime) << "rights lookup failed:" << e.what();
            snapshot->roleOf.clear();
        }
        const auto role = snapshot->roleOf.constFind(client.userId);
        return role != snapshot->roleOf.constEnd() && snapshot->roleMayView.value(role.value());
    };
}

} // namespace audiences
