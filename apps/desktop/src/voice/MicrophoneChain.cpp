#include "MicrophoneChain.h"

#include "AudioLevels.h"

#include <algorithm>
#include <cmath>

namespace {
double coefficient(double seconds, int sampleRate)
{
    // The share of the remaining distance left after one sample: the usual one-pole follower,
    // which covers about 63 % of a step in `seconds`.
    return std::exp(-1.0 / (seconds * sampleRate));
}
} // namespace

MicrophoneChain::MicrophoneChain(int sampleRate, double volumePercent)
    : m_volume(std::clamp(volumePercent, 0.0, 300.0)),
      m_attack(coefficient(kAttackSeconds, sampleRate)),
      m_release(coefficient(kReleaseSeconds, sampleRate))
{
}

void MicrophoneChain::setVolume(double percent)
{
    m_volume.store(std::isfinite(percent) ? std::clamp(percent, 0.0, 300.0) : 100.0,
                   std::memory_order_relaxed);
}

void MicrophoneChain::process(float *samples, int frames, int channels)
{
    const double gain = m_volume.load(std::memory_order_relaxed) / 100.0;
    for (int frame = 0; frame < frames; ++frame) {
        float *at = samples + qsizetype(frame) * channels;
        double peak = 0;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(at[c] * gain));
        // Above the threshold, the level rises by only 1 dB per 20 dB of input (hard knee).
        const double levelDb = audio::gainToDecibels(peak);
        const double over = levelDb - kThresholdDb;
        const double wantedDb = over > 0 ? over * (1.0 - 1.0 / kRatio) : 0.0;
        // The deepest recent reduction is held and lets go at the release rate, so a wave's
        // troughs do not undo what its crests asked for; the applied reduction then follows it
        // at the attack rate.
        m_heldDb = std::max(wantedDb, wantedDb + (m_heldDb - wantedDb) * m_release);
        m_smoothDb = m_heldDb + (m_smoothDb - m_heldDb) * m_attack;
        m_reductionDb = -m_smoothDb;
        const double total = gain * audio::decibelsToGain(m_reductionDb);
        for (int c = 0; c < channels; ++c) {
            // The limiter cannot catch the first instants of a sudden peak: whatever is left
            // above full scale is cut rather than wrapped.
            at[c] = float(std::clamp(at[c] * total, -1.0, 1.0));
        }
    }
}
