#pragma once

#include "MicrophoneChain.h"
#include "ScreenShareOptions.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct Preferences;
class VideoFrames;

namespace voice {

// Why a media operation failed. `name` sorts platform failures the callers tell apart:
// "NotAllowedError" and "AbortError" when the user refused or cancelled the source picker.
struct MediaError
{
    QString name;
    QString message;
};

// Called once when an operation settles: no value on success.
using MediaDone = std::function<void(const std::optional<MediaError> &failure)>;

// How the microphone is captured: the capture switches, and the device (the system default
// when empty).
struct MicrophoneCaptureOptions
{
    QString deviceId;
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool operator==(const MicrophoneCaptureOptions &) const = default;
};

MicrophoneCaptureOptions microphoneCaptureOptions(const Preferences &preferences);

// The user's microphone before it is published: gain volume / 100, then the limiter. One per
// join; the room runs `chain()` on its capture thread.
class MicrophoneGainProcessor
{
public:
    static constexpr const char *kName = "veskar-microphone-gain";

    explicit MicrophoneGainProcessor(double volumePercent = 100, int sampleRate = 48000)
        : m_chain(sampleRate, volumePercent)
    {
    }
    QString name() const { return QString::fromLatin1(kName); }
    double volume() const { return m_chain.volume(); }
    void setVolume(double percent) { m_chain.setVolume(percent); }
    MicrophoneChain &chain() { return m_chain; }

private:
    MicrophoneChain m_chain;
};

// What the server gave the local participant in this room.
struct MediaPermissions
{
    bool canPublish = true;
    bool canSubscribe = true;
};

// One participant as the room sees it now.
struct MediaParticipant
{
    QString identity;
    QString name;
    bool isLocal = false;
    bool isSpeaking = false;
    bool isMicrophoneEnabled = false;
    bool isScreenShareEnabled = false;
    // The screen-share publication, when there is one.
    struct ScreenShare
    {
        QString trackSid;
        bool muted = false;
        bool subscribed = false; // its video can be shown
    };
    std::optional<ScreenShare> screenShare;
    // The participant's audio publications whose track can take a volume (subscribed remote
    // audio), by track id.
    QList<QString> audioTracks;
};

// One join to a voice room on the media server. Operations answer through their callback on the
// interface thread; events arrive as signals on the interface thread.
//
// `teardown` stops every local track, disconnects and lets the object go once nothing is
// pending; an operation still pending then completes (its callback runs) and a connection that
// completes after teardown is closed at once. Calling it again does nothing.
class MediaRoom : public QObject
{
    Q_OBJECT
public:
    enum class DisconnectReason { Other, DuplicateIdentity };
    Q_ENUM(DisconnectReason)

    using QObject::QObject;

    virtual void connect(const QString &url, const QString &token, MediaDone done) = 0;
    virtual void teardown() = 0;

    // On: unmutes the existing microphone publication, else captures with `options`, runs the
    // processor and publishes the result. Off: mutes; the track stays published.
    virtual void setMicrophoneEnabled(bool on, const MicrophoneCaptureOptions &options,
                                      MicrophoneGainProcessor *processor, MediaDone done) = 0;
    // On: the source picker, then the share (video, plus sound when captured) is published.
    // Off: both are unpublished. `parameters` is only read when switching on.
    virtual void setScreenShareEnabled(bool on, const ScreenShareParameters &parameters,
                                       MediaDone done) = 0;

    // The local participant first, then the remote ones in the order they arrived.
    virtual QList<MediaParticipant> participants() const = 0;
    // None while the server has sent no permissions.
    virtual std::optional<MediaPermissions> localPermissions() const = 0;

    // Playback: sinks for subscribed remote audio tracks, and their linear gain.
    virtual void attachAudio(const QString &trackSid) = 0;
    virtual void detachAudio(const QString &trackSid) = 0;
    virtual void setTrackVolume(const QString &trackSid, double gain) = 0;

    // Resumes playback the system held back; fails when there is no output to play on.
    virtual void startAudio(MediaDone done) = 0;

    // Video: the frames of a screen share (a remote one once subscribed, or the local one) go
    // into `frames` until detached; the failure when the track cannot be shown. The same
    // frames may be attached to one track only; attaching them again replaces nothing.
    virtual std::optional<MediaError> attachVideo(const QString &trackSid,
                                                  const std::shared_ptr<VideoFrames> &frames) = 0;
    virtual void detachVideo(const QString &trackSid,
                             const std::shared_ptr<VideoFrames> &frames) = 0;

    virtual bool offersOutputSwitch() const = 0;
    // `deviceId` "default" means the system's default output.
    virtual void switchOutputDevice(const QString &deviceId, MediaDone done) = 0;

signals:
    // Participants, tracks, mutes, speakers or permissions changed.
    void participantsChanged();
    void trackSubscribed(const QString &identity, const QString &trackSid, bool audio);
    void trackUnsubscribed(const QString &identity, const QString &trackSid);
    void reconnecting();
    void reconnected();
    void disconnected(voice::MediaRoom::DisconnectReason reason);
    // A sound device failed during the call: the microphone (`input`, which the room then
    // switches off) or the playback output.
    void deviceFailed(bool input, const QString &message);
};

// The media client: loaded once, on first use, then a new room for every join.
class MediaClient
{
public:
    virtual ~MediaClient() = default;
    // Loads the client; the failure when it cannot be used on this computer. Later calls
    // answer at once with the first result.
    virtual std::optional<MediaError> load() = 0;
    virtual MediaRoom *createRoom() = 0; // owned by the caller until its teardown
    // Whether this platform offers display capture for screen shares.
    virtual bool canShare() const = 0;
};

} // namespace voice
