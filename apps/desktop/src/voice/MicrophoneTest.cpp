/*
 * Gathers captured samples into frames of 256, turns each into 128 smoothed loudness bytes through
 * a windowed FFT, and derives one meter level from them. `start` hands the engine a callback that
 * shares ownership of the state it fills. The capture thread does the analysis there and publishes
 * finished bands under a mutex, which `bands` and, through it, `level` take only to copy them out.
 */
#include "MicrophoneTest.h"

#include "AudioEngine.h"

#include <QMutex>

#include <cmath>
#include <numbers>

namespace voice {

namespace {

constexpr float kSmoothing = 0.8f;
constexpr float kMinDb = -100;
constexpr float kMaxDb = -30;

// In-place radix-2 FFT of kFrame points.
void fft(std::array<std::complex<float>, MicrophoneTest::kFrame> &x)
{
    const size_t n = x.size();
    // Reorders the input by bit-reversed index: `j` counts up from the top bit, so for 256 points
    // i = 1, 2, 3 pair with j = 128, 64, 192. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // Merges neighbouring transforms of len / 2 points into ones of len, which needs a
    // power-of-two size.
    for (size_t len = 2; len <= n; len <<= 1) {
        const float angle = -2 * std::numbers::pi_v<float> / float(len);
        const std::complex<float> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<float> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto a = x[i + k];
                const auto b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                w *= step;
            }
        }
    }
}

} // namespace

MicrophoneTest::Analyser::Analyser()
{
    // Blackman window.
    for (int i = 0; i < kFrame; ++i) {
        const float t = 2 * std::numbers::pi_v<float> * float(i) / float(kFrame);
        m_window[size_t(i)] = 0.42f - 0.5f * std::cos(t) + 0.08f * std::cos(2 * t);
    }
}

void MicrophoneTest::Analyser::analyse(const float *frame, std::array<quint8, kBands> &bands)
{
    for (int i = 0; i < kFrame; ++i)
        m_spectrum[size_t(i)] = frame[i] * m_window[size_t(i)];
    fft(m_spectrum);
    // Real input gives a mirrored spectrum, so the first half is enough.
    for (int k = 0; k < kBands; ++k) {
        const float magnitude = std::abs(m_spectrum[size_t(k)]) / float(kFrame);
        smoothed[size_t(k)] = kSmoothing * smoothed[size_t(k)] + (1 - kSmoothing) * magnitude;
        // Digital silence has no finite logarithm and takes the floor instead.
        const float db = smoothed[size_t(k)] > 0 ? 20 * std::log10(smoothed[size_t(k)]) : kMinDb;
        // For example, -65 dB is halfway: 35 / 70 * 255 = 127.5, stored as 127.
        const float scaled = (db - kMinDb) / (kMaxDb - kMinDb) * 255;
        bands[size_t(k)] = quint8(std::clamp(scaled, 0.0f, 255.0f));
    }
}

// What the capture thread fills and the interface thread reads.
struct MicrophoneTest::Shared
{
    float gain = 1;
    std::array<float, kFrame> pending{};
    int filled = 0;
    Analyser analyser;
    mutable QMutex lock;
    std::array<quint8, kBands> bands{};

    void take(const float *block, int frames)
    {
        // Blocks need not match the frame size: a first block of 480 samples completes one frame
        // and leaves 224 pending.
        for (int i = 0; i < frames; ++i) {
            pending[size_t(filled++)] = block[i] * gain;
            if (filled < kFrame)
                continue;
            filled = 0;
            std::array<quint8, kBands> next;
            analyser.analyse(pending.data(), next);
            // Locked only for the copy, so a reader never waits for the FFT.
            QMutexLocker locked(&lock);
            bands = next;
        }
    }
};

MicrophoneTest::MicrophoneTest(AudioEngine *engine, QObject *parent)
    : QObject(parent), m_engine(engine)
{
}

MicrophoneTest::~MicrophoneTest()
{
    stop();
}

std::optional<MediaError> MicrophoneTest::start(const QString &deviceId, double volumePercent)
{
    stop();
    if (!m_engine)
        return MediaError{QStringLiteral("NotFoundError"), QStringLiteral("no audio engine")};
    // The call keeps its microphone: the test does not take it away.
    if (m_engine->capturing())
        return MediaError{QStringLiteral("NotReadableError"), QStringLiteral("input in use")};
    auto shared = std::make_shared<Shared>();
    shared->gain = float(std::max(0.0, volumePercent) / 100.0);
    // The members are set only once capture has started, so after a failure `bands` still returns
    // zeros.
    if (auto failure = m_engine->startCapture(
            deviceId, [shared](float *block, int frames) { shared->take(block, frames); }))
        return failure;
    m_shared = shared;
    m_running = true;
    return std::nullopt;
}

void MicrophoneTest::stop()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_engine)
        m_engine->stopCapture();
    m_shared.reset();
}

std::array<quint8, MicrophoneTest::kBands> MicrophoneTest::bands() const
{
    if (!m_shared)
        return {};
    QMutexLocker locked(&m_shared->lock);
    return m_shared->bands;
}

int MicrophoneTest::level() const
{
    const auto values = bands();
    double sum = 0;
    for (quint8 v : values)
        sum += v;
    const double average = sum / kBands;
    // An average of 40 shows as 58; from 69 upwards the meter is full.
    return std::min(100, int(std::lround(average * 1.45)));
}

} // namespace voice
