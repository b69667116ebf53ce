// The call's audio work per 10 ms block: the microphone through gain and limiter, and ten
// remote participants mixed at their own gains, on one core. Prints the share of real time it
// takes (voice-cpu-ratio) and the allocations made per block (voice-allocations-per-block).
//
// Then the audio engine's whole path for the same ten people: each one's int16 frames pushed
// into their queue, the queues mixed and the mix turned into the device's bytes; once with
// devices at 48 kHz, once with devices that only take 44.1 kHz (the output resampled, and the
// microphone converted into 10 ms blocks). Prints each against real time and against the bare
// mix measured in the same run (voice-engine-*), and the allocations per block.
#include "voice/AudioConvert.h"
#include "voice/AudioLevels.h"
#include "voice/MicrophoneChain.h"
#include "voice/PlaybackMixer.h"
#include "voice/PlaybackStreams.h"

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> g_allocations{0};
}

// Every allocation of the program is counted, so that one made per block shows.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char **argv)
{
    constexpr int kRate = 48000;
    constexpr int kFrames = kRate / 100; // 10 ms
    constexpr int kChannels = 2;
    constexpr int kPeople = 10;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int blocks = seconds * 100;

    // Signals made beforehand: the microphone loud enough to keep the limiter busy, and each
    // person a tone of their own.
    std::vector<float> microphone(size_t(kFrames) * kChannels);
    std::vector<std::vector<float>> people(kPeople,
                                           std::vector<float>(size_t(kFrames) * kChannels));
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            microphone[size_t(i) * kChannels + c] =
                float(0.9 * std::sin(2 * M_PI * 220 * i / kRate));
            for (int p = 0; p < kPeople; ++p)
                people[p][size_t(i) * kChannels + c] =
                    float(0.3 * std::sin(2 * M_PI * (150 + 40 * p) * i / kRate));
        }
    }
    std::vector<float> block(microphone.size());
    std::vector<float> out(size_t(kFrames) * kChannels);
    const float *inputs[PlaybackMixer::kSlots] = {};
    MicrophoneChain chain(kRate, 250);
    PlaybackMixer mixer;
    for (int p = 0; p < kPeople; ++p) {
        const QString identity = QStringLiteral("pessoa-%1").arg(p);
        inputs[mixer.attach(identity)] = people[p].data();
        mixer.setGain(identity, audio::playbackGain(120, 50 + 15 * p, false));
    }

    double sink = 0;
    const long allocationsBefore = g_allocations.load();
    QElapsedTimer timer;
    timer.start();
    for (int b = 0; b < blocks; ++b) {
        std::copy(microphone.begin(), microphone.end(), block.begin());
        chain.process(block.data(), kFrames, kChannels);
        mixer.mix(inputs, kPeople, out.data(), kFrames, kChannels);
        sink += block[size_t(b) % block.size()] + out[size_t(b) % out.size()];
    }
    const qint64 elapsedNs = timer.nsecsElapsed();
    const long allocations = g_allocations.load() - allocationsBefore;

    const double perBlockUs = elapsedNs / 1000.0 / blocks;
    std::printf("blocks: %d (%d s of audio), %d participants, %d channels at %d Hz\n", blocks,
                seconds, kPeople, kChannels, kRate);
    std::printf("time per 10 ms block: %.2f us (checksum %.3f)\n", perBlockUs, sink);
    std::printf("voice-cpu-ratio: %.5f\n", perBlockUs / 10000.0);
    std::printf("voice-allocations-per-block: %.3f\n", double(allocations) / blocks);

    // The mix alone, in the engine's layout, as the baseline of the engine's path.
    const double mixUs = [&] {
        QElapsedTimer t;
        t.start();
        for (int b = 0; b < blocks; ++b) {
            mixer.mix(inputs, kPeople, out.data(), kFrames, kChannels);
            sink += out[size_t(b) % out.size()];
        }
        return t.nsecsElapsed() / 1000.0 / blocks;
    }();

    // The engine's path: ten people as the media client delivers them (10 ms of 48 kHz mono
    // int16), pushed, queued, mixed and written as device bytes; then the same with a device
    // that only takes 44.1 kHz, and a microphone of that rate converted into 10 ms blocks.
    std::vector<std::vector<qint16>> frames(kPeople, std::vector<qint16>(size_t(kFrames)));
    for (int p = 0; p < kPeople; ++p)
        for (int i = 0; i < kFrames; ++i)
            frames[p][size_t(i)] = qint16(9000 * std::sin(2 * M_PI * (150 + 40 * p) * i / kRate));
    const QByteArray microphone44k = [] {
        QByteArray bytes(441 * 4, Qt::Uninitialized);
        for (int i = 0; i < 441; ++i) {
            const qint16 v = qint16(9000 * std::sin(2 * M_PI * 220 * i / 44100));
            const qint16 frame[2] = {v, v};
            std::memcpy(bytes.data() + i * 4, frame, 4);
        }
        return bytes;
    }();
    for (const int deviceRate : {kRate, 44100}) {
        QAudioFormat format;
        format.setSampleRate(deviceRate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        voice::PlaybackStreams streams;
        voice::OutputConverter speakers;
        voice::CaptureConverter capture;
        speakers.configure(format);
        capture.configure(format);
        std::vector<char> bytes(size_t(speakers.maxBytes(kFrames)));
        std::vector<float> mixed(size_t(kFrames) * kChannels);
        int personSlot[kPeople];
        for (int p = 0; p < kPeople; ++p) {
            personSlot[p] = mixer.slotOf(QStringLiteral("pessoa-%1").arg(p));
            streams.open(personSlot[p]);
        }
        const bool resampled = deviceRate != kRate;

        const long before = g_allocations.load();
        QElapsedTimer t;
        t.start();
        for (int b = 0; b < blocks; ++b) {
            for (int p = 0; p < kPeople; ++p)
                streams.push(personSlot[p], frames[p].data(), kFrames, 1, kRate);
            streams.render(mixer, mixed.data());
            sink += speakers.convert(mixed.data(), kFrames, bytes.data());
            if (resampled)
                capture.write(microphone44k.constData(), microphone44k.size(),
                              [&](float *block, int n) {
                                  chain.process(block, n, 1);
                                  sink += block[0];
                              });
        }
        const double us = t.nsecsElapsed() / 1000.0 / blocks;
        const long made = g_allocations.load() - before;
        const char *name = resampled ? "44k1-devices" : "48k";
        std::printf("engine path, %s: %.2f us per block (checksum %.3f)\n", name, us, sink);
        std::printf("voice-engine-%s-cpu-ratio: %.5f\n", name, us / 10000.0);
        std::printf("voice-engine-%s-vs-mix: %.2f\n", name, us / mixUs);
        std::printf("voice-engine-%s-allocations-per-block: %.3f\n", name, double(made) / blocks);
    }
    return 0;
}
