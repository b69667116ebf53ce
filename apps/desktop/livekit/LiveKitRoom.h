#pragma once

#include "voice/MediaRoom.h"

#include <QHash>
#include <QList>

#include <memory>

class LiveKitAudioRouter;
class LiveKitCore;
class MicrophoneSender;
class ScreenCapture;
struct ScreenSource;
namespace livekit::proto {
class FfiEvent;
class RoomEvent;
class ConnectCallback;
class OwnedParticipant;
class OwnedTrackPublication;
class PublishTrackCallback;
class TrackPublishOptions;
} // namespace livekit::proto
namespace voice {
class AudioEngine;
}

// One join to a voice room through LiveKit's client core. Everything runs on the interface
// thread except the audio and screen frames (see LiveKitAudioPath.h). Every handle the library
// gives out is dropped once it is no longer needed; events of other rooms, of handles this room
// does not hold and for participants or tracks it does not know are ignored.
class LiveKitRoom : public voice::MediaRoom
{
    Q_OBJECT
public:
    // The process's sound devices and display capture; either may be missing.
    struct Devices
    {
        voice::AudioEngine *audio = nullptr;
        ScreenCapture *screen = nullptr;
    };

    LiveKitRoom(LiveKitCore *core, LiveKitAudioRouter *router, Devices devices,
                QObject *parent = nullptr);
    ~LiveKitRoom() override;

    void connect(const QString &url, const QString &token, voice::MediaDone done) override;
    void teardown() override;
    void setMicrophoneEnabled(bool on, const voice::MicrophoneCaptureOptions &options,
                              voice::MicrophoneGainProcessor *processor,
                              voice::MediaDone done) override;
    void setScreenShareEnabled(bool on, const ScreenShareParameters &parameters,
                               voice::MediaDone done) override;
    QList<voice::MediaParticipant> participants() const override;
    std::optional<voice::MediaPermissions> localPermissions() const override;
    void attachAudio(const QString &trackSid) override;
    void detachAudio(const QString &trackSid) override;
    void setTrackVolume(const QString &trackSid, double gain) override;
    void startAudio(voice::MediaDone done) override;
    std::optional<voice::MediaError>
    attachVideo(const QString &trackSid, const std::shared_ptr<VideoFrames> &frames) override;
    void detachVideo(const QString &trackSid, const std::shared_ptr<VideoFrames> &frames) override;
    bool offersOutputSwitch() const override { return true; }
    void switchOutputDevice(const QString &deviceId, voice::MediaDone done) override;

    // The video track of a screen share (remote once subscribed, or the local one), for a
    // viewer's video stream; 0 when there is none.
    quint64 screenShareTrackHandle(const QString &trackSid) const;

    // Takes one event of the library; connected to the core, and reachable for tests.
    void handleEvent(const livekit::proto::FfiEvent &event);

private:
    void onDeviceLost(bool input, const QString &message);
    void onShareSoundLost(const QString &message);
    enum class Phase { Idle, Connecting, Connected, Disconnected, Closed };

    struct Publication
    {
        quint64 handle = 0;
        QString sid;
        int kind = 0;   // livekit::proto::TrackKind
        int source = 0; // livekit::proto::TrackSource
        bool muted = false;
        quint64 track = 0; // remote: set while subscribed
    };
    struct Participant
    {
        quint64 handle = 0;
        QString identity;
        QString name;
        bool speaking = false;
        QList<Publication> publications;
    };
    // A local track on its way out: source, track and, once published, its publication.
    struct LocalTrack
    {
        quint64 source = 0;
        quint64 track = 0;
        quint64 apm = 0;
        quint64 publishing = 0; // the publish request's id while it is pending
        std::shared_ptr<MicrophoneSender> sender;
        voice::MediaDone done;
    };
    struct Playback
    {
        quint64 stream = 0;
        int slot = -1;
    };
    // ShareSound: the shared source's sound, beside the screen's video.
    enum class Kind { Microphone, Screen, ShareSound };

    void onConnected(const livekit::proto::ConnectCallback &callback);
    void onRoomEvent(const livekit::proto::RoomEvent &event);
    void onPublished(const livekit::proto::PublishTrackCallback &callback);
    void onDisconnected(int reason);
    // Lets the participants go and asks the library to leave the room.
    void close();

    Participant participantFrom(const livekit::proto::OwnedParticipant &owned);
    static Publication publicationFrom(const livekit::proto::OwnedTrackPublication &owned);
    Participant *findParticipant(const QString &identity);
    Publication *findPublication(const QString &identity, const QString &sid);
    const Publication *findRemotePublication(const QString &sid) const;
    const Publication *localPublication(int source) const;
    void releasePublication(const QString &identity, Publication &publication);
    void releaseParticipant(Participant &participant);
    void setReconnecting(bool reconnecting);

    void startMicrophone(const voice::MicrophoneCaptureOptions &options,
                         voice::MicrophoneGainProcessor *processor, voice::MediaDone done);
    void startScreenShare(const ScreenSource &source, const ScreenShareParameters &parameters,
                          voice::MediaDone done);
    void startShareSound();
    LocalTrack &localOf(Kind kind);
    static int sourceOf(Kind kind); // livekit::proto::TrackSource
    bool publish(LocalTrack &local, const livekit::proto::TrackPublishOptions &options);
    // Stops the capture and lets the local track go; with `unpublish`, the id of the unpublish
    // request, 0 when none was sent. The screen takes its sound along (whose unpublication is
    // waited for on its own).
    quint64 stopLocal(Kind kind, bool unpublish);
    static constexpr const char *kSourcePart = "source";
    static constexpr const char *kTrackPart = "track";
    const char *makeAudioTrack(LocalTrack &local, const char *name);
    void releaseLocal(LocalTrack &local);
    void onShareEnded();

    void finishIfDone();

    LiveKitCore *m_core;
    LiveKitAudioRouter *m_router;
    Devices m_devices;
    Phase m_phase = Phase::Idle;
    bool m_tornDown = false;
    bool m_reconnecting = false;
    bool m_deleting = false;

    quint64 m_connectId = 0;
    voice::MediaDone m_connectDone;
    quint64 m_disconnectId = 0;
    quint64 m_room = 0;
    // Pending unpublish requests; the picker counts while it is open.
    QHash<quint64, voice::MediaDone> m_unpublishing;
    int m_pickerOpen = 0;

    Participant m_local;
    QList<Participant> m_remotes; // in the order they arrived
    std::optional<voice::MediaPermissions> m_permissions;

    LocalTrack m_microphone;
    LocalTrack m_screen;
    LocalTrack m_shareSound;
    struct ScreenFrames;
    std::shared_ptr<ScreenFrames> m_frames; // shared with the capture thread
    QMetaObject::Connection m_endedConnection;

    // A viewer of a screen share: a remote track's video stream, or (stream 0) the local preview.
    struct Viewing
    {
        quint64 stream = 0;
        std::shared_ptr<VideoFrames> frames;
    };
    void detachAllVideo(const QString &trackSid);
    void stopViewing(const Viewing &viewing);

    QHash<QString, Playback> m_playback; // by track sid
    QHash<QString, QList<Viewing>> m_video; // by track sid
    QHash<QString, double> m_gains;      // by track sid, kept for a later attach
};
