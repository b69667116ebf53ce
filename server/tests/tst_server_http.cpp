// The HTTP connection layer of veskar-server as a hostile or careless client meets it: bytes
// written on a raw socket, exactly as sent, and what comes back before the server closes.

#include "ServerTestUtil.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace testutil;

namespace {

// A client that writes exactly the bytes it is given and keeps everything it receives.
struct RawConnection
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    explicit RawConnection(const ServerProcess &server)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        // A reset can end the connection without "disconnected" when it comes mid-write.
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] {
            closed = closed || socket.state() == QAbstractSocket::UnconnectedState;
        });
        socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(server.baseUrl()).port()));
        socket.waitForConnected(10000);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // The status of the first answer, 0 while none has arrived.
    int status() const
    {
        if (!received.startsWith("HTTP/1.1 ") || received.size() < 12)
            return 0;
        return received.mid(9, 3).toInt();
    }

    // The body of the first answer, once all of it has arrived.
    QJsonObject json() const
    {
        const qsizetype end = received.indexOf("\r\n\r\n");
        const qsizetype length = received.indexOf("Content-Length: ");
        if (end < 0 || length < 0)
            return {};
        const int size =
            received.mid(length + 16, received.indexOf('\r', length) - length - 16).toInt();
        return QJsonDocument::fromJson(received.mid(end + 4, size)).object();
    }

    int answers() const { return int(received.count("HTTP/1.1 ")); }
};

QByteArray post(const QByteArray &path, const QByteArray &headers)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           headers + "\r\n";
}

} // namespace

