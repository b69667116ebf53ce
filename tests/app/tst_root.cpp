// The root view: the session gate, what counts as an interface error, and reopening the
// interface after one.
#include "AppController.h"
#include "Host.h"
#include "Navigation.h"
#include "Services.h"
#include "api/SessionStore.h"
#include "components/ErrorBoundary.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QQmlContext>
#include <QtTest>

// Sends one screen of the application to another file.
class RedirectScreen : public QQmlAbstractUrlInterceptor
{
public:
    RedirectScreen(QString fileName, QUrl to) : m_fileName(std::move(fileName)), m_to(std::move(to))
    {
    }
    QUrl intercept(const QUrl &url, DataType) override
    {
        return url.fileName() == m_fileName ? m_to : url;
    }

private:
    QString m_fileName;
    QUrl m_to;
};

class TestRoot : public QObject
{
    Q_OBJECT

    static QQuickItem *findItem(Host &host, const char *name)
    {
        // Views hang below the window's content item visually, not as QObject children.
        QList<QQuickItem *> pending = host.window()->contentItem()->childItems();
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (item->objectName() == QLatin1String(name))
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    static void breakInterface(Host &host)
    {
        QQmlComponent broken(host.engine());
        broken.setData("import QtQuick\nItem { Component.onCompleted: null.boom() }",
                       QUrl(QStringLiteral("qrc:/Veskar/App/Broken.qml")));
        delete broken.create();
    }

private slots:
    void sessionGate_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("redirect");
        QTest::newRow("login, signed out") << "/login" << false << "login" << "" << "";
        QTest::newRow("login, signed in") << "/login" << true << "empty" << "" << "/";
        QTest::newRow("register, signed out") << "/register" << false << "register" << "" << "";
        QTest::newRow("register, signed in") << "/register" << true << "empty" << "" << "/";
        QTest::newRow("home, signed in") << "/" << true << "chat" << "" << "";
        QTest::newRow("home, signed out") << "/" << false << "empty" << "" << "/login";
        QTest::newRow("channel, signed in") << "/channels/c1" << true << "chat" << "c1" << "";
        QTest::newRow("channel, signed out") << "/channels/c1" << false << "empty" << ""
                                             << "/login";
        QTest::newRow("channel without id") << "/channels/" << true << "empty" << "" << "";
        QTest::newRow("unknown, signed in") << "/elsewhere" << true << "empty" << "" << "";
        QTest::newRow("unknown, signed out") << "/elsewhere" << false << "empty" << "" << "";
    }

    void sessionGate()
    {
        QFETCH(QString, location);
        QFETCH(bool, signedIn);
        QFETCH(QString, route);
        QFETCH(QString, channelId);
        QFETCH(QString, redirect);
        const AppController::Decision d = AppController::decide(location, signedIn);
        QCOMPARE(d.route, route);
        QCOMPARE(d.channelId, channelId);
        QCOMPARE(d.redirect, redirect);
    }

