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

#include <QQmlComponent>
#include <QQmlContext>
#include <QtTest>
#include <functional>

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
        QTest::newRow("login, signed in") << "/login" << true << "chat" << "";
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

    void interfaceErrors_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("type error") << "TypeError: Cannot read property 'x' of null" << true;
        QTest::newRow("reference error") << "ReferenceError: foo is not defined" << true;
        QTest::newRow("thrown error") << "Error: boom" << true;
        QTest::newRow("missing type") << "Foo is not a type" << true;
        QTest::newRow("binding loop") << "Binding loop detected for property \"width\"" << false;
        QTest::newRow("undefined assigned") << "Unable to assign [undefined] to QString" << false;
    }

    void interfaceErrors()
    {
        QFETCH(QString, description);
        QFETCH(bool, breaks);
        QQmlError error;
        error.setDescription(description);
        QCOMPARE(ErrorBoundary::isInterfaceError(error), breaks);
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

        // The text styles made ready ahead of the views are exactly those the sign-in uses, and
        // each holds the characters shown in it, as the first frame shows them.
        QVERIFY(QTest::qWaitForWindowExposed(host.window()));
        QMap<std::pair<int, int>, QSet<QChar>> used;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
                const QFont font = item->property("font").value<QFont>();
                QSet<QChar> &characters = used[{font.pixelSize(), font.weight()}];
                if (item->isVisible())
                    for (QChar c : item->property("text").toString())
                        if (!c.isSpace())
                            characters.insert(c);
            }
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(host.window()->contentItem());
        QMap<std::pair<int, int>, QString> prepared;
        for (const Host::TextStyle &style : Host::signInTextStyles())
            prepared.insert({style.pixelSize, style.weight}, style.characters);
        QStringList shown;
        for (auto it = used.cbegin(); it != used.cend(); ++it) {
            QList<QChar> sorted(it.value().begin(), it.value().end());
            std::sort(sorted.begin(), sorted.end());
            shown << QStringLiteral("%1px/%2 \"%3\"")
                         .arg(it.key().first)
                         .arg(it.key().second)
                         .arg(QString(sorted.constData(), sorted.size()));
        }
        QCOMPARE(used.keys(), prepared.keys());
        for (auto it = used.cbegin(); it != used.cend(); ++it)
            for (QChar c : it.value())
                QVERIFY2(prepared.value(it.key()).contains(c), qPrintable(shown.join(u'\n')));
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
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TypeError"));
        breakInterface(host);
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
};

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
