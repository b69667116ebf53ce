// The screen-share options: what is kept of a stored or given record, and what each choice asks
// of the capture and of the publishing side.
#include "platform/KeyValueStorage.h"
#include "voice/ScreenShareOptions.h"

#include <QJsonDocument>
#include <QTest>

// Checks the share options from two sides. The stored rows put raw text into an in-memory storage,
// load it, write the result back and load it again. The parameters rows and soundAndSurface leave
// storage out and turn options straight into capture and publish settings. Each test builds its
// own storage and options, so no test depends on what another left behind.
class TestShareOptions : public QObject
{
    Q_OBJECT

private slots:
    void stored_data()
    {
        QTest::addColumn<QString>("text"); // empty: nothing stored
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("surface");
        QTest::newRow("nothing stored") << QString() << 720 << 30 << false << "window";
        QTest::newRow("does not parse") << "{resolution:" << 720 << 30 << false << "window";
        QTest::newRow("not an object") << "[1080, 60]" << 720 << 30 << false << "window";
        QTest::newRow("unknown values")
            << R"({"resolution":1440,"fps":24,"audio":"yes","surface":"tab"})" << 720 << 30
            << false << "window";
        // No value is converted: "1080" as text is not the number 1080, 1 is not true, and
        // "Monitor" differs from "monitor" by case, so all four fields fall back.
        QTest::newRow("numbers as text")
            << R"({"resolution":"1080","fps":"60","audio":1,"surface":"Monitor"})" << 720 << 30
            << false << "window";
        QTest::newRow("every choice made")
            << R"({"resolution":1080,"fps":60,"audio":true,"surface":"browser"})" << 1080 << 60
            << true << "browser";
        // Fields are judged one by one: the surface is kept while the three missing fields take
        // their defaults.
        QTest::newRow("monitor") << R"({"surface":"monitor"})" << 720 << 30 << false << "monitor";
    }

    void stored()
    {
        QFETCH(QString, text);
        MemoryKeyValueStorage storage;
        // Tests for null, not for empty: a row with QString() leaves the key unset, while a row
        // with "" would store an empty text.
        if (!text.isNull())
            storage.setValue(kScreenShareKey, text);
        const ScreenShareOptions options = loadShareOptions(storage);
        QTEST(options.resolution, "resolution");
        QTEST(options.fps, "fps");
        QTEST(options.audio, "audio");
        QTEST(options.surface, "surface");

        // What is written back is the normalised record, and it loads as itself.
        const ScreenShareOptions written = storeShareOptions(storage, options.toJson());
        QCOMPARE(written, options);
        QCOMPARE(loadShareOptions(storage), options);
        // QJsonObject::keys() returns sorted names, so the expected list is alphabetical, and an
        // extra key would fail it as well as a missing one. Dereferencing the stored value relies
        // on storeShareOptions having written the key, even in the row that began with nothing
        // stored.
        QCOMPARE(QJsonDocument::fromJson(storage.value(kScreenShareKey)->toUtf8()).object().keys(),
                 (QStringList{"audio", "fps", "resolution", "surface"}));
    }

    void parameters_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("width");
        // Test data is checked by exact type, so the rows must spell out qint64(...); a plain int
        // would not match this column.
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<QString>("hint");
        // Width follows from height at 16:9, as in 720 * 16 / 9 = 1280. The hint depends on the
        // frame rate alone: 30 gives "detail" and 60 gives "motion" at either height.
        QTest::newRow("720p 30") << 720 << 30 << 1280 << qint64(2500000) << "detail";
        QTest::newRow("720p 60") << 720 << 60 << 1280 << qint64(4000000) << "motion";
        QTest::newRow("1080p 30") << 1080 << 30 << 1920 << qint64(5000000) << "detail";
        QTest::newRow("1080p 60") << 1080 << 60 << 1920 << qint64(8000000) << "motion";
    }

    void parameters()
    {
        QFETCH(int, resolution);
        QFETCH(int, fps);
        ScreenShareOptions options;
        options.resolution = resolution;
        options.fps = fps;
        const ScreenShareParameters p = screenShareParameters(options);
        QTEST(p.capture.width, "width");
        QCOMPARE(p.capture.height, resolution);
        QCOMPARE(p.capture.frameRate, fps);
        QCOMPARE(p.publish.maxFramerate, fps);
        QTEST(p.publish.maxBitrate, "bitrate");
        QTEST(p.capture.contentHint, "hint");
        // From here on the expected values are the same for each row. System audio is excluded
        // because audio is left at its default, off.
        QCOMPARE(p.publish.videoCodec, QString("vp8"));
        QVERIFY(p.publish.simulcast);
        QCOMPARE(p.capture.selfBrowserSurface, QString("exclude"));
        QCOMPARE(p.capture.surfaceSwitching, QString("include"));
        QCOMPARE(p.capture.systemAudio, QString("exclude"));
    }

    void soundAndSurface()
    {
        ScreenShareOptions options;
        options.audio = true;
        options.surface = QStringLiteral("monitor");
        const ScreenShareParameters p = screenShareParameters(options);
        QVERIFY(p.capture.audio);
        QCOMPARE(p.capture.systemAudio, QString("include"));
        QCOMPARE(p.capture.displaySurface, QString("monitor"));
        // Given options are normalised before use.
        options.resolution = 1440;
        options.surface = QStringLiteral("tab");
        QCOMPARE(screenShareParameters(options).capture.height, 720);
        QCOMPARE(screenShareParameters(options).capture.displaySurface, QString("window"));
    }
};

// No application object is created, which is enough here because nothing needs an event loop or a
// window.
QTEST_APPLESS_MAIN(TestShareOptions)
#include "tst_share_options.moc"
