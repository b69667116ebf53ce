// Our screen picker: the order it offers sources in, its answers, and its dialog in the root view;
// the capture's frame fitting and its choice of the system's sound input; and that offscreen
// offers no capture.
#include "CaptureTestSupport.h"
#include "Host.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenPicker.h"
#include "platform/SecretStorage.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Puts questions to the picker directly, then through the dialog of a running Host, and checks the
// answers that reach the callback. A question stays open until a source is chosen, it is
// cancelled, another one replaces it or the picker is destroyed, and it is answered once. The
// remaining tests need no picker dialog: the offscreen refusal, the choice of a sound input and
// the scaling of frames. The sources below mix screens and windows so that any reordering shows.
const QList<ScreenSource> kSources = {
    {QStringLiteral("screen:A"), QStringLiteral("Tela 1 — A"), true},
    {QStringLiteral("window:1"), QStringLiteral("Editor"), false},
    {QStringLiteral("screen:B"), QStringLiteral("Tela 2 — B"), true},
    {QStringLiteral("window:2"), QStringLiteral("Navegador"), false},
};

QStringList idsOf(const QAbstractItemModel &model)
{
    // Follows the model's rows, so the result shows the order on offer and not that of the list
    // passed in.
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 0).data(ScreenSourceList::SourceIdRole).toString();
    return ids;
}

QQuickItem *findItem(QQuickItem *root, const char *name)
{
    // Searches the visual tree level by level, since items made by a view or shown in a popup need
    // not be QObject children of the root. An item under a hidden parent counts as hidden, so a
    // closed dialog is not found.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == QLatin1String(name) && item->isVisible())
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

} // namespace

