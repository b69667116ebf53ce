// veskar-server with --tls-cert and --tls-key: HTTPS and WSS on one port, against the binary.

#include "RealtimeTestClient.h"
#include "ServerTestUtil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QTemporaryDir>
#include <QtTest>

using namespace testutil;

// Starts the server by hand with a test certificate, reads the https address it prints and sends
// both REST calls and a WebSocket handshake to that one port. initTestCase must succeed first,
// since it fills in the address and the TLS configuration that the cases share. The last case
// speaks plain HTTP to the same port and expects no answer.
class ServerTlsTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the process, so it is destroyed after it: the folder outlives the server
    // that uses it.
    QTemporaryDir m_data;
    QProcess m_server;
    QString m_origin; // "https://127.0.0.1:PORT"
    QSslConfiguration m_trust;

    // Runs the command on the data folder of the running server and takes the last line printed,
    // so lines before the invite do no harm. Empty output gives an empty string.
    QString invite()
    {
        QProcess process;
        process.start(ServerProcess::serverBinary(), {"invite", "--data", m_data.path()});
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split('\n').last();
    }

    struct Answer
    {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QJsonObject json;
    };

    // Blocks in a local event loop until the reply finishes; the transfer timeout of 10 seconds
    // ends a stalled one, so the loop can't hang on it. A method other than "POST" is sent as GET,
    // without the body.
    Answer send(const QString &url, const QByteArray &method, const QJsonObject &body = {})
    {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setSslConfiguration(m_trust);
        request.setTransferTimeout(10000);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = method == "POST"
                                   ? manager.post(request, QJsonDocument(body).toJson())
                                   : manager.get(request);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Without an HTTP response the attribute is invalid and the status becomes 0, which
        // plainHttpIsNotServed relies on.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->error(), QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return answer;
    }

private slots:
    void initTestCase()
    {
        const QString dir = QStringLiteral(VESKAR_SERVER_TEST_DATA);
        const auto certificates = QSslCertificate::fromPath(dir + "/tls-test-cert.pem");
        QVERIFY(!certificates.isEmpty());
        m_trust = QSslConfiguration::defaultConfiguration();
        m_trust.setCaCertificates(certificates); // trusted as an authority, not by ignoring errors

        // Errors go straight to the test's own output, and standard output stays readable for the
        // address line.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the real one is known only from what the
        // server prints.
        m_server.start(ServerProcess::serverBinary(),
                       {"--listen", "127.0.0.1:0", "--data", m_data.path(), "--tls-cert",
                        dir + "/tls-test-cert.pem", "--tls-key", dir + "/tls-test-key.pem"});
        static const QRegularExpression listening("listening on (https://\\S+)");
        QVERIFY(QTest::qWaitFor(
            [&] {
                // peek leaves the bytes in the buffer, so each round matches against the output
                // from its beginning, up to 4096 bytes.
                m_server.waitForReadyRead(100);
                const auto match = listening.match(QString::fromUtf8(m_server.peek(4096)));
                m_origin = match.captured(1);
                // A server that exits early ends the wait at once. The address is then empty and
                // the check after the loop reports it.
                return match.hasMatch() || m_server.state() == QProcess::NotRunning;
            },
            20000));
        QVERIFY2(!m_origin.isEmpty(), "the server did not report an https:// address");
    }

    void cleanupTestCase()
    {
        m_server.terminate();
        QVERIFY(m_server.waitForFinished(10000));
        QCOMPARE(m_server.exitCode(), 0);
    }

    void apiAndRealtimeRunOverTls()
    {
        const Answer registered = send(m_origin + "/api/auth/register", "POST",
                                       registrationBody(uniqueName(), invite()));
        QCOMPARE(registered.status, 201);
        const QString token = registered.json["tokens"].toObject()["accessToken"].toString();

        QString wsUrl = m_origin;
        wsUrl.replace(0, 5, "wss");
        QWebSocket socket;
        QStringList received;
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [&](const QString &message) { received.append(message); });
        socket.setSslConfiguration(m_trust);
        // Created before open(), so the signal can't be missed.
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(wsUrl + "/ws"));
        QVERIFY(connected.wait(10000));
        socket.sendTextMessage(text(frame("auth", {{"token", token}})));
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
        QCOMPARE(QJsonDocument::fromJson(received.first().toUtf8())["type"].toString(),
                 "auth:success");
    }

    void plainHttpIsNotServed()
    {
        QString plain = m_origin;
        plain.replace("https://", "http://");
        const Answer answer = send(plain + "/api/users", "GET");
        // Status 0 means no HTTP response of any kind, so a redirect to https or an error page
        // would fail here.
        QCOMPARE(answer.status, 0);
        QVERIFY(answer.error != QNetworkReply::NoError);
    }
};

QTEST_GUILESS_MAIN(ServerTlsTest)
#include "tst_server_tls.moc"
