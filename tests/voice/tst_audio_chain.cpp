// The call's audio on generated signals: a sine goes in, levels are measured where it comes out.
#include "voice/AudioLevels.h"
#include "voice/MicrophoneChain.h"
#include "voice/PlaybackMixer.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {
constexpr int kRate = 48000;

std::vector<float> sine(double amplitude, double seconds, int channels = 1, double hz = 440)
{
    const int frames = int(seconds * kRate);
    std::vector<float> samples(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * channels + c] =
                float(amplitude * std::sin(2 * M_PI * hz * i / kRate));
    return samples;
}

// The peak of [from, to) seconds of a mono or interleaved signal, in dBFS.
double peakDb(const std::vector<float> &samples, double from, double to, int channels = 1)
{
    double peak = 0;
    for (size_t i = size_t(from * kRate) * channels;
         i < std::min(samples.size(), size_t(to * kRate) * channels); ++i)
        peak = std::max(peak, double(std::abs(samples[i])));
    return audio::gainToDecibels(peak);
}

// Through the chain in 10 ms blocks, as the capture delivers them.
void run(MicrophoneChain &chain, std::vector<float> &samples, int channels = 1)
{
    const int block = kRate / 100;
    const int frames = int(samples.size()) / channels;
    for (int at = 0; at < frames; at += block)
        chain.process(samples.data() + size_t(at) * channels, std::min(block, frames - at),
                      channels);
}
} // namespace

