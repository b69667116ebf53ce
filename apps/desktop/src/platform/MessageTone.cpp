/*
 * Computes a short gliding tone sample by sample and plays it from memory. render() combines
 * frequencyAt() and gainAt() into a buffer; play() hands that buffer to an audio sink that removes
 * itself when the tone is over.
 */
#include "MessageTone.h"

#include "PlatformLog.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <cmath>

namespace {
constexpr double kRiseEnd = 0.015;
constexpr double kFallEnd = 0.16;
constexpr double kFloor = 0.0001;
constexpr double kGlideEnd = 0.08;
constexpr double kFrom = 620.0;
constexpr double kTo = 820.0;
constexpr double kPi = 3.14159265358979323846;
} // namespace

double MessageTone::frequencyAt(double t)
{
    if (t >= kGlideEnd)
        return kTo;
    // Equal times give equal frequency ratios: halfway, at 40 ms, the tone is at about 713 Hz, the
    // geometric mean of both ends.
    return kFrom * std::pow(kTo / kFrom, std::max(0.0, t) / kGlideEnd);
}

double MessageTone::gainAt(double t, int volume)
{
    // Volume 50 gives a peak of 0.04; values outside 0..100 are clamped.
    const double peak = std::clamp(volume, 0, 100) / 100.0 * 0.08;
    if (peak <= 0 || t < 0 || t >= kDuration)
        return 0;
    if (t <= kRiseEnd)
        return peak * t / kRiseEnd;
    if (t >= kFallEnd)
        return kFloor;
    // An exponential fall from the peak to the floor; a peak under the floor stays put.
    if (peak <= kFloor)
        return peak;
    // At volume 100 the gain halfway down, at 87.5 ms, is about 0.0028, the geometric mean of 0.08
    // and 0.0001.
    return peak * std::pow(kFloor / peak, (t - kRiseEnd) / (kFallEnd - kRiseEnd));
}

QByteArray MessageTone::render(int volume)
{
    // 0.17 s at 48000 Hz is 8160 samples; rounding keeps a product just below that from losing
    // one.
    const int frames = int(std::lround(kDuration * kSampleRate));
    QByteArray out(frames * int(sizeof(float)), Qt::Uninitialized);
    auto *samples = reinterpret_cast<float *>(out.data());
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kSampleRate;
        samples[i] = float(std::sin(phase) * gainAt(t, volume));
        // The phase is summed step by step because the frequency changes; sin(2πft) with a moving
        // f would give a wrong pitch.
        phase += 2 * kPi * frequencyAt(t) / kSampleRate;
    }
    return out;
}

void MessageTone::play(int volume)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        qCInfo(lcPlatform) << "The audio output does not take the message tone's format";
        return;
    }
    auto *buffer = new QBuffer(this);
    buffer->setData(render(volume));
    buffer->open(QIODevice::ReadOnly);
    auto *sink = new QAudioSink(device, format, this);
    // The sink owns the buffer, so deleting the sink frees both.
    buffer->setParent(sink);
    connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        // Played to the end, stopped, or failed: the tone is over.
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->stop();
            // Deferred, because this runs inside a signal of the sink itself.
            sink->deleteLater();
        }
    });
    sink->start(buffer);
}
