// The audio engine's parts on generated signals (no sound device here): the queues between
// threads, the conversions of rate, channels and sample type, the capture's 10 ms blocks, the
// playback queues' timing rules; and the engine itself failing cleanly without devices.
#include "voice/AudioConvert.h"
#include "voice/AudioEngine.h"
#include "voice/AudioLevels.h"
#include "voice/AudioRing.h"
#include "voice/PlaybackMixer.h"
#include "voice/PlaybackStreams.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <thread>
#include <vector>

using namespace voice;

namespace {
// A sine's level (from its RMS, in dBFS of its peak) and frequency (from its rising zero
// crossings), measured on mono samples after the first `skip` ones.
struct Tone
{
    double levelDb = -200;
    double hz = 0;
};

Tone measure(const std::vector<float> &mono, int rate, size_t skip)
{
    double squares = 0;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = skip; i < mono.size(); ++i) {
        squares += double(mono[i]) * mono[i];
        if (i > skip && mono[i - 1] < 0 && mono[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    Tone tone;
    tone.levelDb = audio::gainToDecibels(std::sqrt(2 * squares / double(mono.size() - skip)));
    if (crossings > 1)
        tone.hz = (crossings - 1) * double(rate) / double(last - first);
    return tone;
}

// `seconds` of a sine as interleaved device bytes, the same in every channel.
QByteArray deviceSine(const QAudioFormat &format, double hz, double amplitude, double seconds)
{
    const int frames = int(seconds * format.sampleRate());
    QByteArray bytes(frames * format.bytesPerFrame(), Qt::Uninitialized);
    char *p = bytes.data();
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * i / format.sampleRate());
        for (int c = 0; c < format.channelCount(); ++c) {
            if (format.sampleFormat() == QAudioFormat::Int16) {
                const qint16 s = qint16(std::lround(v * 32767));
                std::memcpy(p, &s, 2);
            } else {
                const float s = float(v);
                std::memcpy(p, &s, 4);
            }
            p += format.bytesPerSample();
        }
    }
    return bytes;
}

QAudioFormat formatOf(int rate, int channels, QAudioFormat::SampleFormat type)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(type);
    return format;
}

// Device reads are never a whole number of anything: sizes that split frames and samples.
constexpr int kReadSizes[] = {1, 333, 7, 1000, 2, 4097, 5};

std::vector<float> capture(CaptureConverter &converter, const QByteArray &bytes,
                           std::vector<int> *blockSizes = nullptr)
{
    std::vector<float> out;
    qint64 at = 0;
    for (int i = 0; at < bytes.size(); ++i) {
        const qint64 size =
            std::min<qint64>(kReadSizes[i % std::size(kReadSizes)], bytes.size() - at);
        converter.write(bytes.constData() + at, size, [&](float *block, int frames) {
            if (blockSizes)
                blockSizes->push_back(frames);
            out.insert(out.end(), block, block + frames);
        });
        at += size;
    }
    return out;
}

// One render of the playback queues, as the left channel.
std::vector<float> renderLeft(PlaybackStreams &streams, const PlaybackMixer &mixer)
{
    std::vector<float> stereo(size_t(kBlockFrames) * 2);
    streams.render(mixer, stereo.data());
    std::vector<float> left(kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i)
        left[size_t(i)] = stereo[size_t(2 * i)];
    return left;
}

bool silent(const std::vector<float> &samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}
} // namespace

class TestAudioEngine : public QObject
{
    Q_OBJECT

private slots:
    // Wrapping keeps the order; a producer ahead of a full queue pushes the oldest out; a
    // consumer ahead of the producer gets what there is.
    void ringKeepsTheNewest()
    {
        AudioRing ring(8, 2);
        const auto frames = [](int from, int count) {
            std::vector<float> v;
            for (int i = from; i < from + count; ++i)
                v.insert(v.end(), {float(i), -float(i)});
            return v;
        };
        std::vector<float> out(32);

        ring.write(frames(0, 6).data(), 6);
        QCOMPARE(ring.read(out.data(), 4), 4);
        ring.write(frames(6, 5).data(), 5); // wraps: 6..10 behind 4, 5
        QCOMPARE(ring.available(), 7);
        ring.write(frames(11, 4).data(), 4); // three too many: 4, 5 and 6 go
        QCOMPARE(ring.dropped(), quint64(3));
        QCOMPARE(ring.read(out.data(), 16), 8);
        QCOMPARE(std::vector<float>(out.begin(), out.begin() + 16), frames(7, 8));
        QCOMPARE(ring.read(out.data(), 4), 0);

        ring.write(frames(100, 20).data(), 20); // larger than the queue: its newest 8
        QCOMPARE(ring.read(out.data(), 8), 8);
        QCOMPARE(out[0], 112.0f);
        ring.write(frames(0, 8).data(), 8);
        ring.trim(3);
        QCOMPARE(ring.read(out.data(), 8), 3);
        QCOMPARE(out[0], 5.0f);
    }

