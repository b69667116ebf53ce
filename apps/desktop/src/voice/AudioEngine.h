#pragma once

#include "MediaRoom.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace voice {

// The engine's own rate and block: 10 ms of 48 kHz audio.
inline constexpr int kEngineRate = 48000;
inline constexpr int kBlockFrames = 480;

// The call's sound devices, one per process: the microphone capture and the playback of every
// remote stream through the mixer. Device work runs on the engine's own audio thread; the
// interface thread only opens, closes and sets gains. Nothing on the audio path takes a lock or
// allocates per block.
class AudioEngine : public QObject
{
    Q_OBJECT
public:
    explicit AudioEngine(QObject *parent = nullptr);
    ~AudioEngine() override;

    // ---- Capture
    // Gets every 10 ms block of the microphone as mono float at 48 kHz, on the audio thread,
    // and may change it in place; it must not block.
    using CaptureCallback = std::function<void(float *block, int frames)>;
    // Opens `deviceId` (the system default when empty), converting whatever format the device
    // accepts. Returns the failure when there is no such device or it cannot be opened.
    // Virtual, as the shared sound's below, so that tests can stand in for the microphone.
    virtual std::optional<MediaError> startCapture(const QString &deviceId,
                                                   CaptureCallback callback);
    virtual void stopCapture();
    bool capturing() const;

    // ---- The shared source's sound
    // A second capture beside the microphone's, in the same blocks and on the same thread, of
    // the input `deviceId` (the one carrying the system's sound, see
    // ScreenCapture::systemSoundInput). There is no default: an empty or unknown id fails.
    // Virtual so that tests can stand in for the device.
    virtual std::optional<MediaError> startShareCapture(const QString &deviceId,
                                                        CaptureCallback callback);
    virtual void stopShareCapture();
    bool sharingCapture() const;

    // ---- Playback
    // A mixer slot for one remote stream (`key`, e.g. its track id); -1 when every slot is
    // taken; the same slot again for a key already open. The output device opens with the first
    // stream and closes after the last; when it cannot open, `deviceLost(false, …)` says so once
    // and the streams are kept, to play when the output comes back.
    int openStream(const QString &key);
    // From one producer thread per stream: interleaved int16 frames at any rate and channel
    // count, converted to the engine's format. A stream that runs ahead drops its oldest audio.
    // Rates of 8 to 192 kHz and 1 to 8 channels; anything else is ignored. The producer may
    // start once `openStream` has returned and must have stopped before `closeStream`.
    void pushStream(int slot, const qint16 *data, int frames, int channels, int sampleRate);
    void closeStream(int slot);
    void setStreamGain(int slot, double gain);
    void setDeafened(bool deafened);
    // "default" or empty: the system default. Fails, keeping the present device, when there is
    // no such output or it cannot be opened.
    std::optional<MediaError> setOutputDevice(const QString &deviceId);
    // The chosen output's id; empty for the system default.
    QString outputDevice() const;
    // Every mixed 10 ms block (mono, 48 kHz) on the audio thread, for echo cancellation.
    void setPlaybackTap(std::function<void(const float *block, int frames)> tap);
    // Where there are no sound devices (tests, measurements): while streams play, the mix goes
    // to `sink` instead of an output device, one 10 ms block of interleaved stereo at a time on
    // the audio thread, at the pace of the clock. An empty function goes back to the devices;
    // takes effect when the next stream opens.
    using MixSink = std::function<void(const float *stereo, int frames)>;
    void setMixSink(MixSink sink);

signals:
    // The capture (input) or output device disappeared or stopped with an error; the message is
    // for the user. A lost capture is stopped. Playing on the system default follows it when
    // it changes; a chosen output that comes back is used again.
    void deviceLost(bool input, const QString &message);
    // The shared sound's input went away or stopped; that capture is stopped, the microphone
    // is not touched.
    void shareCaptureLost(const QString &message);

private:
    void watchDevices();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace voice
