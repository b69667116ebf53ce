// Two people in one voice room, end to end: veskar-server hands out the tokens, LiveKit's client
// core talks to the test media server over real WebRTC, and what one person's microphone and
// screen send is measured where the other hears and sees it.
#include "call/CallFixture.h"

#include "LiveKitCore.h"
#include "LiveKitRoom.h"
#include "VideoFrames.h"
#include "api/ApiClient.h"
#include "components/ScreenShareViewController.h"
#include "components/VoiceRoomController.h"
#include "voice/VoiceStore.h"

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTest>
#include <QTimer>

namespace {
constexpr double kToneAmplitude = 0.1;  // -20 dB of full scale at its peaks
constexpr double kToneLevelDb = -23.01; // its RMS level
constexpr double kSilenceDb = -60;

QJsonObject memberOf(const VoiceStore &voice, const QString &id)
{
    for (const QJsonValue &member : voice.members())
        if (member[QStringLiteral("id")] == id)
            return member.toObject();
    return {};
}

// veskar-server's view of who is in a call, from the media server's webhooks: person id to
// the record.
QHash<QString, QJsonObject> presence(Caller &caller)
{
    QHash<QString, QJsonObject> members;
    const ApiResult result = QCoro::waitFor(caller.client.services->api().getVoicePresence());
    for (const QJsonValue &member : result.body.value(QStringLiteral("members")).toArray())
        members.insert(member[QStringLiteral("userId")].toString(), member.toObject());
    return members;
}

// Waits `ms` with the event loop running.
void settle(int ms)
{
    QTest::qWait(ms);
}
} // namespace

class TestVoiceEndToEnd : public QObject
{
    Q_OBJECT

    CallFixture fixture;
    std::unique_ptr<Caller> ana; // speaks and shares
    std::unique_ptr<Caller> bia; // listens and watches
    QJsonObject channel;

