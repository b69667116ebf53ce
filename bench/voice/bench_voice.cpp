// The call's audio work per 10 ms block: the microphone through gain and limiter, and ten
// remote participants mixed at their own gains, on one core. Prints the share of real time it
// takes (voice-cpu-ratio) and the allocations made per block (voice-allocations-per-block).
#include "voice/AudioLevels.h"
#include "voice/MicrophoneChain.h"
#include "voice/PlaybackMixer.h"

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
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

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
    std::vector<std::vector<float>> people(kPeople, std::vector<float>(size_t(kFrames) * kChannels));
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            microphone[size_t(i) * kChannels + c] = float(0.9 * std::sin(2 * M_PI * 220 * i / kRate));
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
    return 0;
}