class ServerHttpTest : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        // A short limit for requests that are slow to arrive keeps those cases quick; long
        // enough that a busy test machine does not run into it between connecting and sending.
        QVERIFY2(m_server.start({"--http-timeout-ms", "500"}), qPrintable(m_server.errorString()));
    }

    // Refused from what has arrived, never by reading on to the end: the declared 200 MB are
    // not even sent.
    void requestsOverTheLimitsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        const QByteArray chunk = "4000\r\n" + QByteArray(0x4000, ' ') + "\r\n";
        QTest::newRow("declared body of 200 MB")
            << post("/api/auth/login", "Content-Length: 209715200\r\n") << 413;
        QTest::newRow("declared body of 200 MB, waiting for leave to send")
            << post("/api/auth/login", "Content-Length: 209715200\r\nExpect: 100-continue\r\n")
            << 413;
        QTest::newRow("chunked body past the limit")
            << post("/api/auth/login", "Transfer-Encoding: chunked\r\n") + chunk.repeated(5) << 413;
        QTest::newRow("header line of 1 MB")
            << "GET /api/users HTTP/1.1\r\nX-Filler: " + QByteArray(1024 * 1024, 'a') << 431;
        QTest::newRow("request line of 64 KB")
            << "GET /" + QByteArray(64 * 1024, 'a') + " HTTP/1.1\r\n"
            << 431;
        QTest::newRow("length and chunked together")
            << post("/api/auth/login", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n")
            << 400;
        QTest::newRow("two lengths")
            << post("/api/auth/login", "Content-Length: 2\r\nContent-Length: 20\r\n") << 400;
        QTest::newRow("length that is not a number")
            << post("/api/auth/login", "Content-Length: +2\r\n") << 400;
        QTest::newRow("chunk size that is not a number")
            << post("/api/auth/login", "Transfer-Encoding: chunked\r\n") + "zz\r\n"
            << 400;
        QTest::newRow("header folded onto a second line")
            << QByteArray("GET /api/users HTTP/1.1\r\nX-A: 1\r\n folded\r\n\r\n") << 400;
    }

    void requestsOverTheLimitsAreRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawConnection connection(m_server);
        connection.send(request);

        QTRY_VERIFY_WITH_TIMEOUT(connection.closed, 10000);
        QCOMPARE(connection.status(), status);
        QVERIFY(!connection.json().value("message").toString().isEmpty());
        QVERIFY(connection.received.contains("\r\nConnection: close\r\n"));
        QVERIFY(!connection.received.contains("100 Continue"));
    }

    // The same framings within the limits reach the API.
    void requestsWithinTheLimitsAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("answers");

        const QByteArray json = R"({"email":"","password":""})";
        const QByteArray length = "Content-Length: " + QByteArray::number(json.size()) + "\r\n";
        QTest::newRow("declared body") << post("/api/auth/login", length) + json << 1;
        QTest::newRow("chunked body")
            << post("/api/auth/login", "Transfer-Encoding: chunked\r\n") + "5\r\n" + json.left(5) +
                   "\r\n" + QByteArray::number(json.size() - 5, 16) + "\r\n" + json.mid(5) +
                   "\r\n0\r\n\r\n"
            << 1;
        QTest::newRow("two requests in one write")
            << post("/api/auth/login", length) + json + post("/api/auth/login", length) + json << 2;
    }

    void requestsWithinTheLimitsAreAnswered()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, answers);
        RawConnection connection(m_server);
        connection.send(request);

        QTRY_COMPARE_WITH_TIMEOUT(connection.answers(), answers, 10000);
        QCOMPARE(connection.status(), 400);
        QCOMPARE(connection.json().value("message").toString(), "Informe e-mail e senha.");
        QVERIFY(!connection.closed);
    }

    // Nobody holds a connection without asking for something within the time limit.
    void slowOrSilentConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status"); // 0: closed without an answer

        QTest::newRow("nothing sent") << QByteArray() << 0;
        QTest::newRow("half a head") << QByteArray("GET /api/users HTTP/1.1\r\nHost: a") << 408;
        QTest::newRow("body slower than the floor")
            << post("/api/auth/login", "Content-Length: 20\r\n") + "{\"email\"" << 408;
    }

    void slowOrSilentConnectionsAreClosed()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawConnection connection(m_server);
        if (!request.isEmpty())
            connection.send(request);

        QTRY_VERIFY_WITH_TIMEOUT(connection.closed, 10000);
        QCOMPARE(connection.status(), status);
    }

    void quietKeptAliveConnectionIsClosed()
    {
        RawConnection connection(m_server);
        connection.send("GET /api/users/me HTTP/1.1\r\nHost: a\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(connection.status(), 401, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(connection.closed, 10000);
        QCOMPARE(connection.answers(), 1);
    }

    // Past the cap one address gets no further connection, unless it is the trusted proxy
    // through which everybody comes.
    void connectionsPerAddressAreCapped_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("served");
        QTest::newRow("any client") << QStringList{"--max-connections-per-address", "3"} << false;
        QTest::newRow("the trusted proxy")
            << QStringList{"--max-connections-per-address", "3", "--trusted-proxy", "127.0.0.1"}
            << true;
    }

    void connectionsPerAddressAreCapped()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, served);
        ServerProcess server;
        QVERIFY2(server.start(options), qPrintable(server.errorString()));
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 3; ++i)
            idle.push_back(std::make_unique<RawConnection>(server));

        RawConnection extra(server);
        extra.send("GET /api/users/me HTTP/1.1\r\nHost: a\r\n\r\n");
        if (served) {
            QTRY_COMPARE_WITH_TIMEOUT(extra.status(), 401, 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(extra.closed, 10000);
            QCOMPARE(extra.status(), 0);
        }

        // A connection that ends frees its place.
        idle.front()->socket.abort();
        idle.erase(idle.begin());
        // The server learns of the end on its own time: knock until a new connection is served.
        QDeadlineTimer deadline(15000);
        bool servedAgain = false;
        while (!servedAgain && !deadline.hasExpired()) {
            RawConnection again(server);
            again.send("GET /api/users/me HTTP/1.1\r\nHost: a\r\n\r\n");
            servedAgain =
                QTest::qWaitFor([&] { return again.status() != 0 || again.closed; }, 3000) &&
                again.status() == 401;
            if (!servedAgain)
                QTest::qWait(100);
        }
        QVERIFY(servedAgain);
        for (const auto &connection : idle)
            QVERIFY(!connection->closed);
    }
};

QTEST_GUILESS_MAIN(ServerHttpTest)
#include "tst_server_http.moc"
