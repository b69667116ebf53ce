#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace voice {

// A lock-free queue of interleaved float frames between one producer thread and one consumer
// thread, with its room allocated once. When the producer runs ahead of a full queue the oldest
// frames give way: the producer moves the read position on itself, and a consumer that was
// copying those frames at that moment notices (its claim on the read position fails) and copies
// again. Positions only grow, so a claim can never succeed on a stale position.
//
// Samples are relaxed atomics so that a read racing an overwrite is defined behaviour; the
// fences pair the overwrite with the reader's check the way a sequence lock does.
class AudioRing
{
public:
    AudioRing(int capacityFrames, int channels)
        : m_capacity(std::max(capacityFrames, 1)), m_channels(std::max(channels, 1)),
          m_samples(std::make_unique<std::atomic<float>[]>(size_t(m_capacity) * m_channels))
    {
    }

    int capacity() const { return m_capacity; }
    int channels() const { return m_channels; }

    // ---- Producer
    // Queues `frames` frames; the oldest queued ones are dropped to make room, and only the
    // newest `capacity()` frames of an oversized write are kept.
    void write(const float *data, int frames)
    {
        if (frames <= 0)
            return;
        if (frames > m_capacity) {
            m_dropped.fetch_add(frames - m_capacity, std::memory_order_relaxed);
            data += size_t(frames - m_capacity) * m_channels;
            frames = m_capacity;
        }
        const std::uint64_t w = m_write.load(std::memory_order_relaxed);
        std::uint64_t r = m_read.load(std::memory_order_acquire);
        while (w + std::uint64_t(frames) - r > std::uint64_t(m_capacity)) {
            const std::uint64_t oldest = w + std::uint64_t(frames) - std::uint64_t(m_capacity);
            if (m_read.compare_exchange_weak(r, oldest, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                m_dropped.fetch_add(oldest - r, std::memory_order_relaxed);
                break;
            }
        }
        // Overwrites after the claim above; a reader that sees them sees the claim too.
        std::atomic_thread_fence(std::memory_order_release);
        copyIn(w, data, frames);
        m_write.store(w + std::uint64_t(frames), std::memory_order_release);
    }

    // ---- Consumer
    int available() const
    {
        // The read position first: the write position read after it is never behind it.
        const std::uint64_t r = m_read.load(std::memory_order_acquire);
        return int(m_write.load(std::memory_order_acquire) - r);
    }

    // Takes up to `frames` of the oldest frames; returns how many it took.
    int read(float *out, int frames)
    {
        for (;;) {
            std::uint64_t r = m_read.load(std::memory_order_acquire);
            const std::uint64_t w = m_write.load(std::memory_order_acquire);
            const int n = int(std::min<std::uint64_t>(std::uint64_t(std::max(frames, 0)), w - r));
            copyOut(r, out, n);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_read.compare_exchange_strong(r, r + std::uint64_t(n), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
                return n;
            // The producer dropped what was being copied: copy the frames that now are oldest.
        }
    }

    // Drops the oldest frames until at most `keep` are queued.
    void trim(int keep)
    {
        std::uint64_t r = m_read.load(std::memory_order_acquire);
        for (;;) {
            const std::uint64_t w = m_write.load(std::memory_order_acquire);
            if (w - r <= std::uint64_t(std::max(keep, 0)))
                return;
            const std::uint64_t to = w - std::uint64_t(std::max(keep, 0));
            if (m_read.compare_exchange_weak(r, to, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                m_dropped.fetch_add(to - r, std::memory_order_relaxed);
                return;
            }
        }
    }

    // Empties the queue; only while no producer is writing.
    void clear()
    {
        m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Frames dropped so far because the queue was full or trimmed.
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    // The samples of `frames` frames from position `at` on, as at most two runs.
    template <typename Fn> void runs(std::uint64_t at, int frames, Fn &&fn) const
    {
        const size_t start = size_t(at % std::uint64_t(m_capacity));
        const size_t first = std::min(size_t(frames), size_t(m_capacity) - start);
        fn(start * m_channels, size_t(0), first * m_channels);
        fn(size_t(0), first * m_channels, (size_t(frames) - first) * m_channels);
    }

    void copyIn(std::uint64_t at, const float *data, int frames)
    {
        runs(at, frames, [&](size_t to, size_t from, size_t count) {
            for (size_t i = 0; i < count; ++i)
                m_samples[to + i].store(data[from + i], std::memory_order_relaxed);
        });
    }

    void copyOut(std::uint64_t at, float *out, int frames) const
    {
        runs(at, frames, [&](size_t from, size_t to, size_t count) {
            for (size_t i = 0; i < count; ++i)
                out[to + i] = m_samples[from + i].load(std::memory_order_relaxed);
        });
    }

    const int m_capacity;
    const int m_channels;
    std::unique_ptr<std::atomic<float>[]> m_samples;
    // Frame positions since the start; the queued frames are [m_read, m_write).
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace voice
