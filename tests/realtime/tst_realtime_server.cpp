/*
 * Checks the realtime client, the chat store and the Services object against a server process that
 * is started once for the whole class. Tests act through its REST API with freshly registered
 * accounts and wait for the effects to come back over the WebSocket. The first three tests wire a
 * RealtimeClient by hand with a manual timer; the last two let Services and its session link open
 * and close the connection, so reconnect delays there really elapse. Accounts stay on the server
 * between tests, which is why their names are numbered.
 */
#include "JsonHttp.h"
#include "ServerProcess.h"
#include "WsFixture.h"

#include "Notices.h"
#include "Services.h"
#include "SessionLink.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/SessionTokens.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// The realtime client and the root's realtime reactions against a real veskar-server.
class TestRealtimeServer : public QObject
{
    Q_OBJECT

    ServerProcess server;
    int accounts = 0;

    struct Account
    {
        QJsonObject user;
        QJsonObject tokens;
        QString id() const { return user.value("id").toString(); }
        QString token() const { return tokens.value("accessToken").toString(); }
    };

    // Takes a new invite code for each account and numbers the name: pessoa1, pessoa2 and so on. A
    // refusal is logged instead of verified, because QVERIFY returns without a value and can't be
    // used in a function that returns one. The caller may then get an account with empty fields.
    Account registerAccount(bool admin = false)
    {
        const QString name = QStringLiteral("pessoa%1").arg(++accounts);
        const JsonReply reply = jsonhttp::request("POST", server.baseUrl() + "/api/auth/register",
                                                  {{"username", name},
                                                   {"email", name + "@example.org"},
                                                   {"password", "senha-forte-1"},
                                                   {"inviteCode", server.createInvite(admin)}});
        if (reply.status != 201 && reply.status != 200)
            qWarning() << "registration failed" << reply.status << reply.body;
        return {reply.json.value("user").toObject(), reply.json.value("tokens").toObject()};
    }

    // Gives the id of the first text channel the account may write to, or an empty string when
    // there is none.
    QString textChannel(const Account &account)
    {
        const JsonReply reply =
            jsonhttp::request("GET", server.baseUrl() + "/api/channels", {}, account.token());
        for (const QJsonValue &c : reply.json.value("channels").toArray()) {
            const QJsonObject channel = c.toObject();
            // A missing canSendMessages is an undefined value, which differs from false, so a
            // channel without that permission entry counts as writable.
            if (channel.value("type").toString() == "text" &&
                channel.value("permissions").toObject().value("canSendMessages") != false)
                return channel.value("id").toString();
        }
        return {};
    }