class TestAudioChain : public QObject
{
    Q_OBJECT

private slots:
    void clampVolume_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("expected");
        QTest::newRow("above") << QVariant(450) << 300.0 << 300.0;
        QTest::newRow("negative") << QVariant(-20) << 300.0 << 0.0;
        QTest::newRow("inside") << QVariant(37.5) << 200.0 << 37.5;
        QTest::newRow("text") << QVariant(QStringLiteral("80")) << 300.0 << 100.0;
        QTest::newRow("missing") << QVariant() << 300.0 << 100.0;
        QTest::newRow("infinite")
            << QVariant(std::numeric_limits<double>::infinity()) << 300.0 << 100.0;
        QTest::newRow("not a number")
            << QVariant(std::numeric_limits<double>::quiet_NaN()) << 200.0 << 100.0;
    }

    void clampVolume()
    {
        QFETCH(QVariant, value);
        QFETCH(double, maximum);
        QTEST(audio::clampVolume(value, maximum), "expected");
    }

    void playbackGain_data()
    {
        QTest::addColumn<QVariant>("output");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<bool>("silenced");
        QTest::addColumn<double>("expected");
        QTest::newRow("unchanged") << QVariant(100) << QVariant(100) << false << 1.0;
        QTest::newRow("loudest") << QVariant(300) << QVariant(200) << false << 6.0;
        QTest::newRow("half") << QVariant(50) << QVariant(100) << false << 0.5;
        QTest::newRow("beyond both") << QVariant(900) << QVariant(900) << false << 6.0;
        QTest::newRow("person silenced here") << QVariant(100) << QVariant(0) << false << 0.0;
        QTest::newRow("no entry for the person") << QVariant(100) << QVariant() << false << 1.0;
        QTest::newRow("deafened") << QVariant(300) << QVariant(200) << true << 0.0;
    }

    void playbackGain()
    {
        QFETCH(QVariant, output);
        QFETCH(QVariant, user);
        QFETCH(bool, silenced);
        QTEST(audio::playbackGain(output, user, silenced), "expected");
    }

    // Below the limiter's threshold the chain is the gain alone, within 0.1 dB.
    void gainIsAccurate_data()
    {
        QTest::addColumn<double>("volume");
        QTest::newRow("unchanged") << 100.0;
        QTest::newRow("half") << 50.0;
        QTest::newRow("double") << 200.0;
        QTest::newRow("triple") << 300.0;
    }

    void gainIsAccurate()
    {
        QFETCH(double, volume);
        const double inputDb = -30;
        std::vector<float> samples = sine(audio::decibelsToGain(inputDb), 0.5);
        MicrophoneChain chain(kRate, volume);
        run(chain, samples);
        const double expected = inputDb + audio::gainToDecibels(volume / 100);
        QVERIFY2(std::abs(peakDb(samples, 0.1, 0.5) - expected) < 0.1,
                 qPrintable(QString::number(peakDb(samples, 0.1, 0.5))));
    }

    // A +12 dB input is held near -3 dBFS once the attack has passed (1 dB over the threshold
    // per 20 dB above it, so -3 + 15 / 20), in stereo as in mono, and lets go after it ends.
    void limiterHoldsTheThreshold()
    {
        for (const int channels : {1, 2}) {
            std::vector<float> samples = sine(1.0, 0.5, channels);
            MicrophoneChain chain(kRate, 100 * audio::decibelsToGain(12.0));
            run(chain, samples, channels);
            const double held = peakDb(samples, 0.05, 0.5, channels);
            QVERIFY2(std::abs(held - (-3.0 + 15.0 / 20.0)) < 0.3, qPrintable(QString::number(held)));
            QVERIFY(chain.reductionDb() < -10);

            // Quiet again: after the release the reduction is gone.
            std::vector<float> quiet = sine(audio::decibelsToGain(-30.0), 1.5, channels);
            chain.setVolume(100);
            run(chain, quiet, channels);
            QVERIFY(chain.reductionDb() > -0.1);
        }
    }

    // 300 % on a full-scale input never leaves the -1..1 range, also during the attack.
    void noClippingAtThreeHundredPercent()
    {
        std::vector<float> samples = sine(1.0, 0.3);
        MicrophoneChain chain(kRate, 300);
        run(chain, samples);
        for (float s : samples)
            QVERIFY(std::abs(s) <= 1.0f);
        QVERIFY(peakDb(samples, 0.05, 0.3) < -1.0);

        // Silence at 0 %: the microphone stays published, saying nothing.
        std::vector<float> muted = sine(1.0, 0.1);
        chain.setVolume(0);
        run(chain, muted);
        QCOMPARE(peakDb(muted, 0, 0.1), -200.0);
        chain.setVolume(std::numeric_limits<double>::infinity());
        QCOMPARE(chain.volume(), 100.0);
    }

    // Each person at their own gain, added up; deafening silences all and ending it restores
    // the gains as they were.
    void mixerSumsTheGains()
    {
        PlaybackMixer mixer;
        QCOMPARE(mixer.attach("ana"), 0);
        QCOMPARE(mixer.attach("bia"), 1);
        QCOMPARE(mixer.attach("ana"), 0);
        mixer.setGain("ana", 0.5);
        mixer.setGain("bia", audio::playbackGain(200, 150, false)); // 3
        const std::vector<float> a(480, 0.2f);
        const std::vector<float> b(480, 0.1f);
        const float *inputs[PlaybackMixer::kSlots] = {a.data(), b.data()};
        std::vector<float> out(480);

        mixer.mix(inputs, 2, out.data(), 480, 1);
        QVERIFY(std::abs(out[100] - (0.2f * 0.5f + 0.1f * 3.0f)) < 1e-6f);

        mixer.setDeafened(true);
        mixer.mix(inputs, 2, out.data(), 480, 1);
        QCOMPARE(out[100], 0.0f);
        mixer.setDeafened(false);
        mixer.mix(inputs, 2, out.data(), 480, 1);
        QVERIFY(std::abs(out[100] - 0.4f) < 1e-6f);
        QCOMPARE(mixer.gain("bia"), 3.0);
        mixer.setGain("bia", std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(mixer.gain("bia"), 1.0);
        mixer.setGain("bia", 3);

        // A person who left frees their slot; loud sums are cut at full scale.
        mixer.detach("ana");
        QCOMPARE(mixer.slotOf("ana"), -1);
        QCOMPARE(mixer.attach("caio"), 0);
        mixer.setGain("caio", 6);
        const std::vector<float> loud(480, 0.9f);
        const float *both[PlaybackMixer::kSlots] = {loud.data(), loud.data()};
        mixer.mix(both, 2, out.data(), 480, 1);
        QCOMPARE(out[0], 1.0f);
    }
};

QTEST_APPLESS_MAIN(TestAudioChain)
#include "tst_audio_chain.moc"
