// Display capture through the desktop portal, against a scripted portal on a session bus of the
// test's own: what the program asks the portal, how the system picker's answers become sources
// and failures, and the system ending the cast. Skipped without dbus-daemon.
#include "CaptureTestSupport.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenCaptureBackends.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Puts a fake portal on a private session bus and drives the real capture code against it. The
// fake has its own thread and its own bus connection, so calls and answers cross the bus as
// between two programs. Each portal call returns a request path at once and is answered later by a
// Response signal on that path. The tests queue answers for Start and read back what the fake
// recorded, both under its mutex. main() must have the bus running and its address in the
// environment before the application object exists.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

struct PortalStream
{
    // The capture builds the source's id from this number: node 42 becomes "portal:42".
    uint node = 0;
    QVariantMap properties;
};

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace. It lets a
// QVariant carry the stream in the answer's result map.
Q_DECLARE_METATYPE(PortalStream)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalStream &stream)
{
    // The structure brackets make this one D-Bus struct of a number and a map. Without them the
    // two values would be written side by side and a list of streams would have the wrong
    // signature.
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStream &stream)
{
    // Must read the fields in the order they are written above. Registering the type with QtDBus
    // needs both operators, even though the fake only sends.
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

namespace {

// Set once in main(), before the tests run.
bool g_haveBus = false;

class FakeSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // Counted in the portal's thread and read by the test without a common lock. Close() does not
    // take the portal's mutex, so a test can wait for this count while holding it.
    std::atomic<int> closes = 0;
public slots:
    void Close() { ++closes; }
};

// The ScreenCast portal as the system offers it, answering from its own thread like a service
// of another program. Start answers with the codes queued in `startAnswers` (0 when none is
// left; -1 holds the answer until `release`).
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(bus) {}

    // Bits of the portal's source types: 1 for monitors and 2 for windows, together 3.
    uint sourceTypes() const { return 3; }
    // Bits 1, 2 and 4: pointer hidden, drawn into the picture, or sent as metadata.
    uint cursorModes() const { return 7; }
    uint version() const { return 4; }

    // Guards the fields below, which the portal's thread and the test both use. The mutex is not
    // recursive and release() and closeSession() lock it themselves, so a test must not hold it
    // when calling them.
    QMutex mutex;
    QList<int> startAnswers;
    // The kind Start reports as picked: 1 for a monitor, 2 for a window.
    uint streamType = 1;
    QVariantMap selectOptions;
    int starts = 0;
    QString session;
    FakeSession *sessionObject = nullptr;
    QDBusMessage held;

    // Sends the answer kept back by a Start that was scripted with -1, so such a Start must have
    // come first.
    void release()
    {
        QMutexLocker lock(&mutex);
        m_bus.send(held);
    }
    void closeSession()
    {
        QMutexLocker lock(&mutex);
        // The path is that of the newest session, since each CreateSession overwrites it.
        m_bus.send(QDBusMessage::createSignal(session,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed"))
                   << QVariantMap());
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        // The path is made of the caller's name and the token it chose, as the portal lays down,
        // so a caller can work it out beforehand.
        session = kPath + QStringLiteral("/session/") + sender() + QLatin1Char('/') +
                  options.value(QStringLiteral("session_handle_token")).toString();
        // A new object for each session, so its count of closes starts at zero.
        sessionObject = new FakeSession;
        m_bus.registerObject(session, sessionObject, QDBusConnection::ExportAllSlots);
        return answer(
            options, 0,
            {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
    }

    QDBusObjectPath SelectSources(const QDBusObjectPath &, const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        selectOptions = options;
        return answer(options, 0, {});
    }

    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        ++starts;
        // With {-1, 0} queued, the first Start is held and the second succeeds at once; a third
        // would find the list empty and succeed as well.
        const int code = startAnswers.isEmpty() ? 0 : startAnswers.takeFirst();
        QVariantMap results;
        // A held answer gets its stream too. Released late, it is a full success, which is what
        // makes ignoring it worth testing. Codes 1 and 2 carry no results.
        if (code <= 0) {
            const QList<PortalStream> streams{
                {42,
                 {{QStringLiteral("source_type"), streamType},
                  {QStringLiteral("size"), QVariant::fromValue(QSize(1920, 1080))}}}};
            results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
        }
        return answer(options, uint(std::max(code, 0)), results, code < 0);
    }

private:
    QString sender() const
    {
        // Drops the leading colon of the unique bus name and replaces the dots, which an object
        // path cannot contain: ":1.7" becomes "1_7".
        return message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The request's answer comes as a signal after the call returns, as the portal does.
    QDBusObjectPath answer(const QVariantMap &options, uint response, const QVariantMap &results,
                           bool hold = false)
    {
        // Built from the caller's own token, so the caller can listen on this path before it makes
        // the call and not miss a quick answer.
        const QString path = kPath + QStringLiteral("/request/") + sender() + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        if (hold)
            held = signal;
        else
            QMetaObject::invokeMethod(
                this, [this, signal] { m_bus.send(signal); }, Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
};

} // namespace

class TestScreenCapturePortal : public QObject
{
    Q_OBJECT

    QThread m_thread;
    // Has no parent, since an object with one cannot move to another thread; cleanupTestCase()
    // deletes it.
    FakePortal *m_portal = nullptr;

private slots:
    void initTestCase()
    {
        if (!g_haveBus)
            QSKIP("dbus-daemon is not available");
        // Both the struct and its list need registering, or QtDBus could not write the "streams"
        // value.
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
        // A named connection of its own, apart from QDBusConnection::sessionBus(), gives the fake
        // a bus name different from that of code using the shared one.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        m_portal = new FakePortal(bus);
        // Moved before it is registered, so calls from the bus run in this thread. The test's
        // thread may then block without stalling the portal.
        m_portal->moveToThread(&m_thread);
        m_thread.start();
        QVERIFY(bus.registerObject(kPath, m_portal,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllProperties));
        // The name is claimed last: whoever sees the service finds its object already in place.
        QVERIFY(bus.registerService(kService));
    }

    void cleanupTestCase()
    {
        // The thread has to end before the delete, so that no slot or queued answer runs on a
        // dying object. After a skipped start the pointer is null and both thread calls return at
        // once.
        m_thread.quit();
        m_thread.wait();
        delete m_portal;
    }

    void init()
    {
        if (!g_haveBus)
            QSKIP("dbus-daemon is not available");
    }

    void offeredWhereThePortalCasts() { QVERIFY(createPortalScreenCapture(nullptr)->available()); }

    void theSystemPickersAnswers_data()
    {
        // The surface is what the program asks for, the stream type what the system's picker
        // reports back. Response 0 is success, 1 a cancellation by the user and 2 any other end.
        QTest::addColumn<QString>("surface");
        QTest::addColumn<int>("response");
        QTest::addColumn<uint>("streamType");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("monitor");
        QTest::newRow("a screen") << "monitor" << 0 << 1u << "" << true;
        QTest::newRow("a window") << "window" << 0 << 2u << "" << false;
        QTest::newRow("cancelled") << "window" << 1 << 2u << "AbortError" << false;
        QTest::newRow("refused") << "monitor" << 2 << 1u << "NotAllowedError" << false;
    }

    void theSystemPickersAnswers()
    {
        QFETCH(QString, surface);
        QFETCH(int, response);
        QFETCH(uint, streamType);
        QFETCH(QString, failure);
        QFETCH(bool, monitor);
        {
            // The block gives the mutex back before choose(), because the portal's slots need it
            // to answer.
            QMutexLocker lock(&m_portal->mutex);
            m_portal->startAnswers = {response};
            m_portal->streamType = streamType;
        }
        const auto capture = createPortalScreenCapture(nullptr);
        Answer answer;
        capture->choose(surface, answer.callback());
        QTRY_COMPARE(answer.calls, 1);

        QMutexLocker lock(&m_portal->mutex);
        // Both kinds offered (the system's picker has no order), the pointer drawn in.
        QCOMPARE(m_portal->selectOptions.value("types").toUInt(), 3u);
        // 2 asks for the pointer as part of the picture.
        QCOMPARE(m_portal->selectOptions.value("cursor_mode").toUInt(), 2u);
        QCOMPARE(m_portal->selectOptions.value("multiple").toBool(), false);
        if (failure.isEmpty()) {
            QVERIFY(!answer.failure);
            QCOMPARE(answer.source->id, QStringLiteral("portal:42"));
            QCOMPARE(answer.source->monitor, monitor);
            QVERIFY(!answer.source->title.isEmpty());
        } else {
            QVERIFY(!answer.source);
            QCOMPARE(answer.failure->name, failure);
            // The refused session is given back.
            QTRY_COMPARE(m_portal->sessionObject->closes.load(), 1);
        }
    }

    // A new choice while the system's picker is open ends the first with a cancellation.
    void aNewChoiceCancelsTheOpenOne()
    {
        {
            // The start count is reset because earlier tests raise it as well.
            QMutexLocker lock(&m_portal->mutex);
            m_portal->startAnswers = {-1, 0};
            m_portal->starts = 0;
        }
        const auto capture = createPortalScreenCapture(nullptr);
        Answer first;
        Answer second;
        capture->choose(QStringLiteral("monitor"), first.callback());
        // The first Start must have taken the -1 before the second choice is made, or the second
        // could get the held answer. The lock is taken anew on each try so that Start can get in
        // between.
        QTRY_VERIFY([&] {
            QMutexLocker lock(&m_portal->mutex);
            return m_portal->starts == 1;
        }());
        capture->choose(QStringLiteral("window"), second.callback());
        QTRY_COMPARE(second.calls, 1);
        // Exactly one answer, and it is there by the time the second choice has its own.
        QCOMPARE(first.calls, 1);
        QCOMPARE(first.failure->name, QStringLiteral("AbortError"));
        QVERIFY(second.source);
        // The late answer to the first changes nothing.
        m_portal->release();
        // Something that must not happen cannot be waited for, so this gives the released signal
        // time to cross the bus.
        QTest::qWait(50);
        QCOMPARE(first.calls, 1);
        QCOMPARE(second.calls, 1);
    }

    // The system's own stop control closes the session: the capture ends, and the source of
    // that session is no more.
    void theSystemEndingTheCastEndsTheCapture()
    {
        const auto capture = createPortalScreenCapture(nullptr);
        Answer answer;
        // Nothing is queued for Start here, so the cast is granted by default.
        capture->choose(QStringLiteral("monitor"), answer.callback());
        QTRY_COMPARE(answer.calls, 1);
        QVERIFY(answer.source);
        QSignalSpy ended(capture.get(), &ScreenCapture::ended);
        m_portal->closeSession();
        QTRY_COMPARE(ended.count(), 1);
        // The failure comes back as the return value; an empty one would mean the capture had
        // started.
        const auto failed = capture->start(*answer.source, 1280, 720, 30, [](const QImage &) {});
        QVERIFY(failed);
        QCOMPARE(failed->name, QStringLiteral("NotFoundError"));
        // Stopping a capture that has already ended must not announce the end again.
        capture->stop();
        QCOMPARE(ended.count(), 1);
    }
};

int main(int argc, char **argv)
{
    // A session bus of the test's own.
    AnnouncingProcess bus(QStringLiteral("dbus-daemon"), [](const QByteArray &fd) {
        // With --nofork the daemon stays the very process that was started, so stopping that
        // process stops the bus. The address is printed on the pipe's descriptor.
        return QList<QByteArray>{"--session", "--nofork", "--nopidfile",
                                 "--print-address=" + fd};
    });
    g_haveBus = !bus.line().isEmpty();
    if (g_haveBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.line());
    QGuiApplication app(argc, argv);
    TestScreenCapturePortal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_capture_portal.moc"
