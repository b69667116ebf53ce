/*
 * One server process and one ApiClient serve the whole run, so what a test leaves on the server or
 * in storage is still there for the next one. The client and every SessionStore built on it work
 * on the same in-memory storage and secrets, which is how a second store can find the login of a
 * first. Registration uses up an invite, so each new account starts with createInvite().
 */
#include "JsonHttp.h"
#include "ServerProcess.h"

#include "Notices.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

// Sign-up, sign-in and session confirmation against a real veskar-server on loopback.
class TestAuthServer : public QObject
{
    Q_OBJECT

    ServerProcess server;
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    Notices notices{nullptr};
    // Declared last and so destroyed first, before the storages, notices and server it works with.
    std::unique_ptr<ApiClient> api;

private slots:
    // Runs once before the tests. If the server does not start, the function returns with api
    // still null, and Qt Test then runs none of the tests that would use it.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        api = std::make_unique<ApiClient>(server.baseUrl(), storage, secrets, notices);
    }

    void registerSignInAndRestore()
    {
        const QString invite = server.createInvite(false);
        QVERIFY(!invite.isEmpty());

        const ApiResult registered = QCoro::waitFor(
            api->registerAccount("bruna", "bruna@example.org", "senha-forte-1", invite));
        QVERIFY2(registered.ok, qPrintable(registered.error));
        const QJsonObject user = registered.body.value("user").toObject();
        const QJsonObject tokens = registered.body.value("tokens").toObject();
        QCOMPARE(user.value("username"), QJsonValue("bruna"));
        QCOMPARE(user.value("role"), QJsonValue("member"));
        QVERIFY(!tokens.value("accessToken").toString().isEmpty());
        QVERIFY(!tokens.value("refreshToken").toString().isEmpty());

        // The code was for one registration only; the server's own text reaches the caller.
        const ApiResult reused = QCoro::waitFor(
            api->registerAccount("carla", "carla@example.org", "senha-forte-2", invite));
        // Another name and e-mail are used here, so a duplicate account cannot be the cause of the
        // 403.
        QVERIFY(!reused.ok);
        QCOMPARE(reused.status, 403);
        QCOMPARE(reused.error, QString("Código de convite inválido."));

        const ApiResult signedIn =
            QCoro::waitFor(api->login("bruna@example.org", "senha-forte-1"));
        QVERIFY2(signedIn.ok, qPrintable(signedIn.error));
        {
            // The inner scope destroys this store before the next is built, as the end of a run
            // would.
            SessionStore session(*api, storage);
            session.login(signedIn.body.value("user").toObject(),
                          signedIn.body.value("tokens").toObject());
        }

        // A later start confirms the stored session with the server.
        SessionStore restarted(*api, storage);
        // Stored user and tokens count as signed in at once; hydrating stays on until restore()
        // has its answer.
        QVERIFY(restarted.isAuthenticated());
        QVERIFY(restarted.isHydrating());
        QCoro::waitFor(restarted.restore());
        QVERIFY(restarted.isAuthenticated());
        QVERIFY(!restarted.isHydrating());
        QCOMPARE(restarted.user().value("id"), user.value("id"));
        QCOMPARE(restarted.user().value("username"), QJsonValue("bruna"));
    }

    void wrongPassword()
    {
        // Drops the user and tokens that registerSignInAndRestore() left behind.
        storage.values.clear();
        secrets.values.clear();
        const QString invite = server.createInvite(false);
        // The account has to exist, so that the refusal below is about the password.
        QVERIFY(QCoro::waitFor(api->registerAccount("davi", "davi@example.org", "senha-forte-3",
                                                    invite))
                    .ok);

        const ApiResult result = QCoro::waitFor(api->login("davi@example.org", "senha-errada"));

        QVERIFY(!result.ok);
        QCOMPARE(result.error, QString("E-mail ou senha inválidos."));
        // The same refusal, asked for directly, carries that very text.
        const JsonReply direct = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            QJsonObject{{"email", "davi@example.org"}, {"password", "senha-errada"}});
        QCOMPARE(result.status, direct.status);
        QCOMPARE(result.error, direct.message());
    }
};

QTEST_GUILESS_MAIN(TestAuthServer)
#include "tst_auth_server.moc"
