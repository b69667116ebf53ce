/*
 * Plays the server side of the realtime protocol by script and checks what the client sends,
 * delivers and schedules. Tests build a client with makeClient, steer the server through the
 * fixture's switches and send calls, and read back the frames a connection received. Reconnect
 * delays don't elapse: the client's timer writes them into the shared timer state, and fire(timer)
 * runs the next attempt. Traffic moves when the event loop runs, so effects that cross the socket
 * are awaited with the QTRY macros, while plain checks pin what must hold as soon as a call
 * returns.
 */
#include "WsFixture.h"

#include "api/SessionTokens.h"
#include "platform/SecretStorage.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// The realtime client against a scripted server on loopback: connection lifecycle, the
// reconnect schedule, subscriptions, listener delivery and bad frames.
class TestRealtimeClient : public QObject
{
    Q_OBJECT

    WsFixture *fixture = nullptr;
    // Written by the client's timer and read by the tests: delays lists the requested waits in
    // milliseconds, oldest first.
    ManualTimer::State timer;
    MemorySecretStorage secrets;
    // Reads through to secrets, so a test can plant a token by writing secrets.values. The
    // declaration order matters: secrets has to be constructed before it is bound here.
    SessionTokens tokens{secrets};

    // Clients made in the same test share one timer state, so their delays land in one list. The
    // client gets a pointer to tokens, which as a member lives longer than the client.
    std::unique_ptr<RealtimeClient> makeClient(const QUrl &url)
    {
        return std::make_unique<RealtimeClient>(url, &tokens,
                                                std::make_unique<ManualTimer>(timer));
    }
    // Counts QWebSocket objects below the client at any depth. A replaced socket that was never
    // deleted shows here even when the server already sees it closed.
    int clientSockets(const RealtimeClient &client) const
    {
        return int(client.findChildren<QWebSocket *>().size());
    }

private slots:
    // The test object is reused for all test functions, so recorded delays and stored tokens are
    // wiped here; a token left behind would override the argument of connect in the next test.
    void init()
    {
        fixture = new WsFixture;
        QVERIFY(fixture->listen());
        timer = {};
        secrets.values.clear();
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    void endpointFollowsTheApiOrigin_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("http") << "http://127.0.0.1:8787"
                              << "ws://127.0.0.1:8787/ws";
        QTest::newRow("https") << "https://chat.example.org"
                               << "wss://chat.example.org/ws";
        QTest::newRow("trailing slash") << "https://chat.example.org:8443/"
                                        << "wss://chat.example.org:8443/ws";
    }
    void endpointFollowsTheApiOrigin()
    {
        QFETCH(QString, origin);
        QFETCH(QString, endpoint);
        QCOMPARE(RealtimeClient::endpointFor(origin).toString(), endpoint);
    }

    void sameTokenKeepsOneConnection()
    {
        auto client = makeClient(fixture->url());
        client->connect("t1");
        client->connect("t1"); // still connecting
        QTRY_VERIFY(client->isAuthenticated());
        client->connect("t1"); // live
        // Serves as an end marker: frames arrive in order, so a second auth would stand before it
        // in the list.
        client->startTyping("c1");
        QTRY_COMPARE(fixture->frames(0), QStringList({"auth t1", "typing:start c1"}));
        QCOMPARE(fixture->count(), 1);
        QCOMPARE(clientSockets(*client), 1);
        QVERIFY(client->isOpen());
    }

    // connect looks in the token store first and falls back to its argument, as the store may hold
    // a token renewed since the caller read its own.
    void storedTokenWinsOverTheArgument()
    {
        secrets.values.insert("accessToken", "renewed");
        auto client = makeClient(fixture->url());
        client->connect("planned");
        QTRY_VERIFY(client->isAuthenticated());
        QCOMPARE(fixture->frames(0), QStringList({"auth renewed"}));
        QCOMPARE(client->token(), QString("renewed"));
    }

    void newTokenReplacesTheLiveConnection()
    {
        auto client = makeClient(fixture->url());
        client->subscribe("c1");
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());

        client->connect("t2");
        // The flag has to fall inside connect itself. Otherwise the wait below would pass at once
        // on the state of the first connection.
        QVERIFY(!client->isAuthenticated());
        QTRY_VERIFY(client->isAuthenticated());
        QTRY_VERIFY(fixture->at(0).closed);
        QCOMPARE(fixture->count(), 2);
        QTRY_COMPARE(fixture->frames(1), QStringList({"auth t2", "channel:subscribe c1"}));
        // The old connection's close is not a drop of the current one.
        QVERIFY(timer.delays.isEmpty());
        QVERIFY(client->isOpen());
        QTRY_COMPARE(clientSockets(*client), 1);

