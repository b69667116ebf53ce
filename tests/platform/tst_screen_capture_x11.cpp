// Display capture on X11, against a virtual display of its own (Xvfb): the sources offered, the
// frames of a window and of a screen, and the end of a capture whose window closes. Skipped
// where Xvfb is missing.
#include "CaptureTestSupport.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenPicker.h"

#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Left half red, right half blue.
class PatternWindow : public QRasterWindow
{
protected:
    // The right half takes whatever the left leaves, so an odd width has no unpainted column: 321
    // px split into 160 and 161.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

// Set in main() once Xvfb has announced its display.
bool g_haveDisplay = false;

// Frames as the capture thread delivers them.
struct Frames
{
    // Frames are appended in the capture's thread while the test counts and reads them from its
    // own.
    QMutex mutex;
    QList<QImage> images;

    // The callback keeps a bare pointer to this object, so no frame may be delivered after the
    // object is gone.
    ScreenCapture::FrameCallback callback()
    {
        return [this](const QImage &frame) {
            QMutexLocker lock(&mutex);
            images.append(frame);
        };
    }
    qsizetype count()
    {
        QMutexLocker lock(&mutex);
        return images.size();
    }
    // A null image when no frame has come yet.
    QImage last()
    {
        QMutexLocker lock(&mutex);
        return images.isEmpty() ? QImage() : images.last();
    }
};

QRgb pixelAt(const QImage &frame, int x, int y)
{
    return frame.pixel(x, y);
}

bool nearly(QRgb actual, QRgb expected)
{
    // Scaling may shift a colour a little, so each channel may be off by up to 23: a red of 232
    // still passes for 255, 231 does not.
    return qAbs(qRed(actual) - qRed(expected)) < 24 &&
           qAbs(qGreen(actual) - qGreen(expected)) < 24 &&
           qAbs(qBlue(actual) - qBlue(expected)) < 24;
}

QString windowId(const QWindow &window)
{
    // The form of id the capture expects for a window, with the X11 id in decimal. It lets a test
    // start a capture without going through the picker.
    return QStringLiteral("window:%1").arg(window.winId());
}

} // namespace

class TestScreenCaptureX11 : public QObject
{
    Q_OBJECT

    QStringList titlesOffered(ScreenPicker &picker)
    {
        // Titles in the order the picker offers them, which the tests rely on for first and last.
        QStringList titles;
        for (int row = 0; row < picker.sources()->rowCount(); ++row)
            titles << picker.sources()->index(row, 0).data(ScreenSourceList::TitleRole).toString();
        return titles;
    }

private slots:
    void init()
    {
        if (!g_haveDisplay)
            QSKIP("Xvfb is not available");
    }

