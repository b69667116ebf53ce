#pragma once

#include <QString>

#include <array>
#include <atomic>

// Adds the remote participants' audio into one output, each at its own linear gain (see
// audio::playbackGain). The interface thread assigns participants to slots and sets gains; the
// audio thread calls `mix`, which reads the gains without locks and allocates nothing.
// Deafening mutes every slot and ending it restores the gains as they were set.
class PlaybackMixer
{
public:
    static constexpr int kSlots = 64;

    // The slot of `identity`, given one when it has none; -1 when every slot is taken.
    int attach(const QString &identity);
    void detach(const QString &identity);
    int slotOf(const QString &identity) const;

    void setGain(const QString &identity, double gain);
    double gain(const QString &identity) const;
    void setDeafened(bool deafened) { m_deafened.store(deafened, std::memory_order_relaxed); }
    bool deafened() const { return m_deafened.load(std::memory_order_relaxed); }

    // Mixes `frames` interleaved frames of `channels` channels: `inputs[slot]` is the slot's
    // block, or null when it has nothing this time. The output is overwritten.
    void mix(const float *const *inputs, int slotCount, float *out, int frames,
             int channels) const;

private:
    std::array<QString, kSlots> m_identities; // interface thread only
    std::array<std::atomic<float>, kSlots> m_gains{};
    std::atomic<bool> m_deafened{false};
};
