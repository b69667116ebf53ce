// LiveKit's client core as the calls will use it: it loads into this program, and it makes a
// microphone source and an audio track over it. The media client over it loads once, and its
// rooms' joins to what is no media server fail cleanly.
#include "LiveKitCore.h"
#include "LiveKitMediaClient.h"
#include "ffi.pb.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Answers every connection with the same bytes once it has read a request head, then closes.
class FixedAnswerServer : public QTcpServer
{
public:
    // Nothing is bound at construction. The test calls listen itself, and a server that was never
    // told to listen takes no connections.
    explicit FixedAnswerServer(QByteArray answer) : m_answer(std::move(answer))
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // drained until it gives null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request head can arrive in several reads, so the bytes are gathered until
                    // the blank line that ends it turns up.
                    m_head += socket->readAll();
                    if (!m_head.contains("\r\n\r\n"))
                        return;
                    m_head.clear();
                    socket->write(m_answer);
                    // The socket closes after its pending bytes are written, so the whole answer
                    // still goes out.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray m_answer;
    QByteArray m_head;
};

// Listening without a port number lets the system pick a free one, and the probe's destructor
// frees it on return. A join to that port should then be refused at once.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when the probe goes
}

} // namespace

// Each test builds its own core or client, so no state passes from one to the next. Those that
// call load without a path need the real library to be found.
class TestLiveKitCore : public QObject
{
    Q_OBJECT

private slots:
    // A failed load must leave a core that can still be asked: the request comes back empty.
    void missingLibraryIsReported()
    {
        LiveKitCore core;
        QVERIFY(!core.load(QStringLiteral("/nonexistent/liblivekit_ffi.so")));
        QVERIFY(!core.errorString().isEmpty());
        livekit::proto::FfiRequest request;
        request.mutable_new_audio_source()->set_type(livekit::proto::AUDIO_SOURCE_NATIVE);
        QVERIFY(!core.request(request));
    }

    // Source first, then track, because the track request names its source by handle.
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

        // What the answers handed out is given back by hand, the track before the source it was
        // made over.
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
        // Closed before the join, so the port number is a valid one with nobody behind it.
        probe.close();

        std::optional<livekit::proto::ConnectCallback> answer;
        // Connected before the request is made, so that the answer's event cannot slip past.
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
        // The request returns at once with an id; the outcome comes later in an event that carries
        // the same id.
        QCOMPARE(answer->async_id(), asked->connect().async_id());
        QVERIFY(answer->has_error());
        QVERIFY(!answer->has_result());
        // The wait above allows 25 seconds and this check 20, so a join that ends after 22 fails
        // here with its measured time instead of as a bare timeout.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    // load gives an empty optional on success and an error otherwise, hence the negations below. A
    // second call must repeat the first outcome, failed or not.
    void mediaClientLoadsOnce()
    {
        {
            LiveKitMediaClient missing(nullptr, nullptr, QStringLiteral("/nonexistent/lib.so"));
            const auto failure = missing.load();
            QVERIFY(failure);
            QCOMPARE(failure->name, QString("NotSupportedError"));
            QVERIFY(!failure->message.isEmpty());
            QCOMPARE(missing.load()->message, failure->message);
        }
        LiveKitMediaClient client(nullptr, nullptr);
        QVERIFY(!client.load());
        QVERIFY(!client.load());
        QVERIFY(client.core()->isLoaded());
    }

    // Joins where no media server answers: each fails with the connection's error, and the
    // room then goes away by itself after its teardown.
    void joinsThatFail_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: nothing listens
        QTest::addColumn<bool>("credentialRefused");
        QTest::newRow("closed port") << QByteArray() << false;
        QTest::newRow("not found")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << false;
        QTest::newRow("refused token")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 13\r\n"
                          "Connection: close\r\n\r\ninvalid token")
            << true;
        static const char garbage[] = "\x00\x01\xff garbage\r\n\r\n\x7f";
        // The length is given because the bytes start with a zero: read as a C string they would
        // make an empty array, which this test takes as the closed port case. The minus one leaves
        // out the terminator.
        QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1) << false;
    }

    void joinsThatFail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, credentialRefused);
        LiveKitMediaClient client(nullptr, nullptr);
        QVERIFY(!client.load());
        FixedAnswerServer server(answer);
        // Kept for the empty answer; otherwise the server's own port takes its place.
        quint16 port = closedPort();
        if (!answer.isEmpty()) {
            QVERIFY(server.listen(QHostAddress::LocalHost));
            port = server.serverPort();
        }
        // The room deletes itself, and the guarded pointer turns null when it does.
        QPointer<voice::MediaRoom> room = client.createRoom();
        bool settled = false;
        std::optional<voice::MediaError> failure;
        room->connect(QStringLiteral("ws://127.0.0.1:%1").arg(port), QStringLiteral("token"),
                      [&](const std::optional<voice::MediaError> &result) {
                          settled = true;
                          failure = result;
                      });
        QTRY_VERIFY_WITH_TIMEOUT(settled, 25000);
        QVERIFY(failure);
        QCOMPARE(failure->name, QString("ConnectionError"));
        // Compared both ways: the 401 row must speak of the credential, and the other rows must
        // not.
        QCOMPARE(failure->message.contains("credencial"), credentialRefused);
        room->teardown();
        QTRY_VERIFY(room.isNull());
    }

    // Left while the join is still under way: the join's end is awaited, then the room goes.
    void teardownDuringJoin()
    {
        LiveKitMediaClient client(nullptr, nullptr);
        QVERIFY(!client.load());
        QPointer<voice::MediaRoom> room = client.createRoom();
        bool settled = false;
        room->connect(QStringLiteral("ws://127.0.0.1:%1").arg(closedPort()),
                      QStringLiteral("token"),
                      [&](const std::optional<voice::MediaError> &result) {
                          // Turns true for a failure alone, so the last check also proves that the
                          // abandoned join was reported as failed.
                          settled = result.has_value();
                      });
        room->teardown();
        // A repeated teardown must do no harm.
        room->teardown();
        // The join has not answered yet, so the room has to stay alive to receive its end.
        QVERIFY(!room.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(room.isNull(), 25000);
        QVERIFY(settled);
    }
};

QTEST_GUILESS_MAIN(TestLiveKitCore)
#include "tst_livekit_core.moc"
