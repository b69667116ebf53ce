#pragma once

#include <QVariant>

// The call's volume rules: stored percentages turned into linear gains.
namespace audio {

// A finite number limited to 0..maximum; anything else (missing, not a number, not finite)
// counts as 100.
double clampVolume(const QVariant &value, double maximum);

// The linear gain of one remote participant: 0 when silenced (deafened, or not allowed to
// listen); otherwise the output volume (at most 300 %) times the person's own volume (at most
// 200 %), so 1 leaves them unchanged and 6 is the loudest.
double playbackGain(const QVariant &outputVolume, const QVariant &userVolume, bool silenced);

inline double decibelsToGain(double decibels);
inline double gainToDecibels(double gain);

} // namespace audio

#include <cmath>

inline double audio::decibelsToGain(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

inline double audio::gainToDecibels(double gain)
{
    return gain > 0 ? 20.0 * std::log10(gain) : -200.0;
}
