/*
 * Follows a sign-in through SessionStore, the ApiClient under it and the two storages they share:
 * the user record lies in storage, the token pair in secrets. A store that finds both tokens
 * starts out hydrating, and restore() then asks the server. A definite answer confirms or clears
 * the session, while a missing one keeps it and plans a retry. Each test scripts the server
 * through its handler, and the ones that need retries pass a ManualTimer, whose State records the
 * delays and lets the test fire them by hand.
 */
#include "FixtureServer.h"
#include "ManualTimer.h"

#include "Notices.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcorotask.h>

using Reply = FixtureServer::Reply;
using Request = FixtureServer::Request;

namespace {

// The stored user has role member. The confirmed answer in restore_data() says moderator, which
// tells the server's record from the stored one.
const QJsonObject kUser{{"id", "u1"}, {"username", "ana"}, {"role", "member"}, {"status", "online"}};

QString text(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Stored users are compared as parsed objects, so the layout of the JSON text does not matter. An
// absent or broken text gives an empty object.
QJsonObject parse(const QString &s)
{
    return QJsonDocument::fromJson(s.toUtf8()).object();
}

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureServer> server;
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    std::unique_ptr<Notices> notices;
    std::unique_ptr<ApiClient> api;

    // Writes a session straight into the storages, as an earlier run would have left it. Call it
    // before building the SessionStore, which takes its starting state from there.
    void storeSession()
    {
        storage.values.insert("user", text(kUser));
        secrets.values.insert("accessToken", "acc");
        secrets.values.insert("refreshToken", "ref");
    }
    // Checks the getters, the properties and both storages, since signing out must clear all of
    // them. A failed QVERIFY returns only from this helper; the test is marked as failed, but its
    // caller goes on.
    void verifySignedOut(const SessionStore &session)
    {
        QVERIFY(!session.hasUser());
        QVERIFY(!session.hasTokens());
        QVERIFY(!session.isAuthenticated());
        QVERIFY(!session.isHydrating());
        QVERIFY(session.property("user").isNull());
        QVERIFY(session.property("tokens").isNull());
        QVERIFY(!storage.values.contains("user"));
        QVERIFY(!secrets.values.contains("accessToken"));
        QVERIFY(!secrets.values.contains("refreshToken"));
    }

private slots:
    // Runs before every test and every data row. The server comes first because the client needs
    // its address. The storages are cleared in place, as they are members that live for the whole
    // run.
    void init()
    {
        server = std::make_unique<FixtureServer>();
        storage.values.clear();
        secrets.values.clear();
        notices = std::make_unique<Notices>(nullptr);
        api = std::make_unique<ApiClient>(server->baseUrl(), storage, secrets, *notices);
    }
    void cleanup()
    {
        // The client goes before the server it talks to, and before the next init() replaces the
        // notices it was given.
        api.reset();
        server.reset();
    }

    void initialValues_data()
    {
        QTest::addColumn<QString>("user");    // null: key absent
        QTest::addColumn<QString>("access");  // null: key absent
        QTest::addColumn<QString>("refresh"); // null: key absent
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("hasTokens");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("hydrating");
        const QString user = text(kUser);
        QTest::newRow("nothing stored") << QString() << QString() << QString() << false << false << false << false;
        // A token pair counts only when both halves are there. Authenticated needs user and pair,
        // while hydrating follows from the pair alone: tokens without a user give false, true,
        // false, true.
        QTest::newRow("user only") << user << QString() << QString() << true << false << false << false;
        QTest::newRow("user and access token") << user << "acc" << QString() << true << false << false << false;
        QTest::newRow("tokens only") << QString() << "acc" << "ref" << false << true << false << true;
        QTest::newRow("user and tokens") << user << "acc" << "ref" << true << true << true << true;
        // A user text that cannot be read counts as no user, but the tokens still stand and the
        // session still waits for confirmation.
        QTest::newRow("user not JSON") << "{broken" << "acc" << "ref" << false << true << false << true;
        QTest::newRow("user JSON but not an object") << "[1,2]" << "acc" << "ref" << false << true << false << true;
        QTest::newRow("empty refresh token") << user << "acc" << "" << true << false << false << false;
    }
    void initialValues()
    {
        QFETCH(QString, user);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        // The test is for null and not for empty, so that a row can also store an empty text under
        // a key.
        if (!user.isNull())
            storage.values.insert("user", user);
        if (!access.isNull())
            secrets.values.insert("accessToken", access);
        if (!refresh.isNull())
            secrets.values.insert("refreshToken", refresh);

        SessionStore session(*api, storage);

        QTEST(session.hasUser(), "hasUser");
        QTEST(session.hasTokens(), "hasTokens");
        QTEST(session.isAuthenticated(), "authenticated");
        QTEST(session.isHydrating(), "hydrating");
        QCOMPARE(session.property("user").isNull(), !session.hasUser());
        if (session.hasUser())
            QCOMPARE(session.user(), kUser);
        if (session.hasTokens()) {
            // The lifetime is not among the stored values, so a pair read at start gets 900. The
            // extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(session.tokens(),
                     (QJsonObject{{"accessToken", "acc"}, {"refreshToken", "ref"}, {"expiresIn", 900}}));
            QCOMPARE(session.property("tokens").toMap().value("expiresIn").toInt(), 900);
        } else {
            QVERIFY(session.property("tokens").isNull());
        }
        // Reading the initial values never rewrites storage.
        QCOMPARE(storage.values.value("user"), user);
    }

