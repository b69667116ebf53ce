#pragma once

#include <atomic>

// What the microphone goes through before it is published: a linear gain (volume / 100, 0 to 3)
// and then a hard-knee limiter (threshold -3 dBFS, ratio 20, attack 3 ms, release 250 ms), with
// nothing in parallel. `process` runs on the audio thread, works in place on interleaved float
// samples, allocates nothing and takes no lock; `setVolume` may be called from any thread.
class MicrophoneChain
{
public:
    static constexpr double kThresholdDb = -3.0;
    static constexpr double kRatio = 20.0;
    static constexpr double kAttackSeconds = 0.003;
    static constexpr double kReleaseSeconds = 0.250;

    explicit MicrophoneChain(int sampleRate = 48000, double volumePercent = 100);

    // Clamped to 0..300 %; takes effect from the next block.
    void setVolume(double percent);
    double volume() const { return m_volume.load(std::memory_order_relaxed); }

    // `frames` frames of `channels` interleaved samples each. The channels share one gain
    // reduction, so the stereo image does not move.
    void process(float *samples, int frames, int channels);

    // The limiter's present gain reduction in dB (0 or negative).
    double reductionDb() const { return m_reductionDb; }

private:
    std::atomic<double> m_volume;
    double m_attack;  // smoothing coefficients per sample
    double m_release;
    double m_heldDb = 0;      // the wanted reduction, held at crests and released slowly
    double m_smoothDb = 0;    // the held reduction, followed at the attack rate
    double m_reductionDb = 0; // the applied reduction (0 or negative)
};
