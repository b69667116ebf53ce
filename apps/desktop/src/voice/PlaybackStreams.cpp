/*
 * Carries each remote stream from its producer thread to the mix through a queue per slot. `push`
 * converts incoming audio and queues it, while `render` trims each open queue, reads one block
 * from it and passes the blocks to the mixer together. `open` and `close` switch a slot by an
 * atomic flag, and the stream object outlives closing, so a producer's pointer to it stays valid.
 */
#include "PlaybackStreams.h"

#include <algorithm>

namespace voice {

struct PlaybackStreams::Stream
{
    AudioRing queue{kQueueFrames, kChannels};
    std::atomic<bool> open{false};
    // Raised at every open; the producer starts its conversion afresh when it sees a new one.
    std::atomic<quint32> generation{0};

    // The producer's.
    StreamConverter converter;
    // The first open raises `generation` to 1, so the first push also resets the converter.
    quint32 convertedGeneration = 0;

    // The audio thread's.
    bool sounding = false;
    int lowest = 0;  // the least queued before a read since the last look
    int watched = 0; // reads since then
    std::array<float, size_t(kBlockFrames) * kChannels> block{};
};

PlaybackStreams::PlaybackStreams() = default;
PlaybackStreams::~PlaybackStreams() = default;

void PlaybackStreams::open(int slot)
{
    if (slot < 0 || slot >= PlaybackMixer::kSlots)
        return;
    if (!m_owned[size_t(slot)]) {
        m_owned[size_t(slot)] = std::make_unique<Stream>();
        // The release store pairs with the acquire load in `push`, so a producer that sees the
        // pointer sees a fully built stream.
        m_streams[size_t(slot)].store(m_owned[size_t(slot)].get(), std::memory_order_release);
    }
    Stream &stream = *m_owned[size_t(slot)];
    if (stream.open.load(std::memory_order_relaxed))
        return;
    stream.queue.clear();
    stream.sounding = false;
    stream.generation.fetch_add(1, std::memory_order_relaxed);
    // Set last: a producer that finds the stream open also sees the emptied queue and the new
    // generation.
    stream.open.store(true, std::memory_order_release);
    ++m_open;
}

void PlaybackStreams::close(int slot)
{
    // Keeps a repeated close from lowering the count twice.
    if (!isOpen(slot))
        return;
    m_owned[size_t(slot)]->open.store(false, std::memory_order_release);
    --m_open;
}

bool PlaybackStreams::isOpen(int slot) const
{
    return slot >= 0 && slot < PlaybackMixer::kSlots && m_owned[size_t(slot)] &&
           m_owned[size_t(slot)]->open.load(std::memory_order_relaxed);
}

void PlaybackStreams::push(int slot, const qint16 *data, int frames, int channels, int sampleRate)
{
    if (slot < 0 || slot >= PlaybackMixer::kSlots || !data || frames <= 0)
        return;
    Stream *stream = m_streams[size_t(slot)].load(std::memory_order_acquire);
    if (!stream || !stream->open.load(std::memory_order_acquire))
        return;
    if (const quint32 generation = stream->generation.load(std::memory_order_acquire);
        generation != stream->convertedGeneration) {
        // Reset here and not in `open`, because the converter belongs to the producer thread.
        stream->converter.reset();
        stream->convertedGeneration = generation;
    }
    stream->converter.convert(
        data, frames, channels, sampleRate,
        [stream](const float *stereo, int count) { stream->queue.write(stereo, count); });
}

void PlaybackStreams::render(const PlaybackMixer &mixer, float *out)
{
    for (int slot = 0; slot < PlaybackMixer::kSlots; ++slot) {
        m_inputs[size_t(slot)] = nullptr;
        Stream *stream = m_owned[size_t(slot)].get();
        if (!stream || !stream->open.load(std::memory_order_relaxed))
            continue;
        AudioRing &queue = stream->queue;
        if (queue.available() > kMostQueuedFrames)
            queue.trim(kKeptFrames);
        if (!stream->sounding) {
            // The slot's input stays null while it refills, and the mixer skips it.
            if (queue.available() < kStartFrames)
                continue;
            stream->sounding = true;
            // A new start begins a new watch, so levels from before the gap do not count.
            stream->watched = 0;
        }
        const int queued = queue.available();
        stream->lowest = stream->watched == 0 ? queued : std::min(stream->lowest, queued);
        if (++stream->watched == kWatchedBlocks) {
            // If the queue never held less than 30 ms before a read, 30 - 10 - 2 = 18 ms are
            // surplus. As `lowest` cannot exceed `queued`, the trim still leaves a full block and
            // the margin for the read below.
            const int unneeded = stream->lowest - kBlockFrames - kSpareFrames;
            if (unneeded > 0)
                queue.trim(queued - unneeded);
            stream->watched = 0;
        }
        const int got = queue.read(stream->block.data(), kBlockFrames);
        if (got < kBlockFrames) {
            // Ran dry: the rest of the block is silence, and the stream waits to refill.
            std::fill(stream->block.begin() + ptrdiff_t(got) * kChannels, stream->block.end(),
                      0.0f);
            stream->sounding = false;
        }
        // The block lives in the stream, so the pointer holds until the mix after the loop.
        m_inputs[size_t(slot)] = stream->block.data();
    }
    mixer.mix(m_inputs.data(), PlaybackMixer::kSlots, out, kBlockFrames, kChannels);
}

} // namespace voice
