// A join as the program makes it: the token from veskar-server, then LiveKit's client core
// connecting to the media address the server hands out. No media server runs here, so the
// join must end in the connection failure, well within its limit, with everything released.
#include "LiveKitMediaClient.h"
#include "ServerProcess.h"
#include "SignedInClient.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "voice/AudioEngine.h"
#include "voice/VoiceStore.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestVoiceJoin : public QObject
{
    Q_OBJECT

    ServerProcess server;
    QTcpServer closed; // a port that nobody listens on once this is closed
    // Kept separately because QTcpServer reports port 0 once it is closed.
    quint16 mediaPort = 0;

    // Returns the first channel of type "voice", or an empty object when the reply lists none.
    static QJsonObject voiceChannel(Services &services)
    {
        const ApiResult channels = QCoro::waitFor(services.api().getChannels());
        for (const QJsonValue &c : channels.body.value("channels").toArray())
            if (c["type"] == "voice")
                return c.toObject();
        return {};
    }

private slots:
    void initTestCase()
    {
        // With no port given, the system picks a free one. Closing it again leaves an address
        // where a connection finds no listener.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        mediaPort = closed.serverPort();
        closed.close();
        qputenv("VESKAR_LIVEKIT_SECRET", "a-secret-long-enough-for-signing-tokens-here");
        const bool started = server.start(
            {"--demo", "--livekit-url", QString("ws://127.0.0.1:%1").arg(mediaPort),
             "--livekit-key", "devkey"});
        // Cleared before the result is checked, because QVERIFY2 returns on failure and would
        // leave the variable set for the rest of the run.
        qunsetenv("VESKAR_LIVEKIT_SECRET");
        QVERIFY2(started, qPrintable(server.errorString()));
    }

    void joinToAnAbsentMediaServerFails()
    {
        // The order of these locals matters: they are destroyed in reverse, so the client goes
        // first, then the media client it was given, then the audio engine that one points to.
        voice::AudioEngine audio;
        LiveKitMediaClient media(&audio, nullptr);
        SignedInClient ana;
        signInTo(ana, server, "admin@veskar.local", server.demoPasswords().value("admin@veskar.local"));
        QVERIFY(!ana.id().isEmpty());
        ana.services->setMediaClient(&media);
        VoiceStore &voice = ana.services->voice();

        const QJsonObject channel = voiceChannel(*ana.services);
        QVERIFY(!channel.isEmpty());
        QElapsedTimer clock;
        clock.start();
        voice.join(channel, ana.user);
        // Checked without running the event loop, so join() itself must set this status before it
        // returns.
        QCOMPARE(voice.status(), QString("connecting"));
        // Waits longer than the limit checked next: a failure after 22 seconds still gets past
        // this line and is then reported with its measured time.
        QTRY_COMPARE_WITH_TIMEOUT(voice.status(), QString("error"), 25000);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(voice.errorKind(), QString("connection"));
        QVERIFY2(voice.error().startsWith("Não foi possível entrar na voz: "),
                 qPrintable(voice.error()));
        // A failed call still remembers its channel, although the room is gone and capture is off.
        // Only the logout below clears it.
        QCOMPARE(voice.channelId(), channel["id"].toString());
        QVERIFY(voice.room() == nullptr);
        QVERIFY(!audio.capturing());

        // Signing out ends the call, from any state.
        ana.services->session().logout();
        QTRY_COMPARE(voice.status(), QString("idle"));
        QVERIFY(voice.channelId().isEmpty());
    }

    void programWithoutTheLibraryStillSignsInAndFailsOnlyTheCall()
    {
        voice::AudioEngine audio;
        // The path points to no library, so the media client cannot load one. Signing in must work
        // regardless, and the join must end in the same error kind and message prefix as an
        // unreachable server.
        LiveKitMediaClient media(&audio, nullptr, "/nonexistent/liblivekit_ffi.so");
        SignedInClient bia;
        signInTo(bia, server, "bia@veskar.local", server.demoPasswords().value("bia@veskar.local"));
        QVERIFY(!bia.id().isEmpty());
        bia.services->setMediaClient(&media);
        bia.services->voice().join(voiceChannel(*bia.services), bia.user);
        QTRY_COMPARE(bia.services->voice().status(), QString("error"));
        QCOMPARE(bia.services->voice().errorKind(), QString("connection"));
        QVERIFY(bia.services->voice().error().startsWith("Não foi possível entrar na voz: "));
    }
};

QTEST_MAIN(TestVoiceJoin)
#include "tst_voice_join.moc"
