// LiveKit's client core as the calls will use it: it loads into this program, and it makes a
// microphone source and an audio track over it.
#include "LiveKitCore.h"
#include "ffi.pb.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestLiveKitCore : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryIsReported()
    {
        LiveKitCore core;
        QVERIFY(!core.load(QStringLiteral("/nonexistent/liblivekit_ffi.so")));
        QVERIFY(!core.errorString().isEmpty());
        livekit::proto::FfiRequest request;
        request.mutable_new_audio_source()->set_type(livekit::proto::AUDIO_SOURCE_NATIVE);
        QVERIFY(!core.request(request));
    }

    void sourceAndTrack()
    {
        LiveKitCore core;
        QVERIFY2(core.load(), qPrintable(core.errorString()));

        livekit::proto::FfiRequest source;
        auto *audio = source.mutable_new_audio_source();
        audio->set_type(livekit::proto::AUDIO_SOURCE_NATIVE);
        audio->set_sample_rate(48000);
        audio->set_num_channels(1);
        audio->set_queue_size_ms(100);
        const auto made = core.request(source);
        QVERIFY2(made && made->has_new_audio_source(), qPrintable(core.errorString()));
        const quint64 sourceHandle = made->new_audio_source().source().handle().id();
        QVERIFY(sourceHandle != 0);

        livekit::proto::FfiRequest track;
        track.mutable_create_audio_track()->set_name("microfone");
        track.mutable_create_audio_track()->set_source_handle(sourceHandle);
        const auto created = core.request(track);
        QVERIFY(created && created->has_create_audio_track());
        const auto &info = created->create_audio_track().track().info();
        QCOMPARE(QString::fromStdString(info.name()), QString("microfone"));
        QCOMPARE(info.kind(), livekit::proto::KIND_AUDIO);

        core.dropHandle(created->create_audio_track().track().handle().id());
        core.dropHandle(sourceHandle);
    }

    // A media server address where nothing listens: the join ends in an error, well within the
    // time a join may take.
    void joinToAClosedPortFails()
    {
        LiveKitCore core;
        QVERIFY2(core.load(), qPrintable(core.errorString()));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        std::optional<livekit::proto::ConnectCallback> answer;
        connect(&core, &LiveKitCore::event, this, [&](const livekit::proto::FfiEvent &event) {
            if (event.has_connect())
                answer = event.connect();
        });
        livekit::proto::FfiRequest join;
        join.mutable_connect()->set_url("ws://127.0.0.1:" + std::to_string(port));
        join.mutable_connect()->set_token("token");
        join.mutable_connect()->mutable_options()->set_auto_subscribe(true);
        QElapsedTimer clock;
        clock.start();
        const auto asked = core.request(join);
        QVERIFY(asked && asked->has_connect());
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 25000);
        QCOMPARE(answer->async_id(), asked->connect().async_id());
        QVERIFY(answer->has_error());
        QVERIFY(!answer->has_result());
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestLiveKitCore)
#include "tst_livekit_core.moc"
