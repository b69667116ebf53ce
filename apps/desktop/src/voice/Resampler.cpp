#include "Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace voice {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Zero crossings of the sinc each side, and table points between two of them: the kernel is
// read from the table with linear interpolation, far below the filter's own error.
constexpr int kZeroCrossings = 12;
constexpr int kSteps = 128;
constexpr int kTableSize = kZeroCrossings * kSteps + 2;
constexpr double kBandwidth = 0.9;
// Input taken in pieces of at most this many frames, so the history stays small.
constexpr int kPiece = 1024;

constexpr double lowestCutoff()
{
    return kBandwidth * Resampler::kMinRate / Resampler::kMaxRate;
}
constexpr int marginFor(double reach)
{
    return int(reach) + 2;
}
constexpr int kMaxTaps = 2 * marginFor(kZeroCrossings / lowestCutoff()) + 1;

// sinc(u) under a Blackman window reaching to zero at the last crossing, u in crossings.
const std::array<float, kTableSize> &kernel()
{
    static const std::array<float, kTableSize> table = [] {
        std::array<float, kTableSize> t{};
        for (int i = 0; i <= kZeroCrossings * kSteps; ++i) {
            const double u = double(i) / kSteps;
            const double sinc = i == 0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
            const double x = u / kZeroCrossings;
            const double window = 0.42 + 0.5 * std::cos(kPi * x) + 0.08 * std::cos(2 * kPi * x);
            t[size_t(i)] = float(sinc * window);
        }
        return t;
    }();
    return table;
}
} // namespace

Resampler::Resampler()
    : m_history(size_t(kPiece + 2 * marginFor(kZeroCrossings / lowestCutoff()) + 4) * kMaxChannels)
{
    kernel();
    configure(m_inputRate, m_outputRate, m_channels);
}

bool Resampler::configure(int inputRate, int outputRate, int channels)
{
    const auto rateOk = [](int rate) { return rate >= kMinRate && rate <= kMaxRate; };
    if (!rateOk(inputRate) || !rateOk(outputRate) || channels < 1 || channels > kMaxChannels)
        return false;
    m_inputRate = inputRate;
    m_outputRate = outputRate;
    m_channels = channels;
    m_step = double(inputRate) / outputRate;
    m_cutoff = kBandwidth * std::min(1.0, double(outputRate) / inputRate);
    m_reach = kZeroCrossings / m_cutoff;
    m_margin = marginFor(m_reach);
    reset();
    return true;
}

void Resampler::reset()
{
    // Silence before the first frame, so the first output needs no special case.
    std::fill_n(m_history.begin(), size_t(m_margin) * m_channels, 0.0f);
    m_frames = m_margin;
    m_time = m_margin;
}

int Resampler::maxOutput(int inputFrames) const
{
    return int(std::ceil(std::max(inputFrames, 0) / m_step)) + 2;
}

int Resampler::process(const float *in, int frames, float *out)
{
    int produced = 0;
    while (frames > 0) {
        const int take = std::min(frames, kPiece);
        std::memcpy(m_history.data() + size_t(m_frames) * m_channels, in,
                    sizeof(float) * size_t(take) * m_channels);
        m_frames += take;
        in += size_t(take) * m_channels;
        frames -= take;

        while (m_time + m_margin <= m_frames - 1) {
            interpolate(m_time, out + size_t(produced) * m_channels);
            ++produced;
            m_time += m_step;
        }
        // Keep what the next outputs still read.
        if (const int drop = int(m_time) - m_margin; drop > 0) {
            std::memmove(m_history.data(), m_history.data() + size_t(drop) * m_channels,
                         sizeof(float) * size_t(m_frames - drop) * m_channels);
            m_frames -= drop;
            m_time -= drop;
        }
    }
    return produced;
}

void Resampler::interpolate(double at, float *out) const
{
    const std::array<float, kTableSize> &table = kernel();
    const int first = int(std::ceil(at - m_reach));
    const int taps = int(std::floor(at + m_reach)) - first + 1;
    // The taps' weights first, shared by the channels; walking the table in equal steps keeps
    // the loop in single precision.
    const float step = float(m_cutoff * kSteps);
    float position = float(first - at) * step;
    float weights[kMaxTaps];
    for (int k = 0; k < taps; ++k, position += step) {
        const float x = std::abs(position);
        const int i = std::min(int(x), kTableSize - 2);
        weights[k] = table[size_t(i)] + (x - float(i)) * (table[size_t(i) + 1] - table[size_t(i)]);
    }
    const float *frames = m_history.data() + size_t(first) * m_channels;
    const float scale = float(m_cutoff); // so a steady level passes unchanged
    if (m_channels == 1) {
        float sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * frames[k];
        out[0] = sum * scale;
        return;
    }
    float left = 0, right = 0;
    for (int k = 0; k < taps; ++k) {
        left += weights[k] * frames[2 * k];
        right += weights[k] * frames[2 * k + 1];
    }
    out[0] = left * scale;
    out[1] = right * scale;
}

} // namespace voice