    // Screens and other programs' windows are offered, our own windows are not.
    void offersScreensAndOtherProgramsWindows()
    {
        // The dash and the ç check that a title outside ASCII survives both the command line and
        // the window's name.
        const QString title = QStringLiteral("Planilha de gastos — março");
        QProcess other;
        // Runs this same program in its --window mode. It inherits DISPLAY, so its window opens on
        // the test's own Xvfb.
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), title});
        QVERIFY(other.waitForStarted());
        PatternWindow ours;
        ours.setTitle(QStringLiteral("Nossa janela"));
        ours.show();
        // Our window has to be on the display before the list is made, or its absence from the
        // list would prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&ours));

        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        QVERIFY(capture->available());
        int answers = 0;
        std::optional<voice::MediaError> failure;
        const auto done = [&](const std::optional<ScreenSource> &,
                              const std::optional<voice::MediaError> &f) {
            ++answers;
            failure = f;
        };
        // The other program's window shows up once it is mapped.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Each try closes the question left open by the one before and asks again, so the
                // windows are listed afresh. Every such cancel also counts as an answer.
                picker.cancel();
                capture->choose(QStringLiteral("window"), done);
                return titlesOffered(picker).contains(title);
            }(),
            10000);
        const QStringList titles = titlesOffered(picker);
        QVERIFY(!titles.contains(ours.title()));
        // Windows first, as asked; then the screen.
        QCOMPARE(titles.first(), title);
        // The virtual display has a single screen, so it is the last row after the windows.
        const int last = picker.sources()->rowCount() - 1;
        const QModelIndex screen = picker.sources()->index(last, 0);
        QVERIFY(screen.data(ScreenSourceList::MonitorRole).toBool());
        QVERIFY(screen.data(ScreenSourceList::TitleRole).toString().startsWith("Tela 1 — "));
        // Every source gets its picture.
        QTRY_VERIFY(screen.data(ScreenSourceList::ThumbnailRole)
                        .toString()
                        .startsWith(QLatin1String("data:image/")));
        QTRY_VERIFY(picker.sources()
                        ->index(0, 0)
                        .data(ScreenSourceList::ThumbnailRole)
                        .toString()
                        .startsWith(QLatin1String("data:image/")));

        // The retries above have already raised the count, so only the difference is checked.
        const int before = answers;
        picker.cancel();
        QCOMPARE(answers, before + 1);
        QCOMPARE(failure->name, QStringLiteral("AbortError"));
        other.kill();
        // Waits until the other program is gone, so its window is not left over for the next test.
        other.waitForFinished();
    }

    void capturesAWindowFittedIntoTheBox_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("expected");
        // The smaller of the two ratios decides: 1280/1600 is 0.8 and 720/400 is 1.8, so 1600x400
        // becomes 1280x320.
        QTest::newRow("larger than the box") << QRect(0, 0, 1600, 400) << QSize(1280, 320);
        QTest::newRow("smaller: not enlarged") << QRect(100, 100, 400, 300) << QSize(400, 300);
        // Starting at x = -200, only 400 of the 600 px are on the screen, and that part fits
        // without scaling.
        QTest::newRow("partly off the screen") << QRect(-200, 100, 600, 300) << QSize(400, 300);
    }

    void capturesAWindowFittedIntoTheBox()
    {
        QFETCH(QRect, geometry);
        QFETCH(QSize, expected);
        PatternWindow window;
        window.setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        Frames frames;
        const ScreenSource source{windowId(window), window.title(), false};
        // start() returns a failure or nothing, so an empty result means it runs.
        QVERIFY(!capture->start(source, 1280, 720, 30, frames.callback()));
        // Several frames must come although the window's picture does not change.
        QTRY_VERIFY(frames.count() >= 3);
        capture->stop();
        // Counted right after stop(). The same count is expected further down, so stop() may not
        // leave a frame on its way.
        const qsizetype stopped = frames.count();

        const QImage frame = frames.last();
        QCOMPARE(frame.format(), QImage::Format_RGBA8888);
        QCOMPARE(frame.size(), expected);
        const int middle = frame.height() / 2;
        if (geometry.x() >= 0) {
            // A few pixels in from the edge, and far from the middle, where scaling could mix the
            // two colours.
            QVERIFY(nearly(pixelAt(frame, 2, middle), qRgb(255, 0, 0)));
            QVERIFY(nearly(pixelAt(frame, frame.width() - 3, middle), qRgb(0, 0, 255)));
        } else {
            // Only the part on the screen: 100 px of red, then blue.
            QVERIFY(nearly(pixelAt(frame, 2, middle), qRgb(255, 0, 0)));
            // The window turns blue at its x = 300, which is 100 in the visible part; 150 is well
            // past that.
            QVERIFY(nearly(pixelAt(frame, 150, middle), qRgb(0, 0, 255)));
        }
        QCoreApplication::processEvents();
        QCOMPARE(frames.count(), stopped);
    }

    void capturesAScreenFittedIntoTheBox()
    {
        PatternWindow window;
        // Covers the whole 1600x900 screen, so the frame shows nothing else. Both sides shrink by
        // 0.8 to 1280x720.
        window.setGeometry(0, 0, 1600, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        std::optional<ScreenSource> screen;
        capture->choose(QStringLiteral("monitor"),
                        [&](const auto &s, const auto &) { screen = s; });
        // The screen is highlighted as the first offered, and share() calls back before it
        // returns, so the result can be checked on the next line.
        QVERIFY(picker.share());
        QVERIFY(screen && screen->monitor);

        Frames frames;
        QVERIFY(!capture->start(*screen, 1280, 720, 30, frames.callback()));
        QTRY_VERIFY(frames.count() >= 2);
        capture->stop();
        const QImage frame = frames.last();
        QCOMPARE(frame.format(), QImage::Format_RGBA8888);
        QCOMPARE(frame.size(), QSize(1280, 720));
        QVERIFY(nearly(pixelAt(frame, 10, 360), qRgb(255, 0, 0)));
        QVERIFY(nearly(pixelAt(frame, 1270, 360), qRgb(0, 0, 255)));
    }

    void aClosedWindowEndsTheCapture()
    {
        // Held by pointer so that it can be destroyed in the middle of the capture.
        auto window = std::make_unique<PatternWindow>();
        window->setGeometry(50, 50, 320, 240);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        QSignalSpy ended(capture.get(), &ScreenCapture::ended);
        Frames frames;
        qsizetype atEnd = -1;
        // Notes how many frames had come at the moment the end was announced.
        connect(capture.get(), &ScreenCapture::ended, this, [&] { atEnd = frames.count(); });
        QVERIFY(!capture->start({windowId(*window), {}, false}, 1280, 720, 30, frames.callback()));
        QTRY_VERIFY(frames.count() >= 1);

        window.reset();
        QTRY_COMPARE(ended.count(), 1);
        // Stopped before it said so.
        QTest::qWait(100);
        // At 30 frames a second, a capture still running would have added about three in this
        // time.
        QCOMPARE(frames.count(), atEnd);
        QCOMPARE(ended.count(), 1);
    }

    void aWindowThatIsGoneCannotStart()
    {
        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        QWindow window;
        window.create();
        // Taken while the native window exists, because winId() on a destroyed window would create
        // a new one.
        const QString id = windowId(window);
        window.destroy();
        // Lets the destruction reach the display before the capture looks for the window.
        QCoreApplication::processEvents();
        const auto failed = capture->start({id, {}, false}, 1280, 720, 30, [](const QImage &) {});
        QVERIFY(failed);
        QCOMPARE(failed->name, QStringLiteral("NotFoundError"));
    }
};

