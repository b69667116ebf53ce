// The title bar's window rules, the notification permission value and the idle updater record.
#include "components/TitleBarController.h"
#include "platform/SystemNotifications.h"
#include "platform/UpdaterConfig.h"
#include "platform/WindowOperations.h"

#include <QSignalSpy>
#include <QTest>

class TestWindowPlatform : public QObject
{
    Q_OBJECT
private slots:
    void failedWindowControlLeavesErrorForTheRun();
    void failedDragShowsNothing();
    void permission_data();
    void permission();
    void updaterStaysIdleWithWellFormedSettings();
};

void TestWindowPlatform::failedWindowControlLeavesErrorForTheRun()
{
    MemoryWindowOperations window;
    TitleBarController bar;
    bar.setOperations(&window);

    bar.toggleMaximize();
    bar.toggleMaximize();
    QCOMPARE(window.calls(), QStringList({"toggleMaximize", "toggleMaximize"}));
    QVERIFY(!window.maximized);
    QCOMPARE(bar.error(), QString());

    window.failing = true;
    bar.minimize();
    QCOMPARE(bar.error(), QStringLiteral("Não foi possível controlar a janela."));

    window.failing = false;
    bar.close();
    QCOMPARE(window.calls().constLast(), QStringLiteral("close"));
    QCOMPARE(bar.error(), QStringLiteral("Não foi possível controlar a janela."));

    // No window at all is a failure too.
    TitleBarController orphan;
    orphan.toggleMaximize();
    QCOMPARE(orphan.error(), QStringLiteral("Não foi possível controlar a janela."));
}

void TestWindowPlatform::failedDragShowsNothing()
{
    MemoryWindowOperations window;
    window.failing = true;
    TitleBarController bar;
    bar.setOperations(&window);
    bar.startDragging();
    QCOMPARE(window.calls(), QStringList({"startDragging"}));
    QCOMPARE(bar.error(), QString());
}

void TestWindowPlatform::permission_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("granted") << "granted" << "granted";
    QTest::newRow("denied") << "denied" << "denied";
    QTest::newRow("cannot tell") << "default" << "default";
    QTest::newRow("nonsense") << "maybe" << "default";
}

void TestWindowPlatform::permission()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    MemorySystemNotifications system;
    system.answer = answer;
    SystemNotifier notifier(system);
    QCOMPARE(notifier.permission(), QStringLiteral("default"));
    notifier.query();
    QCOMPARE(notifier.permission(), expected);

    // A request stores the system's new answer.
    system.answer = QStringLiteral("denied");
    QCOMPARE(notifier.requestPermission(), QStringLiteral("denied"));
    QCOMPARE(notifier.permission(), QStringLiteral("denied"));

    notifier.notify(QStringLiteral("Ana"), QStringLiteral("oi"));
    QCOMPARE(system.shown, QStringList({"Ana\noi"}));
}

void TestWindowPlatform::updaterStaysIdleWithWellFormedSettings()
{
    const UpdaterConfig config = UpdaterConfig::standard();
    QVERIFY(config.enabled);
    QVERIFY(!config.ownDialog);
    QCOMPARE(config.manifestEndpoint.scheme(), QStringLiteral("https"));
    QVERIFY(config.manifestEndpoint.path().endsWith(QStringLiteral("/updates/latest.json")));
    QCOMPARE(config.publicKey.size(), 152);
    QCOMPARE(config.ed25519Key().size(), 32);
    QCOMPARE(config.windowsInstallerSwitch(), QStringLiteral("/passive"));
    QVERIFY(config.extraInstallerArguments.isEmpty());

    UpdaterConfig broken = config;
    broken.publicKey = QStringLiteral("bm90IGEga2V5");
    QVERIFY(broken.ed25519Key().isEmpty());
}

QTEST_GUILESS_MAIN(TestWindowPlatform)
#include "tst_window_platform.moc"