    void loginStoresAndLogoutClears()
    {
        SessionStore session(*api, storage);
        QSignalSpy changed(&session, &SessionStore::changed);
        const QJsonObject tokens{{"accessToken", "a1"}, {"refreshToken", "r1"}, {"expiresIn", 900}};

        session.login(kUser, tokens);

        // User and tokens change together under a single signal, so listeners never see one
        // without the other through it.
        QCOMPARE(changed.count(), 1);
        QVERIFY(session.isAuthenticated());
        // A fresh login needs no confirmation, unlike a session read from storage.
        QVERIFY(!session.isHydrating());
        QCOMPARE(session.user(), kUser);
        QCOMPARE(session.tokens(), tokens);
        QCOMPARE(session.accessToken(), QString("a1"));
        QCOMPARE(session.property("user").toMap().value("username").toString(), QString("ana"));
        QCOMPARE(secrets.values.value("accessToken"), QString("a1"));
        QCOMPARE(secrets.values.value("refreshToken"), QString("r1"));
        QCOMPARE(parse(storage.values.value("user")), kUser);
        // Nothing secret ever lands in ordinary storage.
        QCOMPARE(storage.values.keys(), QStringList{"user"});

        session.logout();

        QCOMPARE(changed.count(), 2);
        verifySignedOut(session);
    }

    void updateUserMergesWhenSignedIn()
    {
        storeSession();
        SessionStore session(*api, storage);
        QSignalSpy changed(&session, &SessionStore::changed);

        // The fields are merged over the current user: status is replaced, customStatus is added,
        // and id, username and role stay.
        session.updateUser({{"status", "dnd"}, {"customStatus", "focado"}});

        QCOMPARE(changed.count(), 1);
        QJsonObject expected = kUser;
        expected.insert("status", "dnd");
        expected.insert("customStatus", "focado");
        QCOMPARE(session.user(), expected);
        QCOMPARE(parse(storage.values.value("user")), expected);
    }

    void updateUserWhileSignedOutDoesNothing_data()
    {
        QTest::addColumn<bool>("staleUserStored");
        QTest::newRow("nothing stored") << false;
        // Here hasUser() is true although nobody is signed in, so a check for a user alone would
        // let the update through.
        QTest::newRow("user without tokens") << true;
    }
    void updateUserWhileSignedOutDoesNothing()
    {
        QFETCH(bool, staleUserStored);
        if (staleUserStored)
            storage.values.insert("user", text(kUser));
        // Copied before the store is built, so the comparison also covers anything its constructor
        // might write.
        const auto before = storage.values;
        SessionStore session(*api, storage);
        QSignalSpy changed(&session, &SessionStore::changed);

        session.updateUser({{"status", "dnd"}});

        QCOMPARE(changed.count(), 0);
        QCOMPARE(storage.values, before);
        QVERIFY(!session.isAuthenticated());
    }

    // A definite answer settles the stored session; no answer keeps it and tries again.
    void restore_data()
    {
        QTest::addColumn<int>("status"); // 0: server unreachable
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "signed in", "signed out" or "waiting"
        QTest::addColumn<int>("refreshStatus");
        const QJsonObject fresh{{"id", "u1"}, {"username", "ana"}, {"role", "moderator"}};
        // A 200 signs in only if it carries a user object; without one it ends the session, as 403
        // does. The codes 429, 500 and 503 and a refused connection say nothing about the session,
        // so it waits.
        QTest::newRow("confirmed") << 200 << QJsonDocument(QJsonObject{{"user", fresh}}).toJson() << "signed in" << 401;
        QTest::newRow("answer without user") << 200 << QByteArray("{\"ok\":true}") << "signed out" << 401;
        QTest::newRow("user not an object") << 200 << QByteArray("{\"user\":\"u1\"}") << "signed out" << 401;
        // These two rows differ only in the renewal. A 401 makes the client try the refresh token
        // first: if that is refused with 401 too, the session is over, but if it meets a 503, the
        // question is still open and the session is kept.
        QTest::newRow("rejected") << 401 << QByteArray("{\"message\":\"Token inválido\"}") << "signed out" << 401;
        QTest::newRow("rejected, renewal unanswered") << 401 << QByteArray("{\"message\":\"Token inválido\"}") << "waiting" << 503;
        QTest::newRow("forbidden") << 403 << QByteArray("{\"message\":\"Conta bloqueada\"}") << "signed out" << 401;
        QTest::newRow("server error") << 500 << QByteArray("{\"message\":\"Erro interno\"}") << "waiting" << 401;
        QTest::newRow("unavailable") << 503 << QByteArray("Service Unavailable") << "waiting" << 401;
        QTest::newRow("too many requests") << 429 << QByteArray("{}") << "waiting" << 401;
        QTest::newRow("unreachable") << 0 << QByteArray() << "waiting" << 401;
    }
    void restore()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(int, refreshStatus);
        storeSession();