    // A producer writing 7 frames at a time, a consumer reading 3, a queue of 16: what the consumer
    // gets is always whole frames in rising order, however the dropping and the reading interleave.
    void ringBetweenThreads()
    {
        AudioRing ring(16, 2);
        constexpr int kFrames = 3000000;
        std::atomic<bool> done{false};
        std::thread producer([&] {
            float frame[2 * 7];
            for (int i = 0; i < kFrames; i += 7) {
                for (int j = 0; j < 7; ++j) {
                    frame[2 * j] = float(i + j);
                    frame[2 * j + 1] = -float(i + j);
                }
                ring.write(frame, 7);
            }
            done.store(true);
        });
        std::vector<float> out(2 * 10);
        float last = -1;
        bool whole = true, rising = true;
        int received = 0;
        for (;;) {
            const bool finished = done.load();
            const int n = ring.read(out.data(), 3);
            for (int j = 0; j < n; ++j) {
                whole = whole && out[size_t(2 * j + 1)] == -out[size_t(2 * j)];
                rising = rising && out[size_t(2 * j)] > last;
                last = out[size_t(2 * j)];
            }
            received += n;
            if (n == 0 && finished)
                break;
        }
        producer.join();
        QVERIFY(whole);
        QVERIFY(rising);
        QVERIFY(received > 0);
        QVERIFY(ring.dropped() > 0);
        QCOMPARE(quint64(received) + ring.dropped() + quint64(ring.available()),
                 quint64((kFrames + 6) / 7 * 7));
    }