class TestScreenPicker : public QObject
{
    Q_OBJECT

private slots:
    void offersTheKindAskedForFirst_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QStringList>("order");
        // Only the kinds are regrouped; within a kind the given order stays, A before B and 1
        // before 2.
        const QStringList screensFirst{"screen:A", "screen:B", "window:1", "window:2"};
        const QStringList windowsFirst{"window:1", "window:2", "screen:A", "screen:B"};
        QTest::newRow("monitor") << "monitor" << screensFirst;
        QTest::newRow("window") << "window" << windowsFirst;
        QTest::newRow("browser") << "browser" << windowsFirst;
        // A surface the picker does not know is treated like a window.
        QTest::newRow("unknown") << "tab" << windowsFirst;
    }

    void offersTheKindAskedForFirst()
    {
        QFETCH(QString, surface);
        QFETCH(QStringList, order);
        ScreenPicker picker;
        Answer answer;
        picker.ask(surface, kSources, answer.callback());
        QVERIFY(picker.isOpen());
        QCOMPARE(idsOf(*picker.sources()), order);
        // The first one offered is the one highlighted.
        QCOMPARE(picker.selectedId(), order.first());
        // Asking only opens the question; nothing is answered yet.
        QCOMPARE(answer.calls, 0);
    }

    void answersWithTheChosenSource()
    {
        ScreenPicker picker;
        Answer answer;
        picker.ask(QStringLiteral("window"), kSources, answer.callback());
        // An id that was not offered is refused, and the question stays open for another try.
        QVERIFY(!picker.choose(QStringLiteral("window:99")));
        QVERIFY(picker.isOpen());
        QCOMPARE(answer.calls, 0);

        picker.setSelectedId(QStringLiteral("screen:B"));
        QVERIFY(picker.share());
        QCOMPARE(answer.calls, 1);
        // The third entry is screen:B, although it stood last in the windows-first order shown.
        QCOMPARE(answer.source, kSources.at(2));
        QVERIFY(!answer.failure);
        QVERIFY(!picker.isOpen());
        // An answered question leaves no rows behind.
        QCOMPARE(picker.sources()->rowCount(), 0);
        // Answered once only.
        picker.cancel();
        QVERIFY(!picker.choose(QStringLiteral("screen:B")));
        QCOMPARE(answer.calls, 1);
    }

    void cancellingFailsWithAbortError_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("another question") << "ask";
        // Destroying the picker also counts as cancelling, so the one who asked is not left
        // waiting for an answer.
        QTest::newRow("picker destroyed") << "destroy";
    }

    void cancellingFailsWithAbortError()
    {
        QFETCH(QString, how);
        // Held by pointer because one of the rows destroys it halfway through.
        auto picker = std::make_unique<ScreenPicker>();
        Answer first;
        Answer second;
        picker->ask(QStringLiteral("monitor"), kSources, first.callback());
        if (how == QLatin1String("cancel"))
            picker->cancel();
        else if (how == QLatin1String("ask"))
            picker->ask(QStringLiteral("window"), kSources.mid(1, 1), second.callback());
        else
            picker.reset();
        // In all three cases the answer has come by the time the call returns; no event loop is
        // needed.
        QCOMPARE(first.calls, 1);
        QVERIFY(!first.source);
        QVERIFY(first.failure);
        QCOMPARE(first.failure->name, QStringLiteral("AbortError"));
        QVERIFY(!first.failure->message.isEmpty());
        if (how == QLatin1String("ask")) {
            QVERIFY(picker->isOpen());
            QCOMPARE(idsOf(*picker->sources()), QStringList{"window:1"});
            QCOMPARE(second.calls, 0);
        }
    }

    // The answer may open the next question at once.
    void anAnswerMayAskAgain()
    {
        ScreenPicker picker;
        Answer again;
        int calls = 0;
        // The callback runs inside cancel(). The picker has to be done with the old question
        // before calling it, or its clean-up would wipe out the new one.
        picker.ask(QStringLiteral("window"), kSources, [&](auto, auto) {
            ++calls;
            picker.ask(QStringLiteral("monitor"), kSources, again.callback());
        });
        picker.cancel();
        QCOMPARE(calls, 1);
        QVERIFY(picker.isOpen());
        // The highlight belongs to the new question: screens first, where the old one began with
        // window:1.
        QCOMPARE(picker.selectedId(), QStringLiteral("screen:A"));
        QCOMPARE(again.calls, 0);
    }

    void thumbnailsFillTheirRow()
    {
        ScreenPicker picker;
        Answer answer;
        picker.ask(QStringLiteral("monitor"), kSources, answer.callback());
        QSignalSpy changed(picker.sources(), &QAbstractItemModel::dataChanged);
        // A picture changes just its own row. One for an unknown id, as when it arrives after the
        // list has changed, is dropped without a signal, hence the single change counted.
        picker.setThumbnail(QStringLiteral("window:2"), QStringLiteral("data:image/png;base64,AA"));
        picker.setThumbnail(QStringLiteral("window:404"), QStringLiteral("data:x"));
        QCOMPARE(changed.size(), 1);
        // Screens come first here, so window:2 is the fourth row.
        const QModelIndex row = picker.sources()->index(3, 0);
        QCOMPARE(row.data(ScreenSourceList::SourceIdRole).toString(), QStringLiteral("window:2"));
        QCOMPARE(row.data(ScreenSourceList::ThumbnailRole).toString(),
                 QStringLiteral("data:image/png;base64,AA"));
    }

    // The dialog in the root view: Escape cancels, Compartilhar answers with the highlighted
    // source.
    void dialogAnswersThePicker()
    {
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
        QString error;
        QVERIFY2(host.start(&error), qPrintable(error));
        // The dialog shows the questions of this picker, the one the host's services own, so the
        // test has to ask through it.
        ScreenPicker &picker = host.services()->screenPicker();
        QQuickItem *content = host.window()->contentItem();

        Answer cancelled;
        picker.ask(QStringLiteral("monitor"), kSources, cancelled.callback());
        // The fourth entry being visible means the whole list has been built.
        QTRY_VERIFY(findItem(content, "screenSource_3"));
        // A key goes to the item with the focus, so Escape sent any earlier could be lost.
        QTRY_VERIFY(host.window()->activeFocusItem());
        QTest::keyClick(host.window(), Qt::Key_Escape);
        QTRY_COMPARE(cancelled.calls, 1);
        QCOMPARE(cancelled.failure->name, QStringLiteral("AbortError"));
        // The old dialog must be gone before the next question, or the search below could find its
        // entries.
        QTRY_VERIFY(!findItem(content, "screenSource_0"));

        Answer chosen;
        picker.ask(QStringLiteral("window"), kSources, chosen.callback());
        // With windows first, entry 2 is the first screen, screen:A.
        QTRY_VERIFY(findItem(content, "screenSource_2"));
        // A click on an entry only moves the highlight; the share button gives the answer. Both
        // calls run directly in this thread, so the results can be compared without waiting.
        QMetaObject::invokeMethod(findItem(content, "screenSource_2"), "click");
        QCOMPARE(picker.selectedId(), QStringLiteral("screen:A"));
        QMetaObject::invokeMethod(findItem(content, "screenPickerShare"), "click");
        QCOMPARE(chosen.calls, 1);
        QCOMPARE(chosen.source, kSources.at(0));
    }

    // Offscreen there is nothing to capture: the capture says so and refuses clearly.
    void offscreenOffersNoCapture()
    {
        // The test means something only on this platform, so running it on a real display fails
        // here first.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        ScreenPicker picker;
        const auto capture = ScreenCapture::create(&picker);
        QVERIFY(!capture->available());
        Answer answer;
        // The refusal comes through the callback before choose() returns, and the picker is never
        // opened.
        capture->choose(QStringLiteral("monitor"), answer.callback());
        QCOMPARE(answer.calls, 1);
        QCOMPARE(answer.failure->name, QStringLiteral("NotSupportedError"));
        QVERIFY(!picker.isOpen());
        // start() refuses as well, even with a source that looks valid, and gives its reason as
        // the return value.
        const auto failed = capture->start(kSources.first(), 1280, 720, 30, [](const QImage &) {});
        QVERIFY(failed);
        QVERIFY(!failed->message.isEmpty());
    }

    void systemSoundIsTheDefaultOutputsMonitor_data()
    {
        QTest::addColumn<QStringList>("inputs"); // id|description
        QTest::addColumn<QString>("defaultOutput");
        QTest::addColumn<QString>("expected");
        // The default output's monitor wins although another monitor stands before it in the list.
        QTest::newRow("monitor of the default output")
            << QStringList{"mic|Microfone", "hdmi.monitor|Monitor of HDMI",
                           "speakers.monitor|Monitor de Alto-falantes"}
            << "speakers"
            << "speakers.monitor";
        // The speakers have no monitor here, so that of another output is taken.
        QTest::newRow("another output's monitor")
            << QStringList{"mic|Microfone", "hdmi.monitor|Monitor de HDMI"} << "speakers"
            << "hdmi.monitor";
        // The id tells nothing, but the description begins like that of a monitor.
        QTest::newRow("described only")
            << QStringList{"mic|Microfone", "42|Monitor of Speakers"} << ""
            << "42";
        // The word Monitor alone is not enough: "Monitor USB" is an ordinary input, and an empty
        // id means none was found.
        QTest::newRow("none") << QStringList{"mic|Microfone", "usb|Monitor USB"} << "speakers"
                              << "";
        QTest::newRow("no inputs") << QStringList{} << "speakers"
                                   << "";
    }

    void systemSoundIsTheDefaultOutputsMonitor()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QString, defaultOutput);
        QFETCH(QString, expected);
        QList<AudioInputInfo> list;
        // The description is everything after the first bar, so it may contain further bars.
        for (const QString &input : inputs)
            list.append({input.section(u'|', 0, 0), input.section(u'|', 1)});
        QCOMPARE(systemSoundInputAmong(list, defaultOutput), expected);
    }

    void framesFitTheBox_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1080p into 720p")
            << QSize(1920, 1080) << QSize(1280, 720) << QSize(1280, 720);
        // The smaller ratio decides: 720/1000 is 0.72 against 1.28, so the square becomes 720x720.
        QTest::newRow("square") << QSize(1000, 1000) << QSize(1280, 720) << QSize(720, 720);
        // 100 times 1280/3000 is 42.67, which is rounded down to 42.
        QTest::newRow("wide strip") << QSize(3000, 100) << QSize(1280, 720) << QSize(1280, 42);
        QTest::newRow("small: not enlarged")
            << QSize(640, 480) << QSize(1280, 720) << QSize(640, 480);
        QTest::newRow("tall") << QSize(500, 4000) << QSize(1920, 1080) << QSize(135, 1080);
        // The height would come to 0.128 and round down to nothing; a side is kept at 1 px at
        // least.
        QTest::newRow("hair-thin") << QSize(10000, 1) << QSize(1280, 720) << QSize(1280, 1);
        // An empty source gives an invalid size, which is not the same as 0x0.
        QTest::newRow("empty") << QSize(0, 0) << QSize(1280, 720) << QSize();
    }

    void framesFitTheBox()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QCOMPARE(fittedSize(source, box), expected);
        if (source.isEmpty())
            return;
        // Left half red, right half blue: still so after scaling and conversion.
        QImage picture(source, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = picture.width() / 2; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(0, 0, 255));
        const QImage frame = fitFrame(picture, box);
        QCOMPARE(frame.size(), expected);
        QCOMPARE(frame.format(), QImage::Format_RGBA8888);
        // In a very narrow frame the blending at the middle could reach the edge pixels compared
        // here.
        if (expected.width() >= 8) {
            const uchar *row = frame.constScanLine(frame.height() / 2);
            // RGBA8888 keeps its bytes in memory as red, green, blue, alpha on any machine. The
            // explicit length is needed because the literals contain zero bytes.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(row), 4),
                     QByteArray("\xff\x00\x00\xff", 4));
            // Four bytes to a pixel: in a frame 1280 wide the last one begins at byte 5116.
            const uchar *last = row + (frame.width() - 1) * 4;
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(last), 4),
                     QByteArray("\x00\x00\xff\xff", 4));
        }
    }
};

// The dialog test opens a real window, so a GUI application is needed here.
QTEST_MAIN(TestScreenPicker)
#include "tst_screen_picker.moc"
