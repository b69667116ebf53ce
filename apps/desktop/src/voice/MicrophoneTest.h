#pragma once

#include "MediaRoom.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <complex>
#include <memory>

namespace voice {

class AudioEngine;

// The settings' microphone test: the chosen input captured locally, through the user's
// microphone volume, into a spectrum of 128 bands (256-sample frames, each band smoothed over
// time and mapped from -100 to -30 dB onto 0..255). Nothing is played or sent. The level the
// meter shows is derived from the bands.
class MicrophoneTest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrame = 256;
    static constexpr int kBands = kFrame / 2;

    explicit MicrophoneTest(AudioEngine *engine, QObject *parent = nullptr);
    ~MicrophoneTest() override;

    // Captures `deviceId` (the default when empty) at `volumePercent` (taken now). The failure
    // when there is no engine, the input is busy with a call, or the device cannot be opened.
    std::optional<MediaError> start(const QString &deviceId, double volumePercent);
    void stop();
    bool running() const { return m_running; }

    // The meter's level, 0..100: the bands' average × 1.45, at most 100.
    int level() const;
    // The current bands (interface thread).
    std::array<quint8, kBands> bands() const;

    // The analysis itself, for any thread: one frame of samples into the smoothed magnitudes,
    // then the bands.
    struct Analyser
    {
        Analyser();
        std::array<float, kBands> smoothed{};
        void analyse(const float *frame, std::array<quint8, kBands> &bands);

    private:
        // Made once: the capture thread allocates nothing per frame.
        std::array<float, kFrame> m_window{};
        std::array<std::complex<float>, kFrame> m_spectrum{};
    };

private:
    struct Shared;
    QPointer<AudioEngine> m_engine;
    std::shared_ptr<Shared> m_shared;
    bool m_running = false;
};

} // namespace voice
