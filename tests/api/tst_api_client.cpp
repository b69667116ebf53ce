/*
 * Drives a real API client over loopback HTTP and checks both ends: what reached the wire, as
 * recorded by the scripted server, and what came back as a result, a stored token or an expiry
 * signal. Each test seeds the in-memory stores, installs a reply callback, waits on the client's
 * coroutine and then inspects the recorded requests. The client, the callback and the test body
 * share one set of stores, so a callback can change the session while a request is still in
 * flight. Most tests come in pairs, where a _data function supplies the rows for the function of
 * the same name.
 */
#include "FixtureServer.h"

#include "Notices.h"
#include "api/ApiClient.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcorotask.h>

using Call = std::function<QCoro::Task<ApiResult>(ApiClient &)>;
// Qt Test keeps column values as meta-type values, so the callable must be registered before it
// can be a table column.
Q_DECLARE_METATYPE(Call)

using Reply = FixtureServer::Reply;
using Request = FixtureServer::Request;

namespace {

// QJsonObject keeps its keys sorted, so two objects with the same fields give the same bytes
// whatever order they were written in. Comparisons through this function therefore ignore key
// order and spacing.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Stored as the signed-in user; its presence or absence after a call shows whether the session was
// kept.
const QJsonObject kUser{{"id", "u1"}, {"username", "ana"}, {"role", "member"}};

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;
    // The stores are members and outlive each client, so tests can write to them between requests
    // and read them after the client has acted. Their contents would carry over from one row to
    // the next if init() did not clear them.
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    std::unique_ptr<Notices> notices;
    // Built from the stores and the notices above, and declared after them so that it is destroyed
    // first.
    std::unique_ptr<ApiClient> api;

