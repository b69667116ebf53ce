// The title bar's window rules, the notification permission value and the idle updater record.
#include "components/TitleBarController.h"
#include "platform/SystemNotifications.h"
#include "platform/UpdaterConfig.h"
#include "platform/WindowFrame.h"
#include "platform/WindowOperations.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

class TestWindowPlatform : public QObject
{
    Q_OBJECT
private slots:
    void failedWindowControlLeavesErrorForTheRun();
    void failedDragShowsNothing();
    void dragStartsPastTheDragDistance();
    // Qt Test pairs a slot with the one named after it plus "_data" and runs it once per row, so
    // both names must change together.
    void frameEdges_data();
    void frameEdges();
    void frameShowsResizeShapesOnItsBorders();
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
    // Two toggles cancel out, so the window ends up as it began, and success leaves the error
    // empty.
    QVERIFY(!window.maximized);
    QCOMPARE(bar.error(), QString());

    window.failing = true;
    bar.minimize();
    QCOMPARE(bar.error(), QStringLiteral("Não foi possível controlar a janela."));

    window.failing = false;
    // This call succeeds, yet the earlier message is still there: a later success does not clear
    // it.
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
    // The attempt is recorded even though it fails, so the empty error below is not due to the
    // call being skipped.
    QCOMPARE(window.calls(), QStringList({"startDragging"}));
    QCOMPARE(bar.error(), QString());
}

// Until the pointer moves, the window system is not given the pointer: a double click still
// reaches the bar.
void TestWindowPlatform::dragStartsPastTheDragDistance()
{
    MemoryWindowOperations window;
    TitleBarController bar;
    bar.setOperations(&window);
    const qreal distance = QGuiApplication::styleHints()->startDragDistance();

    bar.dragPressed({100, 10});
    // One pixel short of the threshold: with a distance of 10 the pointer goes from x 100 to 109,
    // and nothing starts.
    bar.dragMoved({100 + distance - 1, 10});
    bar.dragReleased();
    QVERIFY(window.calls().isEmpty());

    bar.dragPressed({100, 10});
    // Exactly the distance is enough, and vertical movement counts as well as horizontal.
    bar.dragMoved({100, 10 + distance});
    bar.dragMoved({100, 40}); // once per press
    QCOMPARE(window.calls(), QStringList({"startDragging"}));
    bar.dragMoved({100, 60}); // no press
    QCOMPARE(window.calls().size(), 1);
}

void TestWindowPlatform::frameEdges_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("edges");
    // Held as int because the streamed value must have exactly the column's type; a bare Qt::Edge
    // would not match.
    const int left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge,
              bottom = Qt::BottomEdge;
    // In a window of 800 × 600.
    QTest::newRow("inside") << QPointF(400, 300) << 0;
    // At x 6 the left border has ended, while the bottom row at y 595, 5 from the height of 600,
    // still counts.
    QTest::newRow("just inside the border") << QPointF(6, 300) << 0;
    QTest::newRow("left") << QPointF(0, 300) << left;
    QTest::newRow("right") << QPointF(799, 300) << right;
    QTest::newRow("top") << QPointF(400, 2) << top;
    QTest::newRow("bottom") << QPointF(400, 595) << bottom;
    QTest::newRow("top left corner") << QPointF(1, 1) << (top | left);
    // y 12 is too deep for the top border alone, but within the left border it still gives both
    // edges.
    QTest::newRow("corner reaches along the edge") << QPointF(2, 12) << (top | left);
    QTest::newRow("bottom right corner") << QPointF(790, 598) << (bottom | right);
    QTest::newRow("top right corner") << QPointF(797, 10) << (top | right);
    // A negative coordinate must give no edge, although it is also below the border's width.
    QTest::newRow("outside") << QPointF(-1, 300) << 0;
}

void TestWindowPlatform::frameEdges()
{
    QFETCH(QPointF, point);
    QFETCH(int, edges);
    QCOMPARE(int(WindowFrame::edgesAt(point, QSize(800, 600))), edges);
}

void TestWindowPlatform::frameShowsResizeShapesOnItsBorders()
{
    QWindow window;
    window.resize(800, 600);
    window.setMinimumSize(QSize(400, 300));
    // Declared after the window, so the frame is destroyed first and never outlives the window it
    // refers to.
    WindowFrame frame(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(&window, QPoint(799, 300));
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&window, QPoint(1, 1));
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(&window, QPoint(799, 599));
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(&window, QPoint(400, 599));
    QCOMPARE(window.cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(&window, QPoint(400, 300));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // A maximised window has no borders to take.
    window.showMaximized();
    // The window system may apply the state later, so this polls instead of checking once.
    QTRY_VERIFY(window.windowStates() & Qt::WindowMaximized);
    QVERIFY(!frame.resizable());
    // In the normal state this point would be on the left edge.
    QTest::mouseMove(&window, QPoint(0, 300));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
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
    // The system's answer is already set, but the notifier reports "default" until it is queried.
    QCOMPARE(notifier.permission(), QStringLiteral("default"));
    notifier.query();
    QCOMPARE(notifier.permission(), expected);

    // A request stores the system's new answer.
    system.answer = QStringLiteral("denied");
    QCOMPARE(notifier.requestPermission(), QStringLiteral("denied"));
    QCOMPARE(notifier.permission(), QStringLiteral("denied"));

    // The stored permission is "denied" here, and the notification is still passed on, recorded as
    // both texts joined by a newline.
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
    // The key is kept as 152 characters of text and decodes to the 32 bytes of an Ed25519 public
    // key.
    QCOMPARE(config.ed25519Key().size(), 32);
    QCOMPARE(config.windowsInstallerSwitch(), QStringLiteral("/passive"));
    QVERIFY(config.extraInstallerArguments.isEmpty());

    UpdaterConfig broken = config;
    // Twelve characters cannot hold such a key, and the result is empty, not a partial key.
    broken.publicKey = QStringLiteral("bm90IGEga2V5");
    QVERIFY(broken.ed25519Key().isEmpty());
}

QTEST_MAIN(TestWindowPlatform)
#include "tst_window_platform.moc"