    // Whatever the microphone gives comes out as 48 kHz mono at the same level and pitch, and
    // a tone the engine's rate cannot carry is filtered out rather than folded into the voice.
    void captureConvertsTheFormat_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("expectedDb"); // of a -6 dBFS input
        QTest::newRow("44.1 kHz stereo int16")
            << 44100 << 2 << int(QAudioFormat::Int16) << 1000.0 << -6.0;
        QTest::newRow("48 kHz mono float")
            << 48000 << 1 << int(QAudioFormat::Float) << 440.0 << -6.0;
        QTest::newRow("16 kHz mono int16")
            << 16000 << 1 << int(QAudioFormat::Int16) << 300.0 << -6.0;
        QTest::newRow("96 kHz 4 channels float")
            << 96000 << 4 << int(QAudioFormat::Float) << 3000.0 << -6.0;
        QTest::newRow("96 kHz, tone above 24 kHz")
            << 96000 << 1 << int(QAudioFormat::Float) << 30000.0 << -200.0;
    }

    void captureConvertsTheFormat()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, type);
        QFETCH(double, hz);
        QFETCH(double, expectedDb);
        const QAudioFormat format = formatOf(rate, channels, QAudioFormat::SampleFormat(type));
        CaptureConverter converter;
        QVERIFY(converter.configure(format));
        const std::vector<float> out = capture(converter, deviceSine(format, hz, 0.5, 1.0));
        QVERIFY(std::abs(int(out.size()) - kEngineRate) <= kBlockFrames);
        const Tone tone = measure(out, kEngineRate, kEngineRate / 10);
        if (expectedDb < -100) {
            QVERIFY2(tone.levelDb < -50, qPrintable(QString::number(tone.levelDb)));
            return;
        }
        QVERIFY2(std::abs(tone.levelDb - expectedDb) < 0.1,
                 qPrintable(QString::number(tone.levelDb)));
        QVERIFY2(std::abs(tone.hz - hz) < 0.5, qPrintable(QString::number(tone.hz)));
    }

    // Blocks are exactly 480 frames whatever the reads, and no frame is lost or repeated where
    // a read split it.
    void captureCutsExactBlocks()
    {
        const QAudioFormat format = formatOf(kEngineRate, 2, QAudioFormat::Int16);
        // Frame n: left n, right n + 2, so the mono frame is n + 1.
        constexpr int kFrames = 10000;
        QByteArray bytes(kFrames * 4, Qt::Uninitialized);
        for (int n = 0; n < kFrames; ++n) {
            const qint16 frame[2] = {qint16(n), qint16(n + 2)};
            std::memcpy(bytes.data() + n * 4, frame, 4);
        }
        CaptureConverter converter;
        QVERIFY(converter.configure(format));
        std::vector<int> sizes;
        const std::vector<float> out = capture(converter, bytes, &sizes);
        QCOMPARE(int(sizes.size()), kFrames / kBlockFrames);
        QVERIFY(std::all_of(sizes.begin(), sizes.end(), [](int s) { return s == kBlockFrames; }));
        for (size_t n = 0; n < out.size(); ++n)
            QCOMPARE(out[n], float(n + 1) / 32768.0f);

        QVERIFY(!converter.configure(formatOf(kEngineRate, 2, QAudioFormat::Unknown)));
        QVERIFY(!converter.configure(formatOf(1000, 1, QAudioFormat::Float)));
    }

    // The mix goes out in the device's own format: 44.1 kHz mono int16 keeps level and pitch.
    void outputConvertsTheFormat()
    {
        const QAudioFormat format = formatOf(44100, 1, QAudioFormat::Int16);
        OutputConverter converter;
        QVERIFY(converter.configure(format));
        std::vector<float> block(size_t(kBlockFrames) * 2);
        std::vector<char> bytes(size_t(converter.maxBytes(kBlockFrames)));
        std::vector<float> out;
        for (int b = 0; b < 100; ++b) {
            for (int i = 0; i < kBlockFrames; ++i) {
                const float v =
                    float(0.5 * std::sin(2 * M_PI * 1000 * (b * kBlockFrames + i) / kEngineRate));
                block[size_t(2 * i)] = block[size_t(2 * i + 1)] = v;
            }
            const int n = converter.convert(block.data(), kBlockFrames, bytes.data());
            QVERIFY(n <= int(bytes.size()));
            for (int i = 0; i < n / 2; ++i) {
                qint16 s;
                std::memcpy(&s, bytes.data() + 2 * i, 2);
                out.push_back(float(s) / 32767.0f);
            }
        }
        // One second in, one second out, less the filter's fraction of a millisecond.
        QVERIFY2(out.size() <= 44100 && out.size() > 44050,
                 qPrintable(QString::number(out.size())));
        const Tone tone = measure(out, 44100, 4410);
        QVERIFY2(std::abs(tone.levelDb - -6.0) < 0.1, qPrintable(QString::number(tone.levelDb)));
        QVERIFY2(std::abs(tone.hz - 1000) < 0.5, qPrintable(QString::number(tone.hz)));
    }

    // A remote stream at 44.1 kHz mono, pushed and played 10 ms at a time, is heard in both
    // ears at its gain, in tune.
    void streamPlaysAtItsGain()
    {
        PlaybackMixer mixer;
        PlaybackStreams streams;
        const int slot = mixer.attach("ana");
        mixer.setGain("ana", 0.5);
        streams.open(slot);
        std::vector<qint16> piece(441);
        std::vector<float> left;
        for (int b = 0; b < 100; ++b) {
            for (int i = 0; i < 441; ++i)
                piece[size_t(i)] =
                    qint16(std::lround(16384 * std::sin(2 * M_PI * 500 * (b * 441 + i) / 44100.0)));
            streams.push(slot, piece.data(), 441, 1, 44100);
            const std::vector<float> block = renderLeft(streams, mixer);
            left.insert(left.end(), block.begin(), block.end());
        }
        const Tone tone = measure(left, kEngineRate, kEngineRate / 10);
        QVERIFY2(std::abs(tone.levelDb - (-6.0 - 6.02)) < 0.1,
                 qPrintable(QString::number(tone.levelDb)));
        QVERIFY2(std::abs(tone.hz - 500) < 0.5, qPrintable(QString::number(tone.hz)));

        // Pushes in a format nothing can play are ignored, not played as noise.
        streams.push(slot, piece.data(), 441, 0, 44100);
        streams.push(slot, piece.data(), 441, 1, 1000000);
        streams.push(PlaybackMixer::kSlots, piece.data(), 441, 1, 44100);
    }

    // A stream sounds once 20 ms are queued; when it runs dry the block ends in silence and it
    // waits for 20 ms again; one that ran ahead plays its newest 40 ms, not 200 ms-old audio;
    // one that keeps more queued than its producer needs is brought back after a second.
    void streamTiming()
    {
        PlaybackMixer mixer;
        PlaybackStreams streams;
        const int slot = mixer.attach("bia");
        streams.open(slot);
        // Each frame says where it is in the stream.
        int next = 0;
        const auto push = [&](int frames) {
            std::vector<qint16> samples(static_cast<size_t>(frames));
            for (qint16 &sample : samples)
                sample = qint16(next++ % 30000);
            streams.push(slot, samples.data(), frames, 1, kEngineRate);
        };
        const auto at = [](float sample) { return int(std::lround(sample * 32768)); };

        push(kBlockFrames);
        QVERIFY(silent(renderLeft(streams, mixer)));
        push(kBlockFrames);
        QCOMPARE(at(renderLeft(streams, mixer)[0]), 0);
        QCOMPARE(at(renderLeft(streams, mixer)[0]), kBlockFrames);
        push(100); // runs dry 100 frames into the block
        std::vector<float> block = renderLeft(streams, mixer);
        QCOMPARE(at(block[99]), 2 * kBlockFrames + 99);
        QVERIFY(silent({block.begin() + 100, block.end()}));
        push(kBlockFrames);
        QVERIFY(silent(renderLeft(streams, mixer)));

        push(PlaybackStreams::kQueueFrames + kEngineRate / 10); // 300 ms with nobody reading
        QCOMPARE(at(renderLeft(streams, mixer)[0]), (next - PlaybackStreams::kKeptFrames) % 30000);

        // Reopened, the slot starts empty.
        streams.close(slot);
        QVERIFY(silent(renderLeft(streams, mixer)));
        streams.open(slot);
        QVERIFY(silent(renderLeft(streams, mixer)));

        // Pushed and played in step, a stream that queued 30 ms keeps only one block and the
        // margin after a second.
        for (int b = 0; b < 3; ++b)
            push(kBlockFrames);
        for (int b = 0; b < PlaybackStreams::kWatchedBlocks + 10; ++b) {
            push(kBlockFrames);
            const int lag = (next - at(renderLeft(streams, mixer)[0]) + 30000) % 30000;
            QCOMPARE(lag, b < PlaybackStreams::kWatchedBlocks - 1
                              ? 4 * kBlockFrames
                              : kBlockFrames + PlaybackStreams::kSpareFrames);
        }
    }

    // Without such devices the engine says so in Portuguese and stays as it was; with streams,
    // a capture and a producer thread running, it goes away cleanly.
    void missingDevicesFailCleanly()
    {
        auto engine = std::make_unique<AudioEngine>();
        QSignalSpy lost(engine.get(), &AudioEngine::deviceLost);

        const auto capture = engine->startCapture("microfone-inexistente", [](float *, int) {});
        QVERIFY(capture);
        QCOMPARE(capture->message, QStringLiteral("O microfone escolhido não está conectado."));
        QVERIFY(!engine->capturing());

        // The shared sound's capture is apart from the microphone's and has no default.
        QSignalSpy shareLost(engine.get(), &AudioEngine::shareCaptureLost);
        const bool microphone = !engine->startCapture({}, [](float *, int) {});
        for (const QString &input : {QStringLiteral("monitor-inexistente"), QString()}) {
            const auto share = engine->startShareCapture(input, [](float *, int) {});
            QVERIFY(share);
            QCOMPARE(share->name, QStringLiteral("NotFoundError"));
            QCOMPARE(share->message,
                     QStringLiteral("A entrada de som do sistema não está disponível."));
            QVERIFY(!engine->sharingCapture());
            QCOMPARE(engine->capturing(), microphone);
        }
        engine->stopShareCapture();
        QCOMPARE(engine->capturing(), microphone);
        engine->stopCapture();
        QCoreApplication::processEvents();
        QVERIFY(shareLost.isEmpty());

        const auto output = engine->setOutputDevice("saida-inexistente");
        QVERIFY(output);
        QCOMPARE(output->message, QStringLiteral("A saída de áudio escolhida não está conectada."));
        QCOMPARE(engine->outputDevice(), QString());
        QVERIFY(!engine->setOutputDevice("default"));

        const int a = engine->openStream("ana");
        const int b = engine->openStream("bia");
        QVERIFY(a >= 0 && b >= 0 && a != b);
        QCOMPARE(engine->openStream("ana"), a);
        engine->setStreamGain(a, 2.5);
        engine->setDeafened(true);
        engine->setPlaybackTap([](const float *, int) {});
        if (QMediaDevices::audioOutputs().isEmpty()) {
            // Told once, not once per stream.
            QCoreApplication::processEvents();
            QCOMPARE(lost.size(), 1);
            QCOMPARE(lost[0][0].toBool(), false);
            QCOMPARE(lost[0][1].toString(), QStringLiteral("Nenhuma saída de áudio encontrada."));
        }
        if (QMediaDevices::audioInputs().isEmpty()) {
            const auto none = engine->startCapture({}, [](float *, int) {});
            QVERIFY(none);
            QCOMPARE(none->message, QStringLiteral("Nenhum microfone encontrado."));
        } else {
            engine->startCapture({}, [](float *, int) {});
        }

        std::atomic<bool> stop{false};
        std::thread producer([&] {
            std::vector<qint16> frames(960, 1000);
            while (!stop.load())
                engine->pushStream(b, frames.data(), 480, 2, kEngineRate);
        });
        QTest::qWait(20);
        engine->closeStream(a);
        stop.store(true);
        producer.join();
        engine.reset();
    }
};

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "tst_audio_engine.moc"
