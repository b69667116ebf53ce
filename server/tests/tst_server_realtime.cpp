// The realtime endpoint "/ws" of veskar-server: the "auth" handshake and the fan-out of events
// to authenticated connections, against the real binary.

#include "RealtimeTestClient.h"
#include "ServerTestUtil.h"

#include <QtTest>

#include <memory>

using namespace testutil;


// One server process, started in initTestCase, serves all the cases, so accounts made by one case
// are still there in the next. signedInToken registers a new member over REST and hands back the
// access token, which then travels in the first text frame of a WebSocket. From there a case waits
// either for a frame or for the close, or it changes something over REST and watches which events
// the connected clients receive.
class ServerRealtimeTest : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;

    QString signedInToken(QString *userId = nullptr)
    {
        // Each call registers a new account, so two calls give two different people. The id is
        // handed out only when the caller passes a pointer for it.
        const JsonReply registered = registerMember(m_server);
        if (userId)
            *userId = registered.json["user"].toObject()["id"].toString();
        return registered.json["tokens"].toObject()["accessToken"].toString();
    }

private slots:
    void initTestCase()
    {
        // A short handshake limit keeps the "never authenticates" case quick.
        QVERIFY2(m_server.start({"--ws-auth-timeout-ms", "300"}),
                 qPrintable(m_server.errorString()));
    }

    void validTokenIsConfirmed()
    {
        const QString token = signedInToken();
        Client client(m_server.wsUrl());
        QVERIFY(client.waitConnected());
        client.socket.sendTextMessage(text(frame("auth", {{"token", token}})));

        // Waits for any frame, not for the expected one, so the next check also proves that the
        // confirmation is the first thing the server sends.
        QTRY_VERIFY_WITH_TIMEOUT(!client.received.isEmpty(), 10000);
        QCOMPARE(client.received.first()["type"].toString(), "auth:success");
        // Authenticated connections stay open past the handshake limit.
        QTest::qWait(600);
        // The 600 ms wait is twice the 300 ms limit given in initTestCase, so a handshake timer
        // still running after the confirmation would have closed the socket by now. A longer limit
        // needs a longer wait here.
        QVERIFY(!client.closed);
    }

    void connectionWithoutValidAuthIsClosed_data()
    {
        QTest::addColumn<QString>("firstFrame");
        QTest::newRow("not JSON") << "hello";
        QTest::newRow("JSON array") << "[1, 2]";
        QTest::newRow("another type first")
            << text(frame("channel:subscribe", {{"channelId", "x"}}));
        QTest::newRow("unknown token") << text(frame("auth", {{"token", "bm9wZQ"}}));
        QTest::newRow("token missing") << text(frame("auth"));
        QTest::newRow("nothing sent") << "";
    }

    void connectionWithoutValidAuthIsClosed()
    {
        QFETCH(QString, firstFrame);
        Client client(m_server.wsUrl());
        QVERIFY(client.waitConnected());
        // A row without text sends no frame at all, which leaves only the handshake limit to end
        // the connection.
        if (!firstFrame.isEmpty())
            client.socket.sendTextMessage(firstFrame);

        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 10000);
        QVERIFY(!client.hasReceived("auth:success"));
    }

    void blockedAccountCannotAuthenticate()
    {
        QString userId;
        const QString token = signedInToken(&userId);
        // The token was issued before the block and the row is changed directly in the database,
        // so the refusal has to come from the account's state at the time of the handshake.
        QVERIFY(execSql(m_server, "UPDATE users SET blocked_at = 1 WHERE id = ?", {userId}));
        Client client(m_server.wsUrl());
        QVERIFY(client.waitConnected());
        client.socket.sendTextMessage(text(frame("auth", {{"token", token}})));
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, 10000);
        QVERIFY(!client.hasReceived("auth:success"));
    }

    void statusChangeReachesEveryConnection()
    {
        QString aliceId;
        const QString alice = signedInToken(&aliceId);
        const QString bob = signedInToken();
        auto aliceClient = Client::signedIn(m_server.wsUrl(), alice);
        auto bobClient = Client::signedIn(m_server.wsUrl(), bob);
        QVERIFY(aliceClient && bobClient);

        const JsonReply changed = jsonhttp::request(
            "PATCH", m_server.baseUrl() + "/api/users/me/status", {{"status", "dnd"}}, alice);
        QCOMPARE(changed.status, 200);

        // Alice made the change herself, yet her own connection must get the event too.
        for (Client *client : {aliceClient.get(), bobClient.get()})
            QTRY_VERIFY_WITH_TIMEOUT(
                client->hasReceived("user:status", {{"userId", aliceId}, {"status", "dnd"}}),
                10000);
    }

    void presenceFollowsTheConnection()
    {
        QString aliceId;
        const QString alice = signedInToken(&aliceId);
        const QString bob = signedInToken();
        // Bob has to be connected before Alice, or her "online" event would have no socket to
        // arrive on.
        auto bobClient = Client::signedIn(m_server.wsUrl(), bob);
        QVERIFY(bobClient);
        // Asks over REST as Bob. Someone missing from the list counts as false for either status.
        auto isListedAs = [&](const QString &status) {
            const JsonReply list =
                jsonhttp::request("GET", m_server.baseUrl() + "/api/users", {}, bob);
            for (const QJsonValue &user : list.json["users"].toArray())
                if (user["id"].toString() == aliceId)
                    return user["status"].toString() == status;
            return false;
        };
        // Alice is registered and holds a token, but without a socket she is still offline.
        QVERIFY(isListedAs("offline"));

        auto aliceClient = Client::signedIn(m_server.wsUrl(), alice);
        QVERIFY(aliceClient);
        QTRY_VERIFY_WITH_TIMEOUT(
            bobClient->hasReceived("user:status", {{"userId", aliceId}, {"status", "online"}}),
            10000);
        // Asked once, right after the event arrived: the list must already agree when the event
        // goes out.
        QVERIFY(isListedAs("online"));

        aliceClient->socket.close();
        QTRY_VERIFY_WITH_TIMEOUT(
            bobClient->hasReceived("user:status", {{"userId", aliceId}, {"status", "offline"}}),
            10000);
        QVERIFY(isListedAs("offline"));
    }

    void plainHttpOnTheRealtimePathIsRefused()
    {
        const JsonReply reply = jsonhttp::request("GET", m_server.baseUrl() + "/ws");
        // 426 is HTTP's "Upgrade Required".
        QCOMPARE(reply.status, 426);
        QVERIFY(!reply.message().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ServerRealtimeTest)
#include "tst_server_realtime.moc"
