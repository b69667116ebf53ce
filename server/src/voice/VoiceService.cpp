/*
 * Starts one room service call per channel and gathers the answers into a single result, which is
 * also how a person is taken out of every room. The answers come through callbacks, so the state
 * they share lives on the heap and not in the function that started the calls.
 */
#include "voice/VoiceService.h"

#include <memory>

void VoiceService::acrossRooms(const QStringList &channelIds, const RoomCall &call,
                               std::function<void(bool reachedAll)> done)
{
    if (channelIds.isEmpty()) {
        done(true);
        return;
    }
    struct Pending
    {
        qsizetype remaining;
        bool reachedAll = true;
        std::function<void(bool)> done;
    };
    // Each callback holds a share, and the last one released frees it. The count is complete
    // before the first call starts: with three channels it goes 3, 2, 1, 0, and `done` runs at 0.
    auto pending = std::make_shared<Pending>(Pending{channelIds.size(), true, std::move(done)});
    for (const QString &channelId : channelIds) {
        call(channelId, [pending](LiveKitRooms::Outcome outcome) {
            if (outcome == LiveKitRooms::Outcome::Unreachable)
                pending->reachedAll = false;
            if (--pending->remaining == 0)
                pending->done(pending->reachedAll);
        });
    }
}

void VoiceService::disconnectEverywhere(const QString &userId)
{
    const QStringList channelIds = m_presence.channelsOf(userId);
    if (channelIds.isEmpty() || !isConfigured())
        return;
    acrossRooms(
        channelIds,
        [this, userId](const QString &channelId, LiveKitRooms::Callback reached) {
            m_rooms.removeParticipant(rooms::forChannel(channelId), userId,
                                      [this, userId, channelId, reached](auto outcome) {
                                          // After an unreachable server the person may still be in
                                          // the room, so the entry stays.
                                          if (outcome != LiveKitRooms::Outcome::Unreachable)
                                              m_presence.remove(userId, channelId);
                                          reached(outcome);
                                      });
        },
        [](bool) {});
}
