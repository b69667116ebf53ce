#pragma once

#include "voice/LiveKit.h"
#include "voice/VoicePresence.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Everything the voice routes share: the media server settings and room service, and the
// presence its webhooks report.
class VoiceService : public QObject
{
    Q_OBJECT
public:
    using RoomCall = std::function<void(const QString &channelId, LiveKitRooms::Callback)>;

    explicit VoiceService(QObject *parent = nullptr) : QObject(parent) {}

    void configure(const LiveKitConfig &config) { m_rooms.setConfig(config); }
    bool isConfigured() const { return m_rooms.config().isComplete(); }
    const LiveKitConfig &config() const { return m_rooms.config(); }

    LiveKitRooms &rooms() { return m_rooms; }
    VoicePresence &presence() { return m_presence; }

    // Starts `call` for every channel at once; `done` runs once with whether every call reached
    // the media server (a participant already gone counts as reached).
    void acrossRooms(const QStringList &channelIds, const RoomCall &call,
                     std::function<void(bool reachedAll)> done);

    // Takes the person out of every call they are in, without waiting (a blocked account).
    void disconnectEverywhere(const QString &userId);

private:
    // Declared first so that it outlives the room service and the callbacks of its calls.
    VoicePresence m_presence;
    LiveKitRooms m_rooms;
};