        // Frames of the new connection reach the listeners.
        QStringList seen;
        client->on("user:status", [&](const QJsonObject &e) {
            seen << e.value("payload").toObject().value("status").toString();
        });
        fixture->sendEvent({{"type", "user:status"}, {"payload", QJsonObject{{"status", "idle"}}}});
        QTRY_COMPARE(seen, QStringList({"idle"}));
    }

    void subscriptionsWaitForAuthSuccess()
    {
        // Holds back auth:success, which keeps the client in the state between open and
        // authenticated.
        fixture->confirmAuth = false;
        auto client = makeClient(fixture->url());
        {
            LogCapture log;
            client->startTyping("c0"); // no connection: lost, not queued
            QCOMPARE(log.lines(), QStringList({"WebSocket not connected"}));
        }
        // The set keeps the order of insertion: a, b, c, then a again leaves a, b, c, and dropping
        // b later leaves a, c, the order in which they go out.
        client->subscribe("a");
        client->subscribe("b");
        client->subscribe("c");
        client->subscribe("a"); // already in the set
        client->connect("t1");
        QTRY_VERIFY(client->isOpen());
        client->unsubscribe("b"); // not authenticated: nothing sent, and b is forgotten
        client->startTyping("a"); // typing goes out while awaiting auth
        QTRY_COMPARE(fixture->frames(0), QStringList({"auth t1", "typing:start a"}));
        QCOMPARE(client->subscriptions(), QStringList({"a", "c"}));

        // The confirmation flushes the set. From here subscribe and unsubscribe write at once, so
        // d and the removal of a follow the flushed a and c.
        fixture->sendEvent({{"type", "auth:success"}});
        QTRY_VERIFY(client->isAuthenticated());
        client->subscribe("d");
        client->unsubscribe("a");
        client->stopTyping("d");
        QTRY_COMPARE(
            fixture->frames(0),
            QStringList({"auth t1", "typing:start a", "channel:subscribe a", "channel:subscribe c",
                         "channel:subscribe d", "channel:unsubscribe a", "typing:stop d"}));
    }

    // Every drop before a successful opening doubles the delay up to 30 s; one that follows an
    // opening starts again at 1 s.
    void reconnectSchedule()
    {
        LogCapture log;
        auto client = makeClient(fixture->url());
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        QCOMPARE(log.lines(), QStringList({"WebSocket connected", "WebSocket authenticated"}));

        const quint16 port = fixture->port();
        fixture->stopListening();
        fixture->drop();
        QTRY_COMPARE(timer.delays, QList<int>({1000}));
        QVERIFY(!client->isAuthenticated());
        QVERIFY(!client->isOpen());

        // Ten failed attempts against a refusing port.
        const QList<int> expected{1000,  2000,  4000,  8000,  16000, 30000,
                                  30000, 30000, 30000, 30000, 30000};
        // Each fire runs one attempt, and its failure asks for the next delay. After attempt 3 the
        // list is 1000, 2000, 4000, 8000, so its size is attempt + 1 with the first drop counted
        // in.
        for (int attempt = 1; attempt <= 10; ++attempt) {
            fire(timer);
            QTRY_COMPARE(timer.delays.size(), attempt + 1);
            QCOMPARE(timer.delays, expected.mid(0, attempt + 1));
            if (attempt == 3)
                QCOMPARE(timer.delays.last(), 8000);
        }
        // The counter stops at 5 although ten attempts failed. At that point 1000 * 2^5 = 32000 is
        // already cut to 30000, so counting further would not change the delay.
        QCOMPARE(client->reconnectAttempts(), 5);
        QVERIFY(log.lines().contains("Reconnecting... (attempt 1)"));
        QVERIFY(log.lines().contains("Reconnecting... (attempt 5)"));
        QVERIFY(log.countStartingWith("WebSocket error:") >= 10);
        // One line for the dropped connection and one for each of the ten refused attempts, which
        // close without ever having opened.
        QCOMPARE(log.countStartingWith("WebSocket disconnected"), 11);

        // The server is back: the next attempt opens, and a new drop waits 1 s again.
        QVERIFY(fixture->listen(port));
        fire(timer);
        QTRY_VERIFY(client->isAuthenticated());
        QCOMPARE(client->reconnectAttempts(), 0);
        fixture->drop();
        QTRY_COMPARE(timer.delays.size(), 12);
        QCOMPARE(timer.delays.last(), 1000);
        QCOMPARE(client->token(), QString("t1"));
    }

    // A drop leaves an attempt waiting on the timer, and disconnect has to withdraw it, or a
    // client that was told to stop would dial again. The count of 1 shows that disconnect asks for
    // no delay of its own.
    void disconnectCancelsThePendingReconnect()
    {
        auto client = makeClient(fixture->url());
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        fixture->drop();
        QTRY_VERIFY(client->hasPendingReconnect());

        client->disconnect();
        QVERIFY(!client->hasPendingReconnect());
        QVERIFY(!client->isOpen());
        QVERIFY(!client->isAuthenticated());
        QCOMPARE(timer.delays.size(), 1);
    }

    void disconnectWhileLiveDoesNotReconnect()
    {
        auto client = makeClient(fixture->url());
        client->subscribe("c1");
        QStringList seen;
        client->on("*", [&](const QJsonObject &e) { seen << e.value("type").toString(); });
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        client->disconnect();
        QTRY_VERIFY(fixture->at(0).closed);
        QVERIFY(timer.delays.isEmpty());
        QTRY_COMPARE(clientSockets(*client), 0);

        // Listeners and subscriptions survive.
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        QTRY_COMPARE(fixture->frames(1), QStringList({"auth t1", "channel:subscribe c1"}));
        // One entry for each connection: the listener stayed registered, and connecting again did
        // not register it twice.
        QCOMPARE(seen, QStringList({"auth:success", "auth:success"}));
    }

    // A connection replaced or closed while it is still connecting is dropped without writing
    // to a socket that has no stream yet.
    void connectionReplacedWhileConnecting()
    {
        // Turns the socket engine's warnings into a failure of this test. Writing to a socket
        // without a stream would otherwise show up just in the log.
        QTest::failOnWarning(QRegularExpression("QNativeSocketEngine|Invalid socket descriptor"));
        auto client = makeClient(fixture->url());
        client->connect("t1");
        // No event loop has run since connect, so the socket can't have finished opening and the
        // next call replaces it midway.
        QVERIFY(client->isConnecting());
        client->connect("t2");
        QTRY_VERIFY(client->isAuthenticated());
        client->connect("t3");
        client->disconnect();
        QTRY_COMPARE(clientSockets(*client), 0);
        QVERIFY(timer.delays.isEmpty());
        // How many connections the server accepted depends on timing, so the test looks at the
        // first frame of each one. value(0) gives an empty string for a connection that sent
        // nothing.
        QStringList firstFrames;
        for (int i = 0; i < fixture->count(); ++i)
            firstFrames << fixture->frames(i).value(0);
        QVERIFY2(firstFrames.contains("auth t2"), qPrintable(firstFrames.join(", ")));
        QVERIFY(!firstFrames.contains("auth t1"));
    }

    // Only a confirmed connection resets the schedule: a server that accepts connections and
    // then closes them keeps the delay growing instead of being tried every second.
    void acceptedButUnconfirmedConnectionsKeepTheDelayGrowing()
    {
        fixture->confirmAuth = false;
        fixture->closeAfterAuth = true;
        auto client = makeClient(fixture->url());
        client->connect("t1");
        for (int attempt = 1; attempt <= 4; ++attempt) {
            QTRY_COMPARE(timer.delays.size(), attempt);
            fire(timer);
        }
        // Four attempts were fired after the first connection: five connections, five closings,
        // and delays that double from 1000 to 16000.
        QTRY_COMPARE(timer.delays.size(), 5);
        QCOMPARE(timer.delays, QList<int>({1000, 2000, 4000, 8000, 16000}));
        QCOMPARE(fixture->count(), 5);
    }

    // A refused "auth" (an access token that expired while the connection was down) is renewed
    // through the request pipeline before the next attempt, which then goes out with it.
    void refusedAuthRenewsTheTokenFirst()
    {
        fixture->refuseToken = "expired";
        secrets.values.insert("accessToken", "expired");
        secrets.values.insert("refreshToken", "r1");
        auto client = makeClient(fixture->url());
        int renewals = 0;
        // -1 means the renewal never ran, which keeps that case apart from the expected 0.
        int delaysAtRenewal = -1;
        // The captures live in the closure, not in the coroutine's frame. The body has no
        // co_await, so it reads them before it could suspend; adding one makes it depend on the
        // closure staying alive.
        client->setTokenRenewal([&]() -> QCoro::Task<bool> {
            ++renewals;
            delaysAtRenewal = int(timer.delays.size());
            // Puts the new token into the store, where the next attempt finds it ahead of the one
            // given to connect.
            tokens.renew("fresh", QString());
            co_return true;
        });
        client->connect("expired");
        QTRY_COMPARE(renewals, 1);
        // The reconnect waits for the renewal.
        QCOMPARE(delaysAtRenewal, 0);
        QTRY_COMPARE(timer.delays, QList<int>({1000}));
        fire(timer);
        QTRY_VERIFY(client->isAuthenticated());
        QCOMPARE(fixture->frames(1), QStringList({"auth fresh"}));
        QCOMPARE(renewals, 1);
    }

    // The keepalive: a peer that answers pings keeps the connection; one that went silent is
    // given up and the reconnect schedule takes over.
    void keepaliveNoticesASilentConnection()
    {
        auto client = makeClient(fixture->url());
        client->setKeepalive(20, 200);
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        // Longer than both keepalive values added, 20 + 200, so a client that ignored the answers
        // to its pings would have given up by now.
        QTest::qWait(300);
        QVERIFY(client->isAuthenticated());
        QVERIFY(timer.delays.isEmpty());

        // Confirms the auth like the fixture but then stays silent, so what ends the connection is
        // the client's own check.
        SilentWsServer silent;
        QVERIFY(silent.listen());
        LogCapture log;
        auto quiet = makeClient(silent.url());
        quiet->setKeepalive(20, 200);
        quiet->connect("t1");
        QTRY_VERIFY(quiet->isAuthenticated());
        // Both clients record into the same list. The single entry belongs to quiet, as the first
        // client is still authenticated at the end.
        QTRY_COMPARE(timer.delays, QList<int>({1000}));
        QVERIFY(!quiet->isOpen());
        QVERIFY(!quiet->isAuthenticated());
        QCOMPARE(log.countStartingWith("WebSocket keepalive"), 1);
        QVERIFY(client->isAuthenticated());
    }

    void listenersInOrderThenTheCatchAll()
    {
        auto client = makeClient(fixture->url());
        QStringList calls;
        client->on("message:create", [&](const QJsonObject &e) {
            calls << "A " + e.value("payload").toObject().value("id").toString();
        });
        // B sits between A and C so that its removal shows whether the remover takes out its own
        // listener or whatever holds that position.
        const ListenerRemover removeB =
            client->on("message:create", [&](const QJsonObject &) { calls << "B"; });
        client->on("message:create", [&](const QJsonObject &) { calls << "C"; });
        client->on("*", [&](const QJsonObject &e) { calls << "* " + e.value("type").toString(); });
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        QCOMPARE(calls, QStringList({"* auth:success"}));
        calls.clear();

        fixture->sendEvent({{"type", "message:create"}, {"payload", QJsonObject{{"id", "m1"}}}});
        QTRY_COMPARE(calls, QStringList({"A m1", "B", "C", "* message:create"}));
        calls.clear();

        removeB();
        removeB(); // a second call removes nothing else
        fixture->sendEvent({{"type", "message:create"}, {"payload", QJsonObject{{"id", "m2"}}}});
        fixture->sendEvent({{"type", "nobody:listens"}});
        QTRY_COMPARE(calls, QStringList({"A m2", "C", "* message:create", "* nobody:listens"}));
    }

    // An exception from a listener stops the delivery of that frame: later listeners, the
    // catch-all and the serverEvent signal are skipped, the text is logged as a parse failure, and
    // the next frame is handled as usual.
    void aFailingListenerEndsOnlyThatFrame()
    {
        LogCapture log;
        auto client = makeClient(fixture->url());
        QStringList calls;
        client->on("message:create", [&](const QJsonObject &e) {
            const QString id = e.value("payload").toObject().value("id").toString();
            calls << "first " + id;
            if (id == "bad")
                throw std::runtime_error("no author");
        });
        client->on("message:create", [&](const QJsonObject &) { calls << "second"; });
        client->on("*", [&](const QJsonObject &) { calls << "*"; });
        QSignalSpy events(client.get(), &RealtimeClient::serverEvent);
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        calls.clear();
        events.clear();

        fixture->sendEvent({{"type", "message:create"}, {"payload", QJsonObject{{"id", "bad"}}}});
        fixture->sendEvent({{"type", "message:create"}, {"payload", QJsonObject{{"id", "ok"}}}});
        QTRY_COMPARE(calls, QStringList({"first bad", "first ok", "second", "*"}));
        QCOMPARE(log.lines().filter("Failed to parse WebSocket message:"),
                 QStringList({"Failed to parse WebSocket message: no author"}));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).at(0).toString(), QString("message:create"));
        QCOMPARE(events.at(0).at(1).toJsonObject().value("id").toString(), QString("ok"));
        QVERIFY(client->isOpen());
    }

    // Whatever arrives, the connection and the store stay usable.
    void badFramesAreSkipped()
    {
        LogCapture log;
        auto client = makeClient(fixture->url());
        ChatStore store{nullptr};
        store.setCurrentChannel("c1");
        // The store is the context because it is declared after the client and so destroyed first;
        // the listener ends with it instead of keeping a dangling reference.
        client->on("message:create", &store, [&store](const QJsonObject &e) {
            const QJsonObject payload = e.value("payload").toObject();
            if (payload.value("channelId").toString() == store.currentChannelId())
                store.addMessage(payload);
        });
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());

        // Nine frames, of which seven are logged as failures in each round. The one with id 7
        // names the open channel, yet it must leave no message in the store.
        const QStringList garbage{"not json",
                                  "[1, 2, 3]",
                                  "\"text\"",
                                  "{\"payload\": {\"id\": \"x\"}}",
                                  "{\"type\": 42}",
                                  "{\"type\": \"message:create\", \"payload\": \"m\"}",
                                  "{\"type\": \"message:create\", \"payload\": {\"channelId\": "
                                  "\"c1\", \"id\": 7}}",
                                  "{\"type\": \"message:create\"",
                                  QString(3000, QChar('{'))};
        for (int round = 0; round < 20; ++round) {
            for (const QString &frame : garbage)
                fixture->sendText(frame);
        }
        fixture->sendBinary(QByteArray(100, '\0'));
        // A good frame as the last one: frames are handled in order, so once m1 is in the store,
        // everything before it has been dealt with.
        fixture->sendEvent(
            {{"type", "message:create"},
             {"payload", QJsonObject{{"id", "m1"}, {"channelId", "c1"}, {"content", "oi"}}}});
        QTRY_COMPARE(store.messages().size(), 1);
        QCOMPARE(store.messages().first().value("content").toString(), QString("oi"));
        // 20 rounds of 7 give 140. The comparison is exact, so the binary frame must not add such
        // a line.
        QCOMPARE(log.countStartingWith("Failed to parse WebSocket message:"), 20 * 7);
        QCOMPARE(fixture->count(), 1);
        QVERIFY(client->isOpen());
        QVERIFY(client->isAuthenticated());
        QVERIFY(timer.delays.isEmpty());
    }

    // A frame over the size limit ends the connection; the client comes back by itself and
    // nothing it held is lost.
    void oversizedFrameEndsOnlyTheConnection()
    {
        auto client = makeClient(fixture->url());
        ChatStore store{nullptr};
        store.setCurrentChannel("c1");
        client->on("message:create", &store, [&store](const QJsonObject &e) {
            store.addMessage(e.value("payload").toObject());
        });
        client->subscribe("c1");
        client->connect("t1");
        QTRY_VERIFY(client->isAuthenticated());
        fixture->sendEvent({{"type", "message:create"},
                            {"payload", QJsonObject{{"id", "m1"}, {"channelId", "c1"}}}});
        QTRY_COMPARE(store.messages().size(), 1);

        // The content alone fills the limit, and the JSON around it takes the frame over.
        const QString huge =
            "{\"type\":\"message:create\",\"payload\":{\"id\":\"big\",\"content\":\"" +
            QString(RealtimeClient::kMaxIncomingBytes, 'x') + "\"}}";
        fixture->sendText(huge);
        QTRY_COMPARE(timer.delays, QList<int>({1000}));
        QCOMPARE(store.messages().size(), 1);

        fire(timer);
        QTRY_VERIFY(client->isAuthenticated());
        QTRY_COMPARE(fixture->frames(1), QStringList({"auth t1", "channel:subscribe c1"}));
        fixture->sendEvent({{"type", "message:create"},
                            {"payload", QJsonObject{{"id", "m2"}, {"channelId", "c1"}}}});
        QTRY_COMPARE(store.messages().size(), 2);
    }

    void listenerGoesAwayWithItsContext()
    {
        auto client = makeClient(fixture->url());
        int calls = 0;
        auto context = std::make_unique<QObject>();
        // Bound to context, so destroying that object must end the listener without a remover
        // being called.
        client->on("*", context.get(), [&](const QJsonObject &) { ++calls; });
        client->connect("t1");
        QTRY_COMPARE(calls, 1); // auth:success
        context.reset();
        int after = 0;
        // Proves that the frame was delivered. Without it, an unchanged count could just mean that
        // nothing had arrived yet.
        client->on("*", [&](const QJsonObject &) { ++after; });
        fixture->sendEvent({{"type", "users:changed"}});
        QTRY_COMPARE(after, 1);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeClient)
#include "tst_realtime_client.moc"
