// The sign-in and registration form controllers against the real server and a scripted one.
#include "Navigation.h"
#include "ScriptedServer.h"
#include "ServerProcess.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "pages/LoginController.h"
#include "pages/RegisterController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

// Drives the sign-in and registration controllers without any QML, through setters and submit
// calls, and checks what ends up in the error text, the session and the navigation. One real
// server process is started before the first test and serves the tests that need genuine accounts.
// The field rules and the destroyed form use a scripted server made inside the test, which can
// count requests or hold an answer back. Each test gets its own Services from makeServices, which
// empties the shared in-memory storages first, so no session carries over from one test to the
// next.
class TestAuthForms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void registrationRules_data();
    void registrationRules();
    void registerThenSignInWithRealServer();
    void wrongPasswordShowsServerText();
    void formDestroyedWhileRequestRuns();

private:
    std::unique_ptr<Services> makeServices(const QString &origin);

    // Started once in initTestCase and shared, so a test must not expect it to be free of what
    // another test registered.
    ServerProcess m_server;
    // Both storages are members so that they outlive the Services a test holds as a local
    // variable.
    MemoryKeyValueStorage m_storage;
    MemorySecretStorage m_secrets;
};

// The storages are emptied before Services is built, so a session left by an earlier test cannot
// be picked up. The location starts at "/login", which lets a test tell a real move to "/" from no
// move at all.
std::unique_ptr<Services> TestAuthForms::makeServices(const QString &origin)
{
    m_storage.values.clear();
    m_secrets.values.clear();
    return std::make_unique<Services>(origin, m_storage, m_secrets, QStringLiteral("/login"));
}

void TestAuthForms::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so they never run without a server.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestAuthForms::registrationRules_data()
{
    QTest::addColumn<QString>("inviteCode");
    QTest::addColumn<QString>("password");
    // An empty name means that the form must let the values through to the server.
    QTest::addColumn<QString>("rejectedField");
    QTest::addColumn<QString>("hint");

    // The rows come in pairs around each limit: 160 passes and 161 is refused, 8 passes and 7 is
    // refused. The other field stays valid, so only one rule can be the cause.
    QTest::newRow("invite of 160 is sent") << QString(160, u'k') << "12345678"
                                           << ""
                                           << "";
    QTest::newRow("invite of 161 is refused") << QString(161, u'k') << "12345678"
                                              << "inviteCode"
                                              << "Use no máximo 160 caracteres.";
    QTest::newRow("password of 8 is sent") << "abc"
                                           << "12345678"
                                           << ""
                                           << "";
    QTest::newRow("password of 7 is refused") << "abc"
                                              << "1234567"
                                              << "password"
                                              << "Use pelo menos 8 caracteres.";
    // Trimming would leave both values empty, so this row passes only if the spaces are counted
    // and sent unchanged.
    QTest::newRow("spaces count as typed") << " "
                                           << "        "
                                           << ""
                                           << "";
}

void TestAuthForms::registrationRules()
{
    QFETCH(QString, inviteCode);
    QFETCH(QString, password);
    QFETCH(QString, rejectedField);
    QFETCH(QString, hint);

    ScriptedServer fixture;
    QVERIFY(fixture.listen());
    // Accepted rows are answered with a refusal too, which lets them check that the server's
    // message reaches error().
    fixture.respondWith(400, QStringLiteral(R"({"message":"Convite inválido."})"));
    auto services = makeServices(fixture.baseUrl());
    RegisterController form;
    form.setServices(services.get());
    form.setUsername(QStringLiteral("bruno"));
    form.setEmail(QStringLiteral("bruno@example.com"));
    form.setInviteCode(inviteCode);
    form.setPassword(password);
    // Connected before the submission, because the refusal is signalled while it runs.
    QSignalSpy rejected(&form, &AuthForm::fieldRejected);

    // Runs an event loop until the coroutine ends. The result is not compared, as neither kind of
    // row ends in a registration.
    QCoro::waitFor(form.submitAsync());

    QCOMPARE(form.invalidField(), rejectedField);
    QCOMPARE(form.fieldHint(), hint);
    if (rejectedField.isEmpty()) {
        QCOMPARE(fixture.requestCount(), 1);
        // The body is compared with the typed text, so a value changed on its way out fails the
        // row.
        QCOMPARE(fixture.lastBody().value(QStringLiteral("inviteCode")).toString(), inviteCode);
        QCOMPARE(fixture.lastBody().value(QStringLiteral("password")).toString(), password);
        QCOMPARE(form.error(), QStringLiteral("Convite inválido."));
    } else {
        // With an invite of 161 characters, for example, there is one signal carrying "inviteCode"
        // and the server has seen no request.
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected.first().first().toString(), rejectedField);
        QCOMPARE(fixture.requestCount(), 0);
        QVERIFY(!form.busy());
    }
}