    // Writes a session straight into the stores without going through the client. A null string
    // means "do not store this token", while an empty string is stored as an empty token; the user
    // entry is written in both cases.
    void signIn(const QString &access, const QString &refresh)
    {
        if (!access.isNull())
            secrets.values.insert("accessToken", access);
        if (!refresh.isNull())
            secrets.values.insert("refreshToken", refresh);
        storage.values.insert("user", QString::fromUtf8(compact(kUser)));
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so every row starts
    // with a new server on its own port, empty stores and a new client. A failed check here skips
    // the row.
    void init()
    {
        server = std::make_unique<FixtureServer>();
        QVERIFY(server->isListening());
        storage.values.clear();
        secrets.values.clear();
        notices = std::make_unique<Notices>(nullptr);
        api = std::make_unique<ApiClient>(server->baseUrl(), storage, secrets, *notices);
    }
    void cleanup()
    {
        // The client goes before the server it talks to. It is also gone by the time the next
        // init() replaces the notices object it was given.
        api.reset();
        server.reset();
    }

    // Each operation sends its method, path, query and body exactly; bodies leave fields out
    // where the operation says so.
    void endpoints_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body"); // empty: no body at all

        // The typed parameters turn the lambdas and string literals into the exact column types,
        // because Qt Test checks the type of each value streamed into a row.
        auto row = [](const char *name, Call call, QByteArray method, QByteArray path,
                      QByteArray query, QByteArray body) {
            QTest::newRow(name) << call << method << path << query << body;
        };
        row("register", [](ApiClient &a) { return a.registerAccount("ana", "ana@x.org", "segredo123", "CODE-1"); },
            "POST", "/api/auth/register", "",
            "{\"email\":\"ana@x.org\",\"inviteCode\":\"CODE-1\",\"password\":\"segredo123\",\"username\":\"ana\"}");
        // An empty invite code leaves the field out instead of sending an empty string.
        row("register without invite", [](ApiClient &a) { return a.registerAccount("ana", "ana@x.org", "segredo123", ""); },
            "POST", "/api/auth/register", "",
            "{\"email\":\"ana@x.org\",\"password\":\"segredo123\",\"username\":\"ana\"}");
        row("login", [](ApiClient &a) { return a.login("ana@x.org", "segredo123"); },
            "POST", "/api/auth/login", "", "{\"email\":\"ana@x.org\",\"password\":\"segredo123\"}");
        row("logout", [](ApiClient &a) { return a.logout("r1"); },
            "POST", "/api/auth/logout", "", "{\"refreshToken\":\"r1\"}");
        row("getMe", [](ApiClient &a) { return a.getMe(); }, "GET", "/api/users/me", "", "");
        // Three rules meet in this row. The empty customStatus goes out as null, the explicit null
        // avatar stays null, and status is dropped from the body, since it has its own endpoint in
        // the updateStatus row.
        row("updateProfile", [](ApiClient &a) {
                return a.updateProfile(QJsonObject{{"displayName", "Ana"}, {"bio", "oi"}, {"customStatus", ""},
                                                   {"avatar", QJsonValue::Null}, {"banner", "https://b/x.png"},
                                                   {"nameFont", "mono"}, {"nameColor", "gold"},
                                                   {"nameEffect", "glow"}, {"profileAccent", "rose"},
                                                   {"status", "dnd"}});
            },
            "PATCH", "/api/users/me", "",
            "{\"avatar\":null,\"banner\":\"https://b/x.png\",\"bio\":\"oi\",\"customStatus\":null,\"displayName\":\"Ana\",\"nameColor\":\"gold\",\"nameEffect\":\"glow\",\"nameFont\":\"mono\",\"profileAccent\":\"rose\"}");
        // Only the fields given are sent, and a status text that is not empty passes through
        // unchanged.
        row("updateProfile keeps status text", [](ApiClient &a) { return a.updateProfile(QJsonObject{{"customStatus", "lendo"}}); },
            "PATCH", "/api/users/me", "", "{\"customStatus\":\"lendo\"}");
        row("updateStatus", [](ApiClient &a) { return a.updateStatus("dnd"); },
            "PATCH", "/api/users/me/status", "", "{\"status\":\"dnd\"}");
        row("getUsers", [](ApiClient &a) { return a.getUsers(); }, "GET", "/api/users", "", "");
        row("getAdminUsers", [](ApiClient &a) { return a.getAdminUsers(); }, "GET", "/api/admin/users", "", "");
        row("getInvites", [](ApiClient &a) { return a.getInvites(); }, "GET", "/api/admin/access/invites", "", "");
        row("createInvite", [](ApiClient &a) { return a.createInvite("amigos", 3, 7); },
            "POST", "/api/admin/access/invites", "", "{\"days\":7,\"label\":\"amigos\",\"maxUses\":3}");
        row("revokeInvite", [](ApiClient &a) { return a.revokeInvite("i1"); },
            "DELETE", "/api/admin/access/invites/i1", "", "");
        // Blocking and unblocking share one method and path; only the flag in the body tells them
        // apart.
        row("blockUser", [](ApiClient &a) { return a.blockUser("u2", true); },
            "PATCH", "/api/admin/access/users/u2/block", "", "{\"blocked\":true}");
        row("unblockUser", [](ApiClient &a) { return a.blockUser("u2", false); },
            "PATCH", "/api/admin/access/users/u2/block", "", "{\"blocked\":false}");
        // The id must stay a single path segment: the space becomes %20 and the slash %2F. A bare
        // slash would split "u 2/x" into two segments and address another route.
        row("updateUserRole encoded", [](ApiClient &a) { return a.updateUserRole("u 2/x", "moderator"); },
            "PATCH", "/api/admin/users/u%202%2Fx/role", "", "{\"role\":\"moderator\"}");
        row("moderateVoice", [](ApiClient &a) { return a.moderateVoice("u2", "mute"); },
            "PATCH", "/api/voice/users/u2/moderation", "", "{\"action\":\"mute\"}");
        row("getVoicePresence", [](ApiClient &a) { return a.getVoicePresence(); }, "GET", "/api/voice/presence", "", "");
        row("moveVoice", [](ApiClient &a) { return a.moveVoice("u2", "c9"); },
            "POST", "/api/voice/users/u2/move", "", "{\"channelId\":\"c9\"}");
        row("getVoiceToken", [](ApiClient &a) { return a.getVoiceToken("channel-c9"); },
            "POST", "/api/voice/token", "", "{\"roomName\":\"channel-c9\"}");
        row("getChannels", [](ApiClient &a) { return a.getChannels(); }, "GET", "/api/channels", "", "");
        row("createChannel", [](ApiClient &a) { return a.createChannel("geral", "text", "k1"); },
            "POST", "/api/channels", "", "{\"categoryId\":\"k1\",\"name\":\"geral\",\"type\":\"text\"}");
        // An empty category id is left out, so the body holds just the name and type.
        row("createChannel uncategorised", [](ApiClient &a) { return a.createChannel("sala", "voice", ""); },
            "POST", "/api/channels", "", "{\"name\":\"sala\",\"type\":\"voice\"}");
        // A bare "?" would end the path and start the query, so it has to arrive as %3F. The
        // accented topic travels as UTF-8 in the body.
        row("updateChannel encoded", [](ApiClient &a) { return a.updateChannel("c 1?", "geral", "tópico"); },
            "PATCH", "/api/channels/c%201%3F", "", "{\"name\":\"geral\",\"topic\":\"tópico\"}");
        // A bare "#" would start a URL fragment, which is not sent to a server, and the request
        // would address "c" instead of "c#1".
        row("deleteChannel encoded", [](ApiClient &a) { return a.deleteChannel("c#1"); },
            "DELETE", "/api/channels/c%231", "", "");
        row("getChannelPermissions", [](ApiClient &a) { return a.getChannelPermissions("c1"); },
            "GET", "/api/channels/c1/permissions", "", "");
        row("updateChannelPermissions", [](ApiClient &a) {
                return a.updateChannelPermissions("c1", QJsonObject{{"role", "member"}, {"canView", true},
                                                                    {"canSendMessages", false}, {"canManageMessages", false},
                                                                    {"canConnect", true}, {"canSpeak", true}});
            },
            "PUT", "/api/channels/c1/permissions", "",
            "{\"canConnect\":true,\"canManageMessages\":false,\"canSendMessages\":false,\"canSpeak\":true,\"canView\":true,\"role\":\"member\"}");
        // Without a message to page from, the query holds the limit alone.
        row("getMessages limit", [](ApiClient &a) { return a.getMessages("c1", std::nullopt, 50); },
            "GET", "/api/messages/channel/c1", "limit=50", "");
        // The query is compared as text, so the order matters: before comes first, then limit. The
        // "&" and "=" inside the value become %26 and %3D, or "x=1" would be read as a parameter
        // of its own.
        row("getMessages before then limit", [](ApiClient &a) { return a.getMessages("c1", QString("m 9&x=1"), 20); },
            "GET", "/api/messages/channel/c1", "before=m%209%26x%3D1&limit=20", "");
        row("getMessages before only", [](ApiClient &a) { return a.getMessages("c1", QString("m9")); },
            "GET", "/api/messages/channel/c1", "before=m9", "");
        // With neither argument given there is no query at all.
        row("getMessages plain", [](ApiClient &a) { return a.getMessages("c1"); },
            "GET", "/api/messages/channel/c1", "", "");
        row("sendMessage", [](ApiClient &a) { return a.sendMessage("olá", "c1"); },
            "POST", "/api/messages", "", "{\"channelId\":\"c1\",\"content\":\"olá\"}");
        // The optional third argument adds replyToId; the row above shows the field left out
        // without it.
        row("sendMessage reply", [](ApiClient &a) { return a.sendMessage("sim", "c1", "m7"); },
            "POST", "/api/messages", "", "{\"channelId\":\"c1\",\"content\":\"sim\",\"replyToId\":\"m7\"}");
        row("updateMessage", [](ApiClient &a) { return a.updateMessage("m7", "editado"); },
            "PATCH", "/api/messages/m7", "", "{\"content\":\"editado\"}");
        row("deleteMessage", [](ApiClient &a) { return a.deleteMessage("m7"); }, "DELETE", "/api/messages/m7", "", "");
        row("addReaction", [](ApiClient &a) { return a.addReaction("m7", "👍"); },
            "POST", "/api/messages/m7/reactions", "", "{\"emoji\":\"👍\"}");
        // This emoji is two code points, the heart and a variation selector. Their UTF-8 bytes, E2
        // 9D A4 and EF B8 8F, are each percent-encoded in the path, while addReaction carries its
        // emoji in the JSON body.
        row("removeReaction encoded", [](ApiClient &a) { return a.removeReaction("m7", "❤️"); },
            "DELETE", "/api/messages/m7/reactions/%E2%9D%A4%EF%B8%8F", "", "");
    }
    void endpoints()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        // Every endpoint is called with a stored session, so each row, sign-in and registration
        // included, expects the bearer token below.
        signIn("tok-1", "ref-1");
        server->handler = [](const Request &) { return Reply::json(200, {{"ok", true}}); };