    // The screen the route area opens with, whose types the host has loading while the window's
    // frame is made.
    void firstScreen_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("page");
        QTest::newRow("home, signed out") << "/" << false << "login" << "pages/Login.qml";
        QTest::newRow("channel, signed out") << "/channels/c1" << false << "login"
                                             << "pages/Login.qml";
        QTest::newRow("register, signed out") << "/register" << false << "register"
                                              << "pages/Register.qml";
        QTest::newRow("login, signed in") << "/login" << true << "chat" << "pages/Chat.qml";
        QTest::newRow("unknown") << "/elsewhere" << false << "empty" << "";
    }

    void firstScreen()
    {
        QFETCH(QString, location);
        QFETCH(bool, signedIn);
        QFETCH(QString, route);
        QFETCH(QString, page);
        QCOMPARE(AppController::settledRoute(location, signedIn), route);
        QCOMPARE(AppController::pageOf(route), page);
        if (!page.isEmpty())
            QVERIFY(QFile::exists(QStringLiteral(":/Veskar/App/") + page));
    }

    // Signed out at start: no request, the sign-in screen.
    void startSignedOutShowsSignIn()
    {
        MemoryKeyValueStorage storage;
        storage.values.insert(QStringLiteral("user"), QStringLiteral("{\"id\":\"u1\"}"));
        MemorySecretStorage secrets;
        Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        QString error;
        QVERIFY2(host.start(&error), qPrintable(error));
        QCOMPARE(host.services()->navigation().location(), QStringLiteral("/login"));
        QVERIFY(!host.services()->session().isHydrating());
        QVERIFY(!host.services()->session().isAuthenticated());

    }

    // The window shows the screen of the route, and the restoring screen while a stored session
    // is being confirmed. Each of these screens is compiled when it is first shown.
    void windowShowsTheScreenOfTheSession()
    {
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        QString error;
        QVERIFY2(host.start(&error), qPrintable(error));
        QQuickItem *login = findItem(host, "loginPage");
        QVERIFY(login);
        // The route area took up the screen whose types the host had loading.
        QCOMPARE(qmlContext(login)->baseUrl(), Host::pageUrl(QStringLiteral("login")));
        host.services()->navigation().navigate(QStringLiteral("/register"));
        QTRY_VERIFY(findItem(host, "registerPage"));
        QVERIFY(!findItem(host, "loginPage"));

        MemoryKeyValueStorage stored;
        stored.values.insert(QStringLiteral("user"), QStringLiteral("{\"id\":\"u1\"}"));
        MemorySecretStorage tokens;
        tokens.values.insert(QStringLiteral("accessToken"), QStringLiteral("acc"));
        tokens.values.insert(QStringLiteral("refreshToken"), QStringLiteral("ref"));
        Host restoring(QStringLiteral("http://127.0.0.1:9"), stored, tokens);
        QVERIFY2(restoring.start(&error), qPrintable(error));
        QVERIFY(restoring.services()->session().isHydrating());
        QVERIFY(findItem(restoring, "restoringScreen"));
        QVERIFY(!findItem(restoring, "loginPage"));
    }

    // An interface error shows the failure card; reopening rebuilds everything from storage at
    // the location the user was at.
    void reopenRebuildsAtTheCurrentLocation()
    {
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        QString error;
        QVERIFY2(host.start(&error), qPrintable(error));
        host.services()->navigation().navigate(QStringLiteral("/register"));
        QPointer<Services> first = host.services();

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^VESKAR interface error"));
        host.services()->reportInterfaceFailure(QStringLiteral("boom"), QStringLiteral("test"));
        QTRY_VERIFY(host.showingFailure());
        QVERIFY(first.isNull());
        QVERIFY(findItem(host, "failureCard"));

        // A session stored meanwhile is picked up as at a fresh start.
        storage.values.insert(QStringLiteral("user"), QStringLiteral("{\"id\":\"u1\"}"));
        host.reopen();
        QVERIFY(!host.showingFailure());
        QVERIFY(host.services());
        QCOMPARE(host.services()->navigation().location(), QStringLiteral("/register"));
        QCOMPARE(host.services()->session().user().value("id").toString(), QStringLiteral("u1"));
        QVERIFY(!findItem(host, "failureCard"));
    }

    // A script error inside a view is logged and the interface carries on; a screen that cannot
    // be built gives the failure card, in the user's own theme and accent.
    void onlyWhatBreaksTheInterfaceShowsTheFailureCard()
    {
        MemoryKeyValueStorage storage;
        storage.values.insert(QStringLiteral("veskar:preferences"),
                              QStringLiteral("{\"theme\":\"light\",\"accent\":\"violet\"}"));
        MemorySecretStorage secrets;
        Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        QString error;
        QVERIFY2(host.start(&error), qPrintable(error));
        QVERIFY(findItem(host, "loginPage"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TypeError"));
        breakInterface(host);
        QTest::qWait(50);
        QVERIFY(!host.showingFailure());
        QVERIFY(findItem(host, "loginPage"));

        // The registration screen's file is swapped for one that does not compile.
        QTemporaryDir dir;
        QFile broken(dir.filePath(QStringLiteral("Register.qml")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("import QtQuick\nItem { notAProperty: 1 }\n");
        broken.close();
        RedirectScreen redirect(QStringLiteral("Register.qml"), QUrl::fromLocalFile(broken.fileName()));
        host.engine()->addUrlInterceptor(&redirect);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^VESKAR interface error"));
        host.services()->navigation().navigate(QStringLiteral("/register"));
        QTRY_VERIFY(host.showingFailure());

        QQuickItem *card = findItem(host, "failureCard");
        QVERIFY(card);
        auto *theme = qmlEngine(card)->singletonInstance<QObject *>(
            qmlTypeId("Veskar.Ui", 1, 0, "Theme"));
        QVERIFY(theme);
        QCOMPARE(theme->property("theme").toString(), QStringLiteral("light"));
        QCOMPARE(theme->property("accent").toString(), QStringLiteral("violet"));
    }

    // The program's locale is Brazilian Portuguese, for lower-casing, dates and numbers.
    void applicationSpeaksBrazilianPortuguese()
    {
        const QLocale before;
        setUpApplication();
        QCOMPARE(QLocale().name(), QStringLiteral("pt_BR"));
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1.234,5"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("VESKAR"));
        QLocale::setDefault(before);
    }
};

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