void TestAuthForms::registerThenSignInWithRealServer()
{
    const QString invite = m_server.createInvite();
    QVERIFY(!invite.isEmpty());
    auto services = makeServices(m_server.baseUrl());

    RegisterController registration;
    registration.setServices(services.get());
    registration.setUsername(QStringLiteral("carla"));
    registration.setInviteCode(invite);
    registration.setEmail(QStringLiteral("carla@example.com"));
    registration.setPassword(QStringLiteral("senha-forte-1"));
    QVERIFY(QCoro::waitFor(registration.submitAsync()));
    QCOMPARE(registration.error(), QString());
    // Registering is enough to be signed in: no LoginController has been used yet.
    QVERIFY(services->session().isAuthenticated());
    QCOMPARE(services->session().user().value(QStringLiteral("username")).toString(),
             QStringLiteral("carla"));
    QCOMPARE(services->navigation().location(), QStringLiteral("/"));

    // Ends the session and puts the route back, so the checks below can only be met by the sign-in
    // itself.
    services->session().logout();
    services->navigation().replace(QStringLiteral("/login"));

    LoginController login;
    login.setServices(services.get());
    login.setEmail(QStringLiteral("carla@example.com"));
    login.setPassword(QStringLiteral("senha-forte-1"));
    QVERIFY(QCoro::waitFor(login.submitAsync()));
    QVERIFY(services->session().isAuthenticated());
    QVERIFY(!services->session().accessToken().isEmpty());
    QCOMPARE(services->navigation().location(), QStringLiteral("/"));
    QVERIFY(!login.busy());
}

void TestAuthForms::wrongPasswordShowsServerText()
{
    auto services = makeServices(m_server.baseUrl());
    LoginController login;
    login.setServices(services.get());
    login.setEmail(QStringLiteral("ninguem@example.com"));
    login.setPassword(QStringLiteral("nao-existe"));
    QVERIFY(!QCoro::waitFor(login.submitAsync()));
    QVERIFY(!login.error().isEmpty());
    // The error must be something other than this fixed text, so a non-empty error alone is not
    // enough.
    QVERIFY(login.error() != QStringLiteral("Falha ao fazer login"));
    QVERIFY(!login.busy());
    QVERIFY(!services->session().isAuthenticated());
    QCOMPARE(services->navigation().location(), QStringLiteral("/login"));
}

void TestAuthForms::formDestroyedWhileRequestRuns()
{
    ScriptedServer fixture;
    QVERIFY(fixture.listen());
    // Keeps the answer back until release(), which leaves time to delete the form in between.
    fixture.setProperty("hold", true);
    auto services = makeServices(fixture.baseUrl());
    auto *login = new LoginController;
    login->setServices(services.get());
    login->setEmail(QStringLiteral("ana@example.com"));
    login->setPassword(QStringLiteral("segredo123"));
    // Starts the request and returns. Waiting for submitAsync() here would not end, since the
    // answer is held.
    login->submit();
    QVERIFY(login->busy());
    // The request must have reached the server before the form goes, or the test would not cover a
    // request under way.
    QTRY_COMPARE(fixture.requestCount(), 1);

    auto *network = services->api().findChild<QNetworkAccessManager *>();
    QVERIFY(network);
    // Watches the network manager rather than the form, because it is what still exists to report
    // that the answer came in.
    QSignalSpy answered(network, &QNetworkAccessManager::finished);
    delete login;
    // A complete, successful answer: if the deleted form's request were still acted on, the
    // session would become authenticated.
    fixture.release(
        200,
        QStringLiteral(R"({"user":{"id":"u1"},"tokens":{"accessToken":"a","refreshToken":"r"}})"));
    // The answer lands on a form that is gone: nothing may be touched, the session included.
    QTRY_COMPARE(answered.count(), 1);
    // Gives work queued by the answer a chance to run before the session is checked.
    QCoreApplication::processEvents();
    QVERIFY(!services->session().isAuthenticated());
}

QTEST_MAIN(TestAuthForms)
#include "tst_auth_forms.moc"