    // Returns the message object of the reply, or an empty object when the reply has none.
    QJsonObject post(const Account &account, const QString &channelId, const QString &content)
    {
        return jsonhttp::request("POST", server.baseUrl() + "/api/messages",
                                 {{"channelId", channelId}, {"content", content}}, account.token())
            .json.value("message")
            .toObject();
    }

private slots:
    void initTestCase() { QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString())); }

    // The road of a message: posted over REST, received as "message:create", appended to the
    // open channel's list, shown as one new row.
    void liveMessagesReachTheStore()
    {
        const Account author = registerAccount();
        const Account reader = registerAccount();
        const QString channelId = textChannel(reader);
        QVERIFY(!channelId.isEmpty());

        ManualTimer::State timer;
        RealtimeClient client(RealtimeClient::endpointFor(server.baseUrl()), nullptr,
                              std::make_unique<ManualTimer>(timer));
        ChatStore store{nullptr};
        store.setCurrentChannel(channelId);
        QStringList types;
        client.on("*", [&](const QJsonObject &e) { types << e.value("type").toString(); });
        client.on("message:create", &store, [&store](const QJsonObject &e) {
            const QJsonObject payload = e.value("payload").toObject();
            if (payload.value("channelId").toString() == store.currentChannelId())
                store.addMessage(payload);
        });
        client.on("user:status", &store, [&store](const QJsonObject &e) {
            const QJsonObject payload = e.value("payload").toObject();
            store.updateUserStatus(payload.value("userId").toString(),
                                   payload.value("status").toString());
        });
        store.setUsers({author.user, reader.user});
        client.subscribe(channelId);
        client.connect(reader.token());
        QTRY_VERIFY(client.isAuthenticated());
        QCOMPARE(types.value(0), QString("auth:success"));

        QSignalSpy inserted(store.messagesModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(store.messagesModel(), &QAbstractItemModel::modelReset);
        const QJsonObject sent = post(author, channelId, "Bom dia, pessoal!");
        QVERIFY(!sent.value("id").toString().isEmpty());
        QTRY_COMPARE(store.messages().size(), 1);
        // The event's payload must equal the REST reply field by field, so either can serve as the
        // message.
        QCOMPARE(store.messages().first(), sent);
        QCOMPARE(store.messages().first().value("author").toObject().value("username"),
                 author.user.value("username"));
        // One insertion and no reset: the model appends a row, so a view need not rebuild its
        // list.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);

        // A presence change of someone else arrives as "user:status". The author is online
        // (a person without a connection shows as offline to others).
        ManualTimer::State authorTimer;
        RealtimeClient authorClient(RealtimeClient::endpointFor(server.baseUrl()), nullptr,
                                    std::make_unique<ManualTimer>(authorTimer));
        authorClient.connect(author.token());
        QTRY_VERIFY(authorClient.isAuthenticated());
        const JsonReply status =
            jsonhttp::request("PATCH", server.baseUrl() + "/api/users/me/status",
                              {{"status", "dnd"}}, author.token());
        QCOMPARE(status.status, 200);
        QTRY_COMPARE(store.user(author.id()).value("status").toString(), QString("dnd"));
        QVERIFY(timer.delays.isEmpty());
    }

    // A refused token is treated like a drop: the client closes and asks for the first delay of
    // 1000. The timer is never fired, so the state checked afterwards can't be changed by a new
    // attempt.
    void rejectedTokenWaitsToReconnect()
    {
        ManualTimer::State timer;
        RealtimeClient client(RealtimeClient::endpointFor(server.baseUrl()), nullptr,
                              std::make_unique<ManualTimer>(timer));
        client.connect("not-a-token");
        QTRY_COMPARE(timer.delays, QList<int>({1000}));
        QVERIFY(!client.isAuthenticated());
        QVERIFY(!client.isOpen());
    }

    void renewedTokenReplacesTheConnection()
    {
        const Account account = registerAccount();
        const QString channelId = textChannel(account);
        const JsonReply again = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", account.user.value("username").toString() + "@example.org"},
             {"password", "senha-forte-1"}});
        const QString secondToken =
            again.json.value("tokens").toObject().value("accessToken").toString();
        QVERIFY(!secondToken.isEmpty());

        ManualTimer::State timer;
        // Empty at first, so the first connect uses its argument; the token inserted later takes
        // its place.
        MemorySecretStorage secrets;
        SessionTokens tokens(secrets);
        RealtimeClient client(RealtimeClient::endpointFor(server.baseUrl()), &tokens,
                              std::make_unique<ManualTimer>(timer));
        QStringList ids;
        client.on("message:create", [&](const QJsonObject &e) {
            ids << e.value("payload").toObject().value("content").toString();
        });
        client.connect(account.token());
        QTRY_VERIFY(client.isAuthenticated());

        // The request pipeline stored a renewed token: it wins over the one planned.
        secrets.values.insert("accessToken", secondToken);
        // The argument is the token already in use. If it counted, connect would change nothing;
        // the stored token differs from it, and so the connection is replaced.
        client.connect(account.token());
        QCOMPARE(client.token(), secondToken);
        QTRY_VERIFY(client.isAuthenticated());
        post(account, channelId, "um");
        post(account, channelId, "dois");
        // The list holds contents. The comparison is exact, so a replaced connection that still
        // delivered would show as a doubled entry.
        QTRY_COMPARE(ids, QStringList({"um", "dois"}));
        QVERIFY(timer.delays.isEmpty());
    }

    // The root view keeps the connection with the session and signs out on "account:blocked".
    void blockedAccountIsSignedOut()
    {
        const Account admin = registerAccount(true);
        const Account member = registerAccount();

        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        {
            // Plants a signed-in session in the two storages, as an earlier run would leave it.
            // The objects used for that are gone at the end of the block, before Services reads
            // the same storages.
            Notices notices{nullptr};
            ApiClient api(server.baseUrl(), storage, secrets, notices);
            SessionStore(api, storage).login(member.user, member.tokens);
        }
        Services services(server.baseUrl(), storage, secrets);
        RealtimeClient &realtime = services.realtime();
        {
            services.sessionLink().start();
            // The connection must be under way as soon as start() returns, before the wait for
            // hydration.
            QVERIFY(realtime.isConnecting() || realtime.isOpen());
            QTRY_VERIFY(!services.session().isHydrating());
            QVERIFY(services.session().isAuthenticated());
            QTRY_VERIFY(realtime.isAuthenticated());

            const JsonReply blocked = jsonhttp::request(
                "PATCH", server.baseUrl() + "/api/admin/access/users/" + member.id() + "/block",
                {{"blocked", true}}, admin.token());
            QCOMPARE(blocked.status, 200);
            // The block reaches the member as an event over the WebSocket, and no call of the test
            // touches the session. The checks after it don't wait: once the session is gone, the
            // connection, a pending reconnect and the stored token must be gone too.
            QTRY_VERIFY(!services.session().isAuthenticated());
            QVERIFY(!realtime.isOpen());
            QVERIFY(!realtime.hasPendingReconnect());
            QVERIFY(!secrets.value("accessToken").has_value());
        }
    }

    void signInOpensAndSignOutClosesTheConnection()
    {
        const Account member = registerAccount();
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Services services(server.baseUrl(), storage, secrets);
        RealtimeClient &realtime = services.realtime();
        services.sessionLink().start();
        QVERIFY(!realtime.isOpen() && !realtime.isConnecting());

        services.session().login(member.user, member.tokens);
        QTRY_VERIFY(realtime.isAuthenticated());
        QCOMPARE(realtime.token(), member.token());

        services.session().logout();
        // logout has to close the connection before it returns, so no wait is used here.
        QVERIFY(!realtime.isOpen());
        QVERIFY(!realtime.isAuthenticated());
        QVERIFY(!realtime.hasPendingReconnect());

        // A session whose access token expired while it was away: the server refuses the
        // connection's "auth", the token is renewed through the request pipeline, and the
        // connection comes back on its own.
        QJsonObject stale = member.tokens;
        // Spoils the access token and leaves the refresh token as it was. The renewal rests on the
        // server still taking that refresh token after the logout above.
        stale.insert("accessToken", "expirado");
        services.session().login(member.user, stale);
        // The usual 5 s of QTRY_VERIFY may be short here, because a refusal, a renewal and a real
        // reconnect delay pass before the connection is back.
        QTRY_VERIFY_WITH_TIMEOUT(realtime.isAuthenticated(), 10000);
        QVERIFY(services.session().isAuthenticated());
        const QString renewed = services.session().accessToken();
        QVERIFY(renewed != "expirado" && !renewed.isEmpty());
        // Session, connection and secret storage must agree on the one renewed token.
        QCOMPARE(realtime.token(), renewed);
        QCOMPARE(secrets.value("accessToken").value_or(QString()), renewed);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeServer)
#include "tst_realtime_server.moc"
