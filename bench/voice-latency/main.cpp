// Mouth to ear on loopback: a click written into one person's capture, through LiveKit's client
// core, the test media server and the other person's library, to the moment it leaves that
// person's mixer. The baseline is the listener's own share of it: the same click pushed straight
// into their mixer as a remote stream of 10 ms frames, measured the same way.
//
//   tests/voice/media-server/in-netns build/bench/voice-latency/bench-voice-latency [clicks]
#include "call/CallFixture.h"

#include "voice/VoiceStore.h"

#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
constexpr double kOnsetDb = -30;
constexpr double kQuietDb = -60;

double milliseconds(CallClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size())) - 1));
    return values[at];
}

bool waitForQuiet(MeasuredOutput &output)
{
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(50);
        if (output.levelDb(20) < kQuietDb)
            return true;
    }
    return false;
}

// The click straight into the mixer: one 10 ms frame of it in a stream of silent frames paced
// like the library's.
std::vector<double> baseline(int clicks)
{
    GeneratedMicrophone engine;
    MeasuredOutput output(engine);
    const int slot = engine.openStream(QStringLiteral("baseline"));
    std::vector<qint16> silence(480, 0), click(480);
    for (int i = 0; i < 480; ++i)
        click[size_t(i)] = qint16(16384 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    std::vector<double> latencies;
    auto next = CallClock::now();
    // One 10 ms frame into the mixer, at the pace a producer keeps.
    const auto play = [&](const std::vector<qint16> &frame) {
        engine.pushStream(slot, frame.data(), 480, 1, 48000);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    };
    for (int n = 0; n < clicks; ++n) {
        for (int i = 0; i < 30; ++i) // 300 ms of silence
            play(silence);
        output.armOnset(kOnsetDb);
        const auto sent = CallClock::now();
        play(click);
        for (int i = 0; i <= 20; ++i) {
            if (const auto heard = output.waitForOnset(0); heard) {
                latencies.push_back(milliseconds(*heard - sent));
                break;
            }
            if (i < 20)
                play(silence);
        }
    }
    engine.closeStream(slot);
    return latencies;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int clicks = argc > 1 ? std::max(10, atoi(argv[1])) : 100;

    QString why;
    if (!callsPossible(&why)) {
        std::fprintf(stderr, "bench-voice-latency: %s\n", qPrintable(why));
        return 1;
    }
    CallFixture fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "bench-voice-latency: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    auto ana = fixture.signIn(QStringLiteral("admin@veskar.local"));
    auto bia = fixture.signIn(QStringLiteral("bia@veskar.local"));
    const QJsonObject channel = fixture.voiceChannel(*ana);
    for (Caller *caller : {ana.get(), bia.get()}) {
        caller->voice().join(channel, caller->client.user);
        if (!QTest::qWaitFor([&] { return caller->voice().status() == "connected"; }, 15000)) {
            std::fprintf(stderr, "bench-voice-latency: no call (%s)\n",
                         qPrintable(caller->voice().error()));
            return 1;
        }
    }
    QTest::qWait(2000); // the stream settles

    std::vector<double> latencies;
    int lost = 0;
    for (int n = 0; n < clicks; ++n) {
        if (!waitForQuiet(bia->output)) {
            std::fprintf(stderr,
                         "bench-voice-latency: the listener's output is not quiet (%.1f dBFS)\n",
                         bia->output.levelDb(20));
            break;
        }
        QTest::qWait(200);
        bia->output.armOnset(kOnsetDb);
        const CallClock::time_point sent = ana->microphone.click();
        std::optional<CallClock::time_point> heard;
        if (!QTest::qWaitFor([&] { return (heard = bia->output.waitForOnset(0)).has_value(); },
                             1000))
            heard.reset();
        if (heard)
            latencies.push_back(milliseconds(*heard - sent));
        else
            ++lost;
    }
    for (Caller *caller : {ana.get(), bia.get()})
        caller->voice().leave();
    QTest::qWait(300);

    if (latencies.size() < size_t(clicks) / 2) {
        std::fprintf(stderr, "bench-voice-latency: only %zu of %d clicks arrived\n",
                     latencies.size(), clicks);
        return 1;
    }
    const std::vector<double> own = baseline(std::min(clicks, 50));
    const double median = percentile(latencies, 0.5);
    const double p99 = percentile(latencies, 0.99);
    const double ownMedian = own.empty() ? 0 : percentile(own, 0.5);
    std::printf("clicks: %zu heard, %d lost\n", latencies.size(), lost);
    std::printf("voice-latency-ms: median %.1f p99 %.1f (min %.1f, max %.1f)\n", median, p99,
                *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    std::printf("baseline (straight into the listener's mixer): median %.1f ms\n", ownMedian);
    if (ownMedian > 0)
        std::printf("voice-latency-ratio: %.2f\n", median / ownMedian);
    return 0;
}
