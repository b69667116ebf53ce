#pragma once

#include "AudioConvert.h"
#include "AudioRing.h"
#include "PlaybackMixer.h"

#include <array>
#include <atomic>
#include <memory>

namespace voice {

// The remote streams on their way to the speakers. Each mixer slot has its own queue, filled
// by the stream's producer thread and emptied 10 ms at a time by the audio thread, which mixes
// the slots at their gains. A stream starts sounding once 20 ms are queued, so the two threads'
// uneven timing does not cut it into pieces; when it runs dry it is silent until it has 20 ms
// again. A stream that runs ahead loses its oldest audio: beyond 100 ms queued it is cut back to
// 40 ms, and a full queue (200 ms) makes room for new audio by dropping the oldest.
//
// What a sounding stream keeps queued is only what its producer's uneven timing needs: every
// second, what never left the queue in that second beyond one block and a 2 ms margin is
// dropped, so a start that queued more than needed, or a burst, does not delay it for good.
class PlaybackStreams
{
public:
    static constexpr int kChannels = StreamConverter::kChannels;
    static constexpr int kQueueFrames = kEngineRate / 5;
    static constexpr int kStartFrames = 2 * kBlockFrames;
    static constexpr int kMostQueuedFrames = kEngineRate / 10;
    static constexpr int kKeptFrames = 4 * kBlockFrames;
    static constexpr int kWatchedBlocks = 100;
    static constexpr int kSpareFrames = kEngineRate / 500;

    PlaybackStreams();
    ~PlaybackStreams();

    // On the audio thread (or while nothing renders). `open` allocates the slot's queue the
    // first time and starts it empty; the slot's producer may push once it returns and must
    // stop before `close`.
    void open(int slot);
    void close(int slot);
    bool isOpen(int slot) const;
    int openCount() const { return m_open; }

    // From the slot's producer thread: interleaved int16 frames at any rate the resampler takes
    // and 1 to 8 channels. Ignored for a closed slot or a format it cannot take.
    void push(int slot, const qint16 *data, int frames, int channels, int sampleRate);

    // On the audio thread: the next kBlockFrames stereo frames of every open stream, mixed at
    // the mixer's gains into `out`.
    void render(const PlaybackMixer &mixer, float *out);

private:
    struct Stream;
    std::array<std::unique_ptr<Stream>, PlaybackMixer::kSlots> m_owned;
    // What producers see: a slot's stream is published once and kept until the end.
    std::array<std::atomic<Stream *>, PlaybackMixer::kSlots> m_streams{};
    std::array<const float *, PlaybackMixer::kSlots> m_inputs{};
    int m_open = 0;
};

} // namespace voice
