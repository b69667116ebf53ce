/*
 * Keeps a fixed table of identities and gains, and sums the slots' blocks into one clipped output.
 * An empty identity marks a free slot, and the audio thread sees only the atomic gains, never the
 * names.
 */
#include "PlaybackMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int PlaybackMixer::slotOf(const QString &identity) const
{
    // Without this check an empty name would match the first free slot.
    if (identity.isEmpty())
        return -1;
    for (int slot = 0; slot < kSlots; ++slot)
        if (m_identities[slot] == identity)
            return slot;
    return -1;
}

int PlaybackMixer::attach(const QString &identity)
{
    if (identity.isEmpty())
        return -1;
    // Attaching again keeps the slot and its gain; only a newly taken slot starts at 1.
    if (const int slot = slotOf(identity); slot >= 0)
        return slot;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_identities[slot].isEmpty()) {
            m_identities[slot] = identity;
            m_gains[slot].store(1.0f, std::memory_order_relaxed);
            return slot;
        }
    }
    return -1;
}

void PlaybackMixer::detach(const QString &identity)
{
    if (const int slot = slotOf(identity); slot >= 0) {
        // A zero gain makes `mix` skip the slot even if its input is still supplied.
        m_gains[slot].store(0.0f, std::memory_order_relaxed);
        m_identities[slot].clear();
    }
}

void PlaybackMixer::setGain(const QString &identity, double gain)
{
    // Not a number would spoil the whole mix once added in; it counts as unchanged.
    if (!std::isfinite(gain))
        gain = 1.0;
    // An identity without a slot is ignored, so a gain set before `attach` is not remembered.
    if (const int slot = slotOf(identity); slot >= 0)
        m_gains[slot].store(float(std::clamp(gain, 0.0, 6.0)), std::memory_order_relaxed);
}

double PlaybackMixer::gain(const QString &identity) const
{
    const int slot = slotOf(identity);
    return slot >= 0 ? m_gains[slot].load(std::memory_order_relaxed) : 0.0;
}

void PlaybackMixer::mix(const float *const *inputs, int slotCount, float *out, int frames,
                        int channels) const
{
    const int samples = frames * channels;
    // Cleared before the deafened check, so a deafened mix yields silence rather than stale
    // samples.
    std::memset(out, 0, sizeof(float) * size_t(std::max(samples, 0)));
    if (m_deafened.load(std::memory_order_relaxed))
        return;
    for (int slot = 0; slot < std::min(slotCount, kSlots); ++slot) {
        const float *in = inputs[slot];
        const float gain = m_gains[slot].load(std::memory_order_relaxed);
        if (!in || gain == 0.0f)
            continue;
        for (int i = 0; i < samples; ++i)
            out[i] += in[i] * gain;
    }
    // Several loud people at once can add up past full scale: cut, do not wrap.
    for (int i = 0; i < samples; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}