int main(int argc, char **argv)
{
    // A window of another program for the list: this test itself, started with --window TITLE.
    if (argc == 3 && qstrcmp(argv[1], "--window") == 0) {
        QGuiApplication app(argc, argv);
        PatternWindow window;
        window.setTitle(QString::fromUtf8(argv[2]));
        window.setGeometry(400, 300, 300, 200);
        window.show();
        // Runs until the test kills it.
        return app.exec();
    }
    // An Xvfb of this test, on a display number it picks itself.
    AnnouncingProcess xvfb(QStringLiteral("Xvfb"), [](const QByteArray &fd) {
        // With -displayfd the server picks a free display number and writes it to the descriptor,
        // so parallel runs do not collide. The tests count on the 1600x900 size.
        return QList<QByteArray>{"-displayfd", fd, "-screen", "0", "1600x900x24", "-nolisten",
                                 "tcp"};
    });
    // The server prints the bare number, and DISPLAY needs a colon before it: 99 becomes ":99".
    const QByteArray display = xvfb.line().isEmpty() ? QByteArray() : ":" + xvfb.line();
    g_haveDisplay = !display.isEmpty();
    if (g_haveDisplay) {
        // The platform is chosen when the application object is made, so both variables have to be
        // set before that.
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // Without a display the application can still be created, and every test then reports
        // itself as skipped.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    TestScreenCaptureX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_capture_x11.moc"