        const ApiResult result = QCoro::waitFor(call(*api));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.body.value("ok"), QJsonValue(true));

        // Exactly one request shows that a plain success triggers neither a renewal nor a
        // repetition.
        QCOMPARE(server->requests.size(), 1);
        const Request &r = server->requests.first();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        QCOMPARE(r.query, query);
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-1"));
        // A call without a body must also leave out the content type, not just send zero bytes.
        if (body.isEmpty()) {
            QVERIFY(r.body.isEmpty());
            QVERIFY(!r.has("content-type"));
        } else {
            // Both sides are parsed and written again, so the row's key order and spacing do not
            // matter.
            QCOMPARE(compact(r.json()), compact(QJsonDocument::fromJson(body).object()));
            QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        }
    }

    void headers_data()
    {
        // A null token means nothing is stored, whereas an empty one is stored. The last row
        // expects no Authorization header for the empty token either, rather than a bare "Bearer
        // ".
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<QByteArray>("authorization"); // empty: header absent
        QTest::newRow("GET, signed out") << QString() << false << QByteArray();
        QTest::newRow("POST, signed out") << QString() << true << QByteArray();
        QTest::newRow("GET, token stored") << "abc" << false << QByteArray("Bearer abc");
        QTest::newRow("POST, empty token") << "" << true << QByteArray();
    }
    void headers()
    {
        QFETCH(QString, token);
        QFETCH(bool, withBody);
        QFETCH(QByteArray, authorization);
        // Only the access token is stored, without a refresh token or user. No reply callback is
        // set, so the server's default 200 with "{}" counts as success.
        if (!token.isNull())
            secrets.values.insert("accessToken", token);

        const ApiResult result = QCoro::waitFor(
            withBody ? api->sendMessage("oi", "c1") : api->getChannels());
        QVERIFY(result.ok);
        const Request &r = server->requests.first();
        QCOMPARE(r.has("content-type"), withBody);
        // header() returns an empty value for a missing header, so this check is what tells an
        // absent header from an empty one.
        QCOMPARE(r.has("authorization"), !authorization.isEmpty());
        QCOMPARE(r.header("authorization"), authorization);
    }

    // The token is read from storage at each request, and the caller's headers win.
    void headersFollowStorageAndOverrides()
    {
        secrets.values.insert("accessToken", "first");
        QVERIFY(QCoro::waitFor(api->getUsers()).ok);
        // Changed behind the client's back: a client that cached the token would go on sending
        // "first".
        secrets.values.insert("accessToken", "second");
        ApiClient::RequestOptions options;
        options.headers = {{"Authorization", "Bearer chosen"}, {"X-Extra", "1"}};
        QVERIFY(QCoro::waitFor(api->request("/api/users", options)).ok);
        // A third call without options shows that the chosen header applied to one request only,
        // as it goes back to the stored "second".
        QVERIFY(QCoro::waitFor(api->getUsers()).ok);

        QCOMPARE(server->requests.size(), 3);
        QCOMPARE(server->requests[0].header("authorization"), QByteArray("Bearer first"));
        QCOMPARE(server->requests[1].header("authorization"), QByteArray("Bearer chosen"));
        QCOMPARE(server->requests[1].header("x-extra"), QByteArray("1"));
        QCOMPARE(server->requests[2].header("authorization"), QByteArray("Bearer second"));
    }

    void refreshAndRepeat_data()
    {
        // An answer with a new refresh token replaces the stored one; an answer without it must
        // leave "ref-1" in place, or the next renewal would have nothing to send.
        QTest::addColumn<QJsonObject>("refreshAnswer");
        QTest::addColumn<QString>("storedRefresh");
        QTest::newRow("rotated refresh token")
            << QJsonObject{{"accessToken", "new-access"}, {"refreshToken", "ref-2"}, {"expiresIn", 900}}
            << "ref-2";
        QTest::newRow("refresh token kept")
            << QJsonObject{{"accessToken", "new-access"}} << "ref-1";
    }
    void refreshAndRepeat()
    {
        QFETCH(QJsonObject, refreshAnswer);
        QFETCH(QString, storedRefresh);
        signIn("old-access", "ref-1");
        // The reply depends on the path and the token alone. The old token meets 401, the refresh
        // hands out "new-access", and the repetition with that token gets 201, a status that can
        // only come from the repeated request.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::json(200, refreshAnswer);
            if (r.header("authorization") == "Bearer new-access")
                return Reply::json(201, {{"reaction", QJsonObject{{"id", "r1"}}}});
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);

        const ApiResult result = QCoro::waitFor(api->addReaction("m1", "👍"));

        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, 201);
        QCOMPARE(result.body.value("reaction").toObject().value("id"), QJsonValue("r1"));
        QCOMPARE(expired.count(), 0);
        QCOMPARE(secrets.values.value("accessToken"), QString("new-access"));
        QCOMPARE(secrets.values.value("refreshToken"), storedRefresh);
        QVERIFY(storage.values.contains("user"));

        // The three requests are, in order, the original, the refresh and the repetition.
        QCOMPARE(server->requests.size(), 3);
        const Request &refresh = server->requests[1];
        QCOMPARE(refresh.method, QByteArray("POST"));
        QCOMPARE(refresh.path, QByteArray("/api/auth/refresh"));
        QCOMPARE(compact(refresh.json()), compact({{"refreshToken", "ref-1"}}));
        QCOMPARE(refresh.header("content-type"), QByteArray("application/json"));
        // The access token has just been refused, so the refresh identifies itself by the refresh
        // token in its body alone.
        QVERIFY(!refresh.has("authorization"));
        // The repetition is the same request with the new token.
        const Request &repeat = server->requests[2];
        QCOMPARE(repeat.path, server->requests[0].path);
        QCOMPARE(repeat.body, server->requests[0].body);
        QCOMPARE(repeat.header("authorization"), QByteArray("Bearer new-access"));
    }

    // Every way the renewal can fail ends the session once and fails with the 401's text.
    void sessionExpires_data()
    {
        QTest::addColumn<QString>("storedRefresh"); // null: none stored
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QByteArray>("refreshBody");
        QTest::addColumn<bool>("repeatFails");
        QTest::addColumn<int>("requestCount");
        // With nothing to present, no refresh is sent, so the count is 1 and the refresh status
        // and body in this row are not used.
        QTest::newRow("no refresh token") << QString() << 0 << QByteArray() << false << 1;
        QTest::newRow("refresh refused") << "ref-1" << 401 << QByteArray("{\"message\":\"x\"}") << false << 2;
        QTest::newRow("refresh body not JSON") << "ref-1" << 200 << QByteArray("ok") << false << 2;
        // Valid JSON with status 200 still counts as a failed renewal if it holds no access token.
        QTest::newRow("refresh without access token") << "ref-1" << 200 << QByteArray("{}") << false << 2;
        // The count of 3 is original, refresh and repetition. A 401 on the repetition is final;
        // renewing again could loop for as long as the server kept refusing.
        QTest::newRow("repetition meets 401") << "ref-1" << 200
                                              << QByteArray("{\"accessToken\":\"new-access\"}") << true << 3;
    }
    void sessionExpires()
    {
        QFETCH(QString, storedRefresh);
        QFETCH(int, refreshStatus);
        QFETCH(QByteArray, refreshBody);
        QFETCH(bool, repeatFails);
        QFETCH(int, requestCount);
        signIn("old-access", storedRefresh);
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::raw(refreshStatus, refreshBody, "application/json");
            // With repeatFails set, even the renewed token falls through to the 401 below.
            if (!repeatFails && r.header("authorization") == "Bearer new-access")
                return Reply::json(200, {{"user", kUser}});
            return Reply::json(401, {{"message", "Sessão expirada"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);

        const ApiResult result = QCoro::waitFor(api->getMe());

        QVERIFY(!result.ok);
        QCOMPARE(result.status, 401);
        // The text comes from the request's own 401. In the "refresh refused" row the refresh
        // answers "x", which must not reach the caller.
        QCOMPARE(result.error, QString("Sessão expirada"));
        QCOMPARE(expired.count(), 1);
        // Ending the session removes both tokens and the user entry, so nothing of it is left in
        // either store.
        QVERIFY(!secrets.values.contains("accessToken"));
        QVERIFY(!secrets.values.contains("refreshToken"));
        QVERIFY(!storage.values.contains("user"));
        QCOMPARE(server->requests.size(), requestCount);
        // One refresh is expected whenever more than the original request was sent, also in the
        // row with three requests.
        QCOMPARE(server->requestsTo("/api/auth/refresh").size(), requestCount > 1 ? 1 : 0);
    }

    // Requests meeting 401 at once share one renewal: with refresh tokens that rotate, a second
    // renewal would present a token already used.
    void parallelRequestsShareOneRenewal()
    {
        signIn("old-access", "ref-1");
        QString currentRefresh = "ref-1";
        // Models a server that accepts each refresh token once. The first refresh moves
        // currentRefresh from "ref-1" to "ref-2", so a second one still sending "ref-1" would get
        // 401 and make the session end.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh") {
                if (r.json().value("refreshToken").toString() != currentRefresh)
                    return Reply::json(401, {{"message", "Token reutilizado"}});
                currentRefresh = "ref-2";
                return Reply::json(200, {{"accessToken", "new-access"}, {"refreshToken", "ref-2"}});
            }
            if (r.header("authorization") == "Bearer new-access")
                return Reply::json(200, {{"path", QString::fromUtf8(r.path)}});
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);

        // All three calls start before the first wait, so each goes out with the old token and
        // meets its own 401. Waiting on each in turn would let the first one renew before the
        // others were sent, and nothing would be shared.
        auto first = api->getUsers();
        auto second = api->getChannels();
        auto third = api->getVoicePresence();
        const ApiResult a = QCoro::waitFor(first);
        const ApiResult b = QCoro::waitFor(second);
        const ApiResult c = QCoro::waitFor(third);

        QVERIFY(a.ok && b.ok && c.ok);
        // The server echoes the path, which shows that each caller gets the answer to its own
        // request after the shared renewal.
        QCOMPARE(a.body.value("path"), QJsonValue("/api/users"));
        QCOMPARE(b.body.value("path"), QJsonValue("/api/channels"));
        QCOMPARE(c.body.value("path"), QJsonValue("/api/voice/presence"));
        QCOMPARE(server->requestsTo("/api/auth/refresh").size(), 1);
        QCOMPARE(expired.count(), 0);
        QCOMPARE(secrets.values.value("refreshToken"), QString("ref-2"));

        // A request that meets 401 after another one renewed just repeats with the new token.
        secrets.values.insert("accessToken", "old-access");
        // Forgets the earlier refresh, so the count below covers the late request alone.
        server->requests.clear();
        // The call must come before renew(). In the other order the request would go out with the
        // new token and never meet a 401. Its answer can only be handled once waitFor() runs the
        // event loop, when the new token is already stored.
        auto late = api->getUsers();
        api->tokens().renew("new-access", QString());
        QVERIFY(QCoro::waitFor(late).ok);
        QCOMPARE(server->requestsTo("/api/auth/refresh").size(), 0);
    }

    // A renewal that fails is shared too: the session ends once, and every request fails with
    // its own 401 text.
    void aSharedRenewalThatFailsExpiresOnce()
    {
        signIn("old-access", "ref-1");
        // The refresh and the plain requests are refused with different texts, so the checks below
        // can tell which answer an error came from.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::json(401, {{"message", "Sessão encerrada"}});
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);
        auto first = api->getUsers();
        auto second = api->getChannels();
        const ApiResult a = QCoro::waitFor(first);
        const ApiResult b = QCoro::waitFor(second);
        QCOMPARE(a.error, QString("Token expirado"));
        QCOMPARE(b.error, QString("Token expirado"));
        // Both requests fail, yet there is one refresh and one signal; a signal per failed request
        // would give 2 here.
        QCOMPARE(expired.count(), 1);
        QCOMPARE(server->requestsTo("/api/auth/refresh").size(), 1);
        QVERIFY(api->tokens().isEmpty());
    }

    // A refresh that got no answer about the session (a server error) leaves the session as it
    // is: only a refusal ends it.
    void renewalWithoutAnswerKeepsTheSession_data()
    {
        // The 5xx statuses stand in contrast to the refused refresh in sessionExpires(), where a
        // 401 ends the session.
        QTest::addColumn<int>("refreshStatus");
        QTest::newRow("server error") << 500;
        QTest::newRow("bad gateway") << 502;
        QTest::newRow("unavailable") << 503;
    }
    void renewalWithoutAnswerKeepsTheSession()
    {
        QFETCH(int, refreshStatus);
        signIn("old-access", "ref-1");
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::json(refreshStatus, {{"message", "Falha no servidor"}});
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);
        const ApiResult result = QCoro::waitFor(api->getUsers());
        // The caller still sees the original 401 and its text, not the refresh's 5xx or "Falha no
        // servidor".
        QCOMPARE(result.status, 401);
        QCOMPARE(result.error, QString("Token expirado"));
        QCOMPARE(expired.count(), 0);
        // Both tokens and the user entry stay exactly as signIn() wrote them.
        QCOMPARE(secrets.values.value("accessToken"), QString("old-access"));
        QCOMPARE(secrets.values.value("refreshToken"), QString("ref-1"));
        QVERIFY(storage.values.contains("user"));
    }

    // A 401 on sign-in, registration or sign-out is the answer itself: nothing is renewed and no
    // session is ended, whatever is stored.
    void sessionCallsDoNotRenew_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("tokensStored");
        // Named with the column's type because a bare lambda has a type of its own, which would
        // not match the column.
        const Call login = [](ApiClient &c) { return c.login("ana@example.org", "errada"); };
        const Call registration = [](ApiClient &c) {
            return c.registerAccount("ana", "ana@example.org", "senha-forte", "convite");
        };
        const Call logout = [](ApiClient &c) { return c.logout("ref-1"); };
        QTest::newRow("login") << login << false;
        // Here a refresh token is at hand and a renewal would be possible, so this row shows that
        // the kind of call decides, not the lack of a token.
        QTest::newRow("login with a stale session stored") << login << true;
        QTest::newRow("register") << registration << false;
        QTest::newRow("logout") << logout << true;
    }
    void sessionCallsDoNotRenew()
    {
        QFETCH(Call, call);
        QFETCH(bool, tokensStored);
        if (tokensStored)
            signIn("old-access", "ref-1");
        server->handler = [](const Request &) {
            return Reply::json(401, {{"message", "E-mail ou senha inválidos"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);
        const ApiResult result = QCoro::waitFor(call(*api));
        QCOMPARE(result.error, QString("E-mail ou senha inválidos"));
        QCOMPARE(expired.count(), 0);
        // A single request means that neither a refresh nor a repetition followed the 401.
        QCOMPARE(server->requests.size(), 1);
        // The stored tokens are the same before and after: a refused logout does not clear them,
        // and a refused login neither clears nor creates any.
        QCOMPARE(api->tokens().isEmpty(), !tokensStored);
    }

    // A 401 that arrives after its session ended or was replaced is neither renewed nor ends
    // the new session; a renewal answer that arrives after a new sign-in is dropped.
    void staleUnauthorizedAnswersTouchNoOtherSession_data()
    {
        QTest::addColumn<bool>("duringRefresh"); // the new sign-in happens while the refresh runs
        QTest::newRow("sign-in while the request runs") << false;
        QTest::newRow("sign-in while the renewal runs") << true;
    }
    void staleUnauthorizedAnswersTouchNoOtherSession()
    {
        QFETCH(bool, duringRefresh);
        signIn("old-access", "ref-1");
        const QJsonObject fresh{{"accessToken", "a2"}, {"refreshToken", "r2"}};
        // The new sign-in happens inside the callback, after the request has arrived and before
        // its answer is written, which fixes the order without timers. In the first row the 401
        // meets tokens "a2" and "r2" already in place; in the second, the refresh answer does.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh") {
                if (duringRefresh)
                    api->tokens().begin(fresh);
                return Reply::json(200, {{"accessToken", "renewed"}, {"refreshToken", "rotated"}});
            }
            if (!duringRefresh)
                api->tokens().begin(fresh);
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        QSignalSpy expired(notices.get(), &Notices::authExpired);
        const ApiResult result = QCoro::waitFor(api->getUsers());
        QVERIFY(!result.ok);
        QCOMPARE(expired.count(), 0);
        // The tokens must be those of the new sign-in. Finding "renewed" and "rotated" would mean
        // that the late refresh answer had overwritten them.
        QCOMPARE(secrets.values.value("accessToken"), QString("a2"));
        QCOMPARE(secrets.values.value("refreshToken"), QString("r2"));
        // In the first row the 401 belongs to a session already replaced, so no refresh is sent.
        // In the second, the refresh was under way before the sign-in, hence 1.
        QCOMPARE(server->requestsTo("/api/auth/refresh").size(), duringRefresh ? 1 : 0);
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        // The expected text follows three cases. A message that is a non-empty string is used as
        // it is; JSON whose message is missing, empty or not a string gives "Request failed"; a
        // body that is not JSON, the empty one included, gives the reason phrase of the status.
        QTest::newRow("server message") << 400 << QByteArray("{\"message\":\"Nome já em uso\"}")
                                        << QByteArray("application/json") << "Nome já em uso";
        QTest::newRow("JSON without message") << 403 << QByteArray("{\"error\":\"forbidden\"}")
                                              << QByteArray("application/json") << "Request failed";
        QTest::newRow("empty message") << 500 << QByteArray("{\"message\":\"\"}")
                                       << QByteArray("application/json") << "Request failed";
        QTest::newRow("message not a text") << 422 << QByteArray("{\"message\":42}")
                                            << QByteArray("application/json") << "Request failed";
        QTest::newRow("HTML page") << 502 << QByteArray("<html>proxy down</html>")
                                   << QByteArray("text/html") << "Bad Gateway";
        QTest::newRow("empty body") << 404 << QByteArray() << QByteArray("text/plain") << "Not Found";
    }
    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        signIn("tok", "ref");
        server->handler = [&](const Request &) { return Reply::raw(status, body, contentType); };
        QSignalSpy expired(notices.get(), &Notices::authExpired);

        const ApiResult result = QCoro::waitFor(api->updateStatus("idle"));

        QVERIFY(!result.ok);
        QCOMPARE(result.status, status);
        QCOMPARE(result.error, expected);
        // None of the rows is a 401, so the session has to survive each of these failures.
        QCOMPARE(expired.count(), 0);
        QCOMPARE(secrets.values.value("accessToken"), QString("tok"));
    }

    void successAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("noContent");
        // Success takes either a 204 or a body that parses to a JSON object. An empty 200 is not
        // treated like a 204, and the array fails although it is valid JSON, because the result's
        // body is an object.
        QTest::newRow("204") << 204 << QByteArray() << true << true;
        QTest::newRow("200 with JSON") << 200 << QByteArray("{\"deleted\":true}") << true << false;
        QTest::newRow("200 empty") << 200 << QByteArray() << false << false;
        QTest::newRow("200 not JSON") << 200 << QByteArray("deleted") << false << false;
        QTest::newRow("200 JSON array") << 200 << QByteArray("[1,2]") << false << false;
        QTest::newRow("200 truncated JSON") << 200 << QByteArray("{\"deleted\":") << false << false;
    }
    void successAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, noContent);
        server->handler = [&](const Request &) { return Reply::raw(status, body, "application/json"); };

        const ApiResult result = QCoro::waitFor(api->deleteMessage("m1"));

        QCOMPARE(result.ok, ok);
        // The HTTP status is reported as received, so a result can carry 200 and still not be ok.
        QCOMPARE(result.status, status);
        QCOMPARE(result.noContent, noContent);
        if (ok) {
            QVERIFY(result.error.isEmpty());
            // For the 204 row both sides are empty objects, as parsing an empty body yields one.
            QCOMPARE(result.body, QJsonDocument::fromJson(body).object());
        } else {
            QCOMPARE(result.error, QString("O servidor enviou uma resposta inválida."));
        }
    }

    void unreachableServer()
    {
        // Listening and closing again yields a port that was free a moment ago and now has no
        // listener, so the connection is refused without relying on a fixed port number.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        signIn("tok", "ref");
        // Uses the fixture's stores and notices, so the checks below would notice a session ended
        // by mistake.
        ApiClient offline(QStringLiteral("http://127.0.0.1:%1").arg(port), storage, secrets, *notices);
        QSignalSpy expired(notices.get(), &Notices::authExpired);

        const ApiResult result = QCoro::waitFor(offline.getMe());

        QVERIFY(!result.ok);
        // Status 0 stands for no HTTP answer at all, which keeps a network failure apart from a
        // 401.
        QCOMPARE(result.status, 0);
        QCOMPARE(result.error, QString("Não foi possível conectar ao servidor."));
        QCOMPARE(expired.count(), 0);
        QCOMPARE(secrets.values.value("accessToken"), QString("tok"));
        QVERIFY(storage.values.contains("user"));
    }

    // A client destroyed while a request waits for its answer ends that request instead of
    // leaving it suspended for ever.
    void clientDestroyedInFlight()
    {
        // Connections to it are accepted but never answered, which leaves the request waiting.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        auto doomed = std::make_unique<ApiClient>(
            QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), storage, secrets,
            *notices);
        std::optional<ApiResult> result;
        // The coroutine takes references as parameters instead of capturing them. The closure is a
        // temporary that is gone after this statement, and captures would go with it, while
        // parameters live in the coroutine's frame. The client reference is used only to start the
        // call; the result outlives the coroutine.
        auto pending = [](ApiClient &client, std::optional<ApiResult> &out) -> QCoro::Task<> {
            out = co_await client.getMe();
        }(*doomed, result);
        // Waits up to five seconds for the client to connect, so the request is really under way
        // when the client is destroyed. The check after it confirms that the coroutine is still
        // suspended.
        QVERIFY(silent.waitForNewConnection(5000));
        QVERIFY(!result);

        doomed.reset();

        // Runs the event loop while polling, so the coroutine may resume either during the reset
        // or shortly after it.
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->ok);
        // The caller gets the same status and text as for an unreachable server.
        QCOMPARE(result->status, 0);
        QCOMPARE(result->error, QString("Não foi possível conectar ao servidor."));
    }
};

// A core application without a GUI is enough here, as the tests need just an event loop. The moc
// file is included below because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
