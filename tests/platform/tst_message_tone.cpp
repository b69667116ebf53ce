// The message tone as synthesised: its glide, its envelope, its length and its volume.
#include "platform/MessageTone.h"

#include <QTest>
#include <cmath>

// Probes the tone's gain and frequency as pure functions of time, then checks the samples render()
// builds for one volume and for silence. Times are in seconds and volumes in percent.
class TestMessageTone : public QObject
{
    Q_OBJECT

private slots:
    void envelope_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("gain");
        // The gain climbs linearly for 15 ms to 0.08 times the volume: at 65 that is 0.052, and
        // 0.026 after 7.5 ms.
        QTest::newRow("start") << 0.0 << 65 << 0.0;
        QTest::newRow("half way up") << 0.0075 << 65 << 0.026;
        QTest::newRow("peak at 65") << 0.015 << 65 << 0.052;
        QTest::newRow("peak at 100") << 0.015 << 100 << 0.08;
        QTest::newRow("floor") << 0.16 << 65 << 0.0001;
        QTest::newRow("stopped") << 0.17 << 65 << 0.0;
        QTest::newRow("silent") << 0.015 << 0 << 0.0;
        // A volume over 100 counts as 100, so 180 peaks at 0.08 and not at 0.144.
        QTest::newRow("volume above 100") << 0.015 << 180 << 0.08;
    }
    void envelope()
    {
        QFETCH(double, t);
        QFETCH(int, volume);
        QFETCH(double, gain);
        QVERIFY2(std::abs(MessageTone::gainAt(t, volume) - gain) < 1e-6,
                 qPrintable(QString::number(MessageTone::gainAt(t, volume))));
    }

    void glideAndFall()
    {
        QCOMPARE(MessageTone::frequencyAt(0), 620.0);
        // The glide is exponential too, so its middle is the geometric mean, about 713 Hz, where a
        // linear glide would give 720.
        QVERIFY(std::abs(MessageTone::frequencyAt(0.04) - std::sqrt(620.0 * 820.0)) < 1e-6);
        QCOMPARE(MessageTone::frequencyAt(0.08), 820.0);
        QCOMPARE(MessageTone::frequencyAt(0.12), 820.0);
        // The fall is exponential: halfway in time is the geometric mean of peak and floor.
        const double mid = (0.015 + 0.16) / 2;
        QVERIFY(std::abs(MessageTone::gainAt(mid, 100) - std::sqrt(0.08 * 0.0001)) < 1e-9);
    }

    void rendered()
    {
        const QByteArray loud = MessageTone::render(65);
        // One float per sample at 48 kHz: 0.17 s makes 8160 samples, or 32640 bytes.
        QCOMPARE(loud.size(), qsizetype(0.17 * 48000) * qsizetype(sizeof(float)));
        const auto *s = reinterpret_cast<const float *>(loud.constData());
        float peak = 0;
        for (qsizetype i = 0; i < loud.size() / qsizetype(sizeof(float)); ++i)
            peak = std::max(peak, std::abs(s[i]));
        // A crest of the wave need not fall exactly on the envelope's peak of 0.052, hence the
        // lower bound; the upper one leaves room for float rounding.
        QVERIFY(peak > 0.045f && peak <= 0.0521f);

        const QByteArray silent = MessageTone::render(0);
        const auto *z = reinterpret_cast<const float *>(silent.constData());
        for (qsizetype i = 0; i < silent.size() / qsizetype(sizeof(float)); ++i)
            QCOMPARE(z[i], 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestMessageTone)
#include "tst_message_tone.moc"
