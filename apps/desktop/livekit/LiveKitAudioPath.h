#pragma once

#include "voice/MediaRoom.h"

#include <QHash>
#include <QList>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class LiveKitCore;
class VideoFrames;
namespace livekit::proto {
class FfiEvent;
class FfiRequest;
}
namespace voice {
class AudioEngine;
}

// The microphone on its way into the library, on the engine's audio thread: the library's audio
// processing (noise suppression, echo cancellation, gain control) when asked for, the user's
// gain chain, then 10 ms int16 frames into the audio source. The shared screen's sound takes the
// same way, with neither processing nor gain chain.
//
// The library reads a frame's samples after the capture request has returned, until it answers
// with the frame's capture callback; each frame therefore goes out in one buffer of a fixed ring
// that stays taken until that callback. When every buffer is taken the block is dropped rather
// than a buffer reused early.
class MicrophoneSender
{
public:
    static constexpr int kRing = 16;
    static constexpr int kFrames = 480; // 10 ms at 48 kHz, mono

    // `apm` 0: no audio processing. `id` makes the capture requests' ids this sender's own.
    MicrophoneSender(LiveKitCore *core, quint64 source, quint64 apm,
                     voice::MicrophoneGainProcessor *processor, quint32 id);
    ~MicrophoneSender();

    // One captured block (audio thread). Blocks of any other length than 10 ms are dropped:
    // the audio processing takes nothing else.
    void capture(float *block, int frames);
    // One block of what is played, as the echo canceller's reference (playback thread).
    void reference(const float *block, int frames);
    void setMuted(bool muted) { m_muted.store(muted, std::memory_order_relaxed); }
    // After this, no frame is sent any more; buffers the library still reads stay taken.
    void stop() { m_stopped.store(true, std::memory_order_release); }

    quint32 id() const { return m_id; }
    static quint32 senderOf(quint64 asyncId);
    // The library has answered the capture of the frame `asyncId`: its buffer is free again.
    void release(quint64 asyncId);
    bool idle() const;
    quint64 dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    LiveKitCore *m_core;
    const quint64 m_source;
    const quint64 m_apm;
    voice::MicrophoneGainProcessor *m_processor;
    const quint32 m_id;
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<quint64> m_dropped{0};
    quint32 m_sequence = 0; // audio thread
    std::array<std::array<qint16, kFrames>, kRing> m_ring{};
    std::array<std::atomic<bool>, kRing> m_taken{};
    std::array<qint16, kFrames> m_processing{}; // audio thread
    std::array<qint16, kFrames> m_reference{};  // playback thread
    // The requests of every block, built once, and the storage they are written into.
    std::unique_ptr<livekit::proto::FfiRequest> m_processRequest;   // audio thread
    std::unique_ptr<livekit::proto::FfiRequest> m_referenceRequest; // playback thread
    std::unique_ptr<livekit::proto::FfiRequest> m_frameRequest;     // audio thread
    std::string m_captureBytes;
    std::string m_referenceBytes;
};

// Media events that must not wait for the interface thread, taken on the library's thread:
// remote audio frames go straight into their mixer slot, remote video frames into their viewer's
// frames, and captured microphone frames free their buffer. Every frame's handle is dropped
// here, also for streams no longer known.
class LiveKitAudioRouter
{
public:
    explicit LiveKitAudioRouter(LiveKitCore *core);

    // Takes audio and video frames and microphone capture answers; false for anything else.
    bool take(const livekit::proto::FfiEvent &event);

    // Frames of `stream` go to `slot` of `engine` (each room plays on its own) until removed;
    // after `removeStream` returns none is pushed any more, so the slot may be closed.
    void addStream(quint64 stream, voice::AudioEngine *engine, int slot);
    void removeStream(quint64 stream);
    // Video frames of `stream` are presented to `frames` until removed; after `removeVideoStream`
    // returns none is presented any more.
    void addVideoStream(quint64 stream, std::shared_ptr<VideoFrames> frames);
    // The pixel format to ask video streams for (livekit::proto::VideoBufferType): the one
    // VideoFrames takes.
    static int videoFormat();
    void removeVideoStream(quint64 stream);

    std::shared_ptr<MicrophoneSender> createSender(quint64 source, quint64 apm,
                                                   voice::MicrophoneGainProcessor *processor);
    // The sender has stopped; it is let go once the library holds none of its buffers.
    void retire(const std::shared_ptr<MicrophoneSender> &sender);

private:
    LiveKitCore *m_core;
    std::mutex m_lock;
    struct Sink
    {
        voice::AudioEngine *engine;
        int slot;
    };
    QHash<quint64, Sink> m_streams;
    // Its own lock, held while a frame is copied, so audio never waits behind a picture.
    std::mutex m_videoLock;
    QHash<quint64, std::shared_ptr<VideoFrames>> m_videoStreams;
    QHash<quint32, std::shared_ptr<MicrophoneSender>> m_senders;
    QList<quint32> m_retired;
    quint32 m_nextSender = 1;
};