        // Stays null unless the row wants an unreachable server; the other rows use the client
        // from init().
        std::unique_ptr<ApiClient> client;
        if (status == 0) {
            // A port that was free a moment ago refuses the connection.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            // Read before close(), after which serverPort() would return 0.
            const quint16 port = probe.serverPort();
            probe.close();
            client = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:%1").arg(port),
                                                 storage, secrets, *notices);
        }
        // The refresh path is answered apart from the confirmation, so that a row can set the two
        // results independently.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::json(refreshStatus, {{"message", "Sessão expirada"}});
            return Reply::raw(status, body, "application/json");
        };
        // Declared before the session so that it outlives the timer the session owns. The same
        // holds in the other tests with a ManualTimer.
        ManualTimer::State retry;
        SessionStore session(client ? *client : *api, storage,
                             std::make_unique<ManualTimer>(retry));
        QVERIFY(session.isHydrating());
        QSignalSpy changed(&session, &SessionStore::changed);

        // The task also ends when there was no answer: it finishes once the retry is planned and
        // does not wait for it.
        QCoro::waitFor(session.restore());

        if (outcome == "signed out") {
            // Clearing user, tokens and hydrating counts as one change, and a settled session must
            // not leave a retry behind.
            QCOMPARE(changed.count(), 1);
            verifySignedOut(session);
            QVERIFY(retry.delays.isEmpty());
            return;
        }
        if (outcome == "waiting") {
            // The stored session is intact; the restoring screen stays with a retry planned.
            QCOMPARE(changed.count(), 1);
            // All three hold at once: the user still counts as signed in, but unconfirmed, and the
            // next attempt is planned.
            QVERIFY(session.isHydrating());
            QVERIFY(session.isRestoreWaiting());
            QVERIFY(session.isAuthenticated());
            QCOMPARE(session.user(), kUser);
            QCOMPARE(secrets.values.value("accessToken"), QString("acc"));
            QCOMPARE(secrets.values.value("refreshToken"), QString("ref"));
            QCOMPARE(parse(storage.values.value("user")), kUser);
            // Exactly one retry is planned, with the first delay of the schedule.
            QCOMPARE(retry.delays, QList<int>({1000}));
            return;
        }
        QCOMPARE(changed.count(), 1);
        QVERIFY(session.isAuthenticated());
        QVERIFY(!session.isHydrating());
        // The server's record wins over the stored one, both in memory and in storage.
        QCOMPARE(session.user().value("role"), QJsonValue("moderator"));
        QCOMPARE(parse(storage.values.value("user")).value("role"), QJsonValue("moderator"));
        // The token pair is the one known at start.
        QCOMPARE(session.tokens().value("accessToken"), QJsonValue("acc"));
        QCOMPARE(secrets.values.value("accessToken"), QString("acc"));
        QCOMPARE(secrets.values.value("refreshToken"), QString("ref"));
        // The confirmation was sent with the stored access token.
        QCOMPARE(server->requests.first().header("authorization"), QByteArray("Bearer acc"));
    }

    // While the server is down the confirmation is retried on the reconnect schedule; when it
    // answers again the user is in, and giving up signs out and stops the retries.
    void restoreRetriesUntilTheServerAnswers()
    {
        storeSession();
        // Captured by reference, so setting it later changes the answers of the handler already in
        // place.
        bool up = false;
        server->handler = [&](const Request &) {
            return up ? Reply::json(200, {{"user", kUser}})
                      : Reply::json(502, {{"message", "Bad gateway"}});
        };
        ManualTimer::State retry;
        SessionStore session(*api, storage, std::make_unique<ManualTimer>(retry));
        // Not awaited: the call returns at its first wait and goes on in the event loop, which the
        // QTRY macros keep running.
        session.restore();
        QTRY_COMPARE(retry.delays.size(), 1);
        for (int attempt = 1; attempt <= 6; ++attempt) {
            // Each round waits until the failed attempt has planned its next delay, so that there
            // is a timer to fire in the next round.
            fire(retry);
            QTRY_COMPARE(retry.delays.size(), attempt + 1);
        }
        // One delay from the first attempt and six from the loop. Each doubles the last up to a
        // limit of 30000: after 16000 would come 32000, so it stays at 30000.
        QCOMPARE(retry.delays, QList<int>({1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        QVERIFY(session.isHydrating());

        up = true;
        // Fires the seventh delay, still pending from the loop, and this attempt gets a 200.
        fire(retry);
        QTRY_VERIFY(!session.isHydrating());
        QVERIFY(session.isAuthenticated());
        QVERIFY(!session.isRestoreWaiting());
        QVERIFY(!retry.pending);

        // Another stored session, given up while it waits.
        SessionStore again(*api, storage, std::make_unique<ManualTimer>(retry));
        up = false;
        // The timer state is shared with the first store, so its old delays are dropped before the
        // new attempt.
        retry = {};
        again.restore();
        QTRY_VERIFY(again.isRestoreWaiting());
        // Must cancel the planned retry as well, or it would later ask the server about a session
        // that is gone.
        again.logout();
        verifySignedOut(again);
        QVERIFY(!retry.pending);
    }

    // The answer to a confirmation applies only to the session it was asked for.
    void restoreIgnoresAStaleAnswer_data()
    {
        QTest::addColumn<bool>("signInMeanwhile"); // otherwise: signed out meanwhile
        QTest::addColumn<int>("status");
        QTest::newRow("signed out, then confirmed") << false << 200;
        QTest::newRow("signed out, then refused") << false << 403;
        QTest::newRow("another sign-in, then confirmed") << true << 200;
        QTest::newRow("another sign-in, then refused") << true << 403;
        // Without the sign-in, a 500 would plan a retry. Here it must not, as the new session is
        // not the one that was being confirmed.
        QTest::newRow("another sign-in, then no answer") << true << 500;
    }
    void restoreIgnoresAStaleAnswer()
    {
        QFETCH(bool, signInMeanwhile);
        QFETCH(int, status);
        storeSession();
        ManualTimer::State retry;
        SessionStore session(*api, storage, std::make_unique<ManualTimer>(retry));
        const QJsonObject other{{"id", "u2"}, {"username", "bia"}};
        // The handler runs after the request has arrived and before its reply is sent, so the
        // session changes at exactly that point without any timing.
        server->handler = [&](const Request &) {
            // What happens while the answer is on its way.
            if (signInMeanwhile)
                session.login(other, {{"accessToken", "a2"}, {"refreshToken", "r2"}});
            else
                session.logout();
            // One body serves all rows: user for the 200, message for the errors. It names u1, so
            // wrongly applying it would show against u2 or an empty session.
            return Reply::json(status, {{"user", kUser}, {"message", "x"}});
        };

        QCoro::waitFor(session.restore());

        // Neither a retry nor the restoring state may survive, whatever the late answer said.
        QVERIFY(retry.delays.isEmpty());
        QVERIFY(!session.isHydrating());
        if (!signInMeanwhile) {
            verifySignedOut(session);
            return;
        }
        QVERIFY(session.isAuthenticated());
        // The late answer may neither put u1 back nor sign u2 out, in memory or in storage.
        QCOMPARE(session.user(), other);
        QCOMPARE(parse(storage.values.value("user")), other);
        QCOMPARE(session.accessToken(), QString("a2"));
        QCOMPARE(secrets.values.value("refreshToken"), QString("r2"));
    }

    // The pipeline's renewal is the session's token pair at once: one owner, always current.
    void renewalShowsInTheStore()
    {
        storeSession();
        // The first getUsers() carries acc and gets a 401, the refresh hands out acc-2 and ref-2,
        // and the repeated request with acc-2 gets the 200. The caller sees only that last result.
        server->handler = [&](const Request &r) {
            if (r.path == "/api/auth/refresh")
                return Reply::json(200, {{"accessToken", "acc-2"}, {"refreshToken", "ref-2"}});
            if (r.header("authorization") == "Bearer acc-2")
                return Reply::json(200, {{"users", QJsonArray()}});
            return Reply::json(401, {{"message", "Token expirado"}});
        };
        SessionStore session(*api, storage);
        QSignalSpy changed(&session, &SessionStore::changed);

        QVERIFY(QCoro::waitFor(api->getUsers()).ok);

        // The store was not called in between, yet it shows the new pair and has announced it
        // once, so tokens must not be copied and kept by its users.
        QCOMPARE(session.tokens().value("accessToken"), QJsonValue("acc-2"));
        QCOMPARE(session.tokens().value("refreshToken"), QJsonValue("ref-2"));
        QCOMPARE(session.property("tokens").toMap().value("accessToken").toString(), QString("acc-2"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(session.isAuthenticated());
    }
};

// No GUI is needed, but the QCoreApplication is: waitFor() and the QTRY macros depend on its event
// loop to move the requests along.
QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
