#include "realtime/ChannelEvents.h"

#include "db/Database.h"
#include "realtime/Audiences.h"
#include "realtime/RealtimeHub.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>

#include <memory>

namespace {

// How often one person's typing in one channel is announced: a client sends "typing:start" on
// every keystroke, and a flood of them must not become a flood at every reader.
constexpr qint64 kTypingIntervalMs = 2000;
// Entries older than this are forgotten when the table reaches kTypingEntries.
constexpr qint64 kTypingForgetMs = 60 * 1000;
constexpr qsizetype kTypingEntries = 4096;

// The last announced start per person and channel, and whether its stop went out since.
class TypingRelay
{
public:
    TypingRelay() { m_clock.start(); }

    bool mayStart(const QString &key)
    {
        const qint64 now = m_clock.elapsed();
        auto it = m_started.find(key);
        if (it != m_started.end() && now - it->atMs < kTypingIntervalMs)
            return false;
        if (it == m_started.end() && m_started.size() >= kTypingEntries) {
            forgetOld(now);
            if (m_started.size() >= kTypingEntries)
                return false; // a notice less is better than a table without bounds
        }
        m_started.insert(key, {now, false});
        return true;
    }

    // A stop goes out once per start announced.
    bool mayStop(const QString &key)
    {
        auto it = m_started.find(key);
        if (it == m_started.end() || it->stopped)
            return false;
        it->stopped = true;
        return true;
    }

private:
    void forgetOld(qint64 now)
    {
        m_started.removeIf(
            [now](const auto &entry) { return now - entry.value().atMs > kTypingForgetMs; });
    }

    struct Started
    {
        qint64 atMs = 0;
        bool stopped = false;
    };
    QElapsedTimer m_clock;
    QHash<QString, Started> m_started; // by user id and channel id
};

} // namespace

void installChannelEvents(RealtimeHub &hub, Database &db)
{
    Database *database = &db;
    hub.setSubscribeCheck([database](const RealtimeHub::Client &client, const QString &channelId) {
        return audiences::mayView(*database, client.role, channelId);
    });

    RealtimeHub *relay = &hub;
    auto typing = std::make_shared<TypingRelay>();
    for (const QString type : {QStringLiteral("typing:start"), QStringLiteral("typing:stop")}) {
        hub.onFrame(type, [relay, database, type, typing](const RealtimeHub::Client &client,
                                                          const QJsonObject &payload) {
            const QJsonValue channelValue = payload.value("channelId");
            if (!channelValue.isString() || channelValue.toString().isEmpty())
                return;
            const QString channelId = channelValue.toString();
            if (!audiences::mayView(*database, client.role, channelId))
                return;
            const QString key = client.userId + QLatin1Char('\n') + channelId;
            const bool start = type == QLatin1String("typing:start");
            if (!(start ? typing->mayStart(key) : typing->mayStop(key)))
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