    void join(Caller &caller)
    {
        caller.voice().join(channel, caller.client.user);
        QTRY_COMPARE_WITH_TIMEOUT(caller.voice().status(), QString("connected"), 15000);
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!callsPossible(&why))
            QSKIP(qPrintable(why));
        QVERIFY2(fixture.start(), qPrintable(fixture.errorString()));
        ana = fixture.signIn(QStringLiteral("admin@veskar.local"));
        bia = fixture.signIn(QStringLiteral("bia@veskar.local"));
        QVERIFY(!ana->id().isEmpty() && !bia->id().isEmpty());
        channel = fixture.voiceChannel(*ana);
        QVERIFY(!channel.isEmpty());
    }

    // The tone reaches the other side's mixer at the level it was made, follows the
    // per-person volume, and stops while deafened.
    void toneArrivesAtItsLevel()
    {
        ana->microphone.playTone(1000, kToneAmplitude);
        join(*ana);
        QElapsedTimer sinceJoin;
        sinceJoin.start();
        bia->voice().join(channel, bia->client.user);
        QTRY_VERIFY_WITH_TIMEOUT(bia->output.levelDb(5) > kToneLevelDb - 6, 2000);
        qInfo("tone heard %lld ms after joining", qint64(sinceJoin.elapsed()));
        QCOMPARE(bia->voice().status(), QString("connected"));
        settle(1000);
        const double level = bia->output.levelDb(50);
        qInfo("received at %.2f dBFS (sent at %.2f)", level, kToneLevelDb);
        QVERIFY2(std::abs(level - kToneLevelDb) < 1.5, qPrintable(QString::number(level)));

        // Both see each other, and the speaker speaks; veskar-server knows both are in.
        QTRY_VERIFY(!memberOf(bia->voice(), ana->id()).isEmpty());
        QTRY_VERIFY(!memberOf(ana->voice(), bia->id()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            memberOf(bia->voice(), ana->id())[QStringLiteral("speaking")].toBool(), 10000);
        QTRY_COMPARE(presence(*bia).size(), 2);
        QCOMPARE(presence(*bia).value(ana->id())[QStringLiteral("channelId")], channel["id"]);
        QCOMPARE(presence(*bia).value(ana->id())[QStringLiteral("muted")], false);

        // 200 % for this person: 6 dB louder.
        bia->changePreferences([this](Preferences &p) { p = p.withUserVolume(ana->id(), 200); });
        bia->voice().applyAudioSettings();
        settle(600);
        const double louder = bia->output.levelDb(50);
        QVERIFY2(std::abs(louder - level - 6.02) < 0.5,
                 qPrintable(QString::number(louder - level)));

        bia->voice().toggleDeafen();
        QVERIFY(bia->voice().deafened());
        QTRY_VERIFY_WITH_TIMEOUT(bia->output.levelDb(10) < kSilenceDb, 1000);
        bia->voice().toggleDeafen();
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(bia->output.levelDb(10) - louder) < 1, 1000);

        bia->changePreferences([this](Preferences &p) { p = p.withUserVolume(ana->id(), 100); });
        bia->voice().applyAudioSettings();
    }

    // Muting shows on the other side and the tone stops; unmuting brings both back.
    void muteSilencesTheTone()
    {
        QVERIFY(memberOf(bia->voice(), ana->id())[QStringLiteral("microphoneEnabled")].toBool());
        ana->voice().toggleMute();
        QTRY_VERIFY(ana->voice().muted());
        QTRY_VERIFY_WITH_TIMEOUT(
            !memberOf(bia->voice(), ana->id())[QStringLiteral("microphoneEnabled")].toBool(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(bia->output.levelDb(10) < kSilenceDb, 2000);
        settle(500);
        QVERIFY(bia->output.levelDb(50) < kSilenceDb);
        QTRY_COMPARE(presence(*bia).value(ana->id())[QStringLiteral("muted")], true);

        ana->voice().toggleMute();
        QTRY_VERIFY(!ana->voice().muted());
        QTRY_VERIFY_WITH_TIMEOUT(
            memberOf(bia->voice(), ana->id())[QStringLiteral("microphoneEnabled")].toBool(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(bia->output.levelDb(10) - kToneLevelDb) < 1.5, 3000);
    }

    // A moving picture shared at 720p and 30 frames a second arrives at that size and rate.
    void screenShareArrivesAtItsSizeAndRate()
    {
        ana->voice().toggleShare();
        QTRY_VERIFY_WITH_TIMEOUT(ana->screen.running.has_value(), 5000);
        QCOMPARE(ana->screen.box, QSize(1280, 720));
        QCOMPARE(ana->screen.fps, 30);

        QImage picture(1280, 720, QImage::Format_RGBA8888);
        int frame = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        connect(&pace, &QTimer::timeout, this, [&] {
            picture.fill(QColor(20, 30, 60));
            QPainter painter(&picture);
            painter.fillRect((frame * 16) % 1280, 200, 160, 320, QColor(240, 200, 40));
            painter.drawText(40, 60, QString::number(frame));
            painter.end();
            ++frame;
            ana->screen.pushFrame(picture);
        });
        pace.start(1000 / 30);

        QTRY_VERIFY_WITH_TIMEOUT(ana->voice().sharing(), 5000);
        QTRY_COMPARE(presence(*bia).value(ana->id())[QStringLiteral("sharing")], true);
        QTRY_VERIFY_WITH_TIMEOUT(
            !bia->voice().screenShares().isEmpty() &&
                bia->voice().screenShares()[0][QStringLiteral("subscribed")].toBool(),
            10000);
        // Bia sees it as the call view shows it: the share listed, with its track, in a viewer.
        VoiceRoomController biaView;
        biaView.setServices(bia->client.services.get());
        QTRY_COMPARE(biaView.screens()->count(), 1);
        ScreenShareViewController viewer;
        viewer.setVoice(&bia->voice());
        viewer.setFeed(biaView.screens()->get(0).toVariantMap());
        viewer.componentComplete();
        QVERIFY(viewer.hasTrack());
        QVERIFY(!viewer.failed());
        QCOMPARE(viewer.title(), QStringLiteral("Tela de ") + biaView.tiles()->get(1)["name"].toString());

        struct Counted
        {
            int frames = 0;
            QSize size;
            QElapsedTimer since;
        } full, all;
        connect(viewer.sink(), &VideoSink::frameArrived, &viewer, [&] {
            const QSize size = viewer.sink()->frameSize();
            if (!size.isValid())
                return;
            all.size = size;
            ++all.frames;
            // Counted from the first frame at full size: the sender starts lower while
            // its bandwidth estimate grows.
            if (size != QSize(1280, 720))
                return;
            if (!full.since.isValid())
                full.since.start();
            ++full.frames;
            full.size = size;
        });
        QTRY_VERIFY_WITH_TIMEOUT(full.since.isValid(), 15000);
        QVERIFY(viewer.playing());
        QCOMPARE(viewer.badge(), "AO VIVO");
        QCOMPARE(viewer.sizeText(), "1280 × 720");
        // What arrives is the picture sent: the moving bar's colour is in it.
        const QImage shown = viewer.sink()->frames()->latest();
        bool barSeen = false;
        for (int x = 0; x < shown.width() && !barSeen; x += 8) {
            const QColor c = shown.pixelColor(x, 360);
            barSeen = c.red() > 180 && c.green() > 150 && c.blue() < 110;
        }
        QVERIFY(barSeen);
        settle(5000);
        // Each frame is noted when the interface thread takes it; this one has nothing else to do.
        const double seconds = full.since.elapsed() / 1000.0;
        const double rate = (full.frames - 1) / seconds;
        qInfo("%d frames of %dx%d in %.2f s: %.1f per second (%d frames in all)", full.frames,
              full.size.width(), full.size.height(), seconds, rate, all.frames);
        QCOMPARE(full.size, QSize(1280, 720));
        QVERIFY2(std::abs(rate - 30) <= 6, qPrintable(QString::number(rate)));

        // Both see each other's tiles.
        VoiceRoomController anaView;
        anaView.setServices(ana->client.services.get());
        QCOMPARE(anaView.tiles()->count(), 2);
        QCOMPARE(biaView.tiles()->count(), 2);
        QCOMPARE(anaView.tiles()->get(1)["id"].toString(), bia->id());
        QCOMPARE(biaView.tiles()->get(1)["id"].toString(), ana->id());
        // Ana's tone still plays: she is the one speaking.
        QTRY_COMPARE(biaView.tiles()->get(1)["status"].toString(), "Falando agora");

        ana->voice().toggleShare();
        QTRY_VERIFY_WITH_TIMEOUT(!ana->voice().sharing(), 5000);
        pace.stop();
        QTRY_VERIFY_WITH_TIMEOUT(bia->voice().screenShares().isEmpty(), 5000);
        // Gone from bia's screen: the view drops the viewer; nothing of the picture is kept.
        QTRY_COMPARE(biaView.screens()->count(), 0);
        QVERIFY(viewer.sink()->frames()->latest().isNull());
    }

    // The server cuts one person's connection: they reconnect on their own, and the other side
    // has them back.
    void droppedConnectionReconnects()
    {
        QStringList statuses;
        QObject watching; // as long as this function runs
        connect(&ana->voice(), &VoiceStore::changed, &watching, [&] {
            if (statuses.isEmpty() || statuses.last() != ana->voice().status())
                statuses << ana->voice().status();
        });
        QVERIFY(fixture.media().drop(ana->id()));
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains("reconnecting"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ana->voice().status(), QString("connected"), 20000);
        qInfo() << "statuses:" << statuses;
        QTRY_VERIFY_WITH_TIMEOUT(!memberOf(bia->voice(), ana->id()).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(bia->output.levelDb(10) - kToneLevelDb) < 1.5, 10000);
    }

    // The same person joining from a second client ends the first client's call.
    void sameIdentityTwiceEndsTheFirst()
    {
        std::unique_ptr<Caller> again = fixture.signIn(QStringLiteral("admin@veskar.local"));
        join(*again);
        QTRY_COMPARE_WITH_TIMEOUT(ana->voice().status(), QString("error"), 10000);
        QCOMPARE(ana->voice().error(),
                 QString("Esta conta entrou na voz em outra janela. Use contas diferentes para "
                         "testar duas pessoas."));
        QCOMPARE(again->voice().status(), QString("connected"));
        again->voice().leave();
        QTRY_VERIFY_WITH_TIMEOUT(memberOf(bia->voice(), ana->id()).isEmpty(), 10000);
        QTRY_VERIFY(!presence(*bia).contains(ana->id()));
    }

    void cleanupTestCase()
    {
        bia.reset();
        ana.reset();
    }
};

QTEST_MAIN(TestVoiceEndToEnd)
#include "tst_voice_e2e.moc"
