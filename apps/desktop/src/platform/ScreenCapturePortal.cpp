// Display capture through the desktop portal's ScreenCast (Wayland, and X sessions that run
// one): the system's picker chooses, and the frames come from the PipeWire stream it opens.
#include "ScreenCapture.h"
#include "ScreenCaptureBackends.h"

#if defined(Q_OS_LINUX)

#include "PipeWireStream.h"
#include "PlatformLog.h"
#include "SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <unistd.h>

namespace {

// The ScreenCast methods live at this fixed path, while each request and each session has an
// object path of its own under the same service.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// The portal's own calls answer at once; only the user's choice takes long, and that comes as
// a signal.
constexpr int kCallTimeoutMs = 10000;
// Bits, not an enumeration: they are tested against the portal's AvailableSourceTypes and combined
// into the "types" option.
constexpr uint kMonitor = 1;
constexpr uint kWindow = 2;
// Bits in AvailableCursorModes, but just one of them is sent as "cursor_mode".
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;

// Reads a property of the ScreenCast interface, blocking the caller for up to a second. Failure
// gives an invalid QVariant, which callers turn into 0 with toUInt, so an unreadable property
// looks the same as one that offers nothing.
QVariant screenCastProperty(const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kScreenCast << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The token becomes the last element of a D-Bus object path, so it may hold only letters, digits
// and underscores. The random number keeps simultaneous requests apart.
QString newToken()
{
    return QStringLiteral("veskar%1").arg(QRandomGenerator::global()->generate());
}

// The detail goes to the log alone; the user gets one general message whatever step failed.
voice::MediaError portalError(const QString &detail)
{
    qCWarning(lcPlatform) << "Screen cast portal:" << detail;
    return {QStringLiteral("NotReadableError"),
            QStringLiteral("Não foi possível iniciar a captura da tela pelo sistema.")};
}

// One call's answer: the portal's response code (0 done, 1 cancelled by the user, 2 other)
// and its results, or the failure of the call itself.
struct PortalAnswer
{
    // Both values lie well above the portal's own codes 0 to 2, so they cannot be mistaken for an
    // answer from it.
    static constexpr uint kCallFailed = 1000;
    static constexpr uint kAbandoned = 1001;
    // Starts as a failure, so an answer that nobody filled in does not read as success.
    uint response = kCallFailed;
    QVariantMap results;
    QString error;
};

} // namespace

// Receives the Response signal of one portal request.
class PortalRequest : public QObject
{
    Q_OBJECT
public slots:
    // Relayed as a signal so that a coroutine can await the portal's answer and an abandonment
    // through the same one.
    void onResponse(uint response, const QVariantMap &results) { emit answered(response, results); }
    // The program no longer waits: the awaiting flow ends.
    void abandon() { emit answered(PortalAnswer::kAbandoned, {}); }
signals:
    void answered(uint response, const QVariantMap &results);
};

// Runs a choice as a coroutine over three portal requests: CreateSession, SelectSources and Start.
// A successful choice leaves the session open with its node in `m_node`, and `start` opens the
// PipeWire stream on that pair. `stop` closes the session as well, so after it the user has to
// choose again before another `start`.
class PortalScreenCapture final : public ScreenCapture
{
    Q_OBJECT
public:
    using ScreenCapture::ScreenCapture;
    ~PortalScreenCapture() override
    {
        // The stream goes before the session, since its callbacks on PipeWire's thread refer to
        // this object.
        m_stream.reset();
        closeSession();
    }

    bool available() const override
    {
        // Asked once and kept for the object's life, because the portal check blocks on the bus.
        // Without PipeWire support the bus is not asked.
        if (!m_available)
            m_available = PipeWireStream::supported() && portalScreenCastAvailable();
        return *m_available;
    }

    void choose(const QString &surface, Chosen done) override
    {
        if (!available()) {
            done(std::nullopt, unsupportedError());
            return;
        }
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // an owner.
        chooseAsync(surface, std::move(done));
    }

    std::optional<voice::MediaError> start(const ScreenSource &source, int width, int height,
                                           int fps, FrameCallback callback) override
    {
        // Replaces the stream alone and keeps the session, so the same source can be started again
        // with another size or rate.
        m_stream.reset();
        if (width <= 0 || height <= 0 || fps <= 0 || !callback)
            return voice::MediaError{QStringLiteral("TypeError"),
                                     QStringLiteral("Tamanho ou taxa de quadros inválidos para "
                                                    "a captura da tela.")};
        // The id must be the one made from the last chosen node, for example "portal:42" for node
        // 42. A source from an earlier choice, or one whose session was closed, is refused here.
        if (m_session.isEmpty() || source.id != sourceId(m_node))
            return voice::MediaError{QStringLiteral("NotFoundError"),
                                     QStringLiteral("A tela escolhida não está mais disponível. "
                                                    "Escolha novamente.")};
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast,
                                                           QStringLiteral("OpenPipeWireRemote"));
        call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return portalError(QStringLiteral("OpenPipeWireRemote: ") + reply.errorMessage());
        const auto remote = reply.arguments().first().value<QDBusUnixFileDescriptor>();
        // The descriptor object closes its own copy.
        const int fd = remote.isValid() ? ::dup(remote.fileDescriptor()) : -1;
        if (fd < 0)
            return portalError(QStringLiteral("OpenPipeWireRemote gave no descriptor"));

        // Each stream's end callback carries its own number, so a late notice from a replaced
        // stream is told apart from one about the current stream.
        const int generation = ++m_generation;
        m_stream = std::make_unique<PipeWireStream>();
        const std::optional<QString> failed = m_stream->open(
            fd, m_node, QSize(width, height), fps, std::move(callback), [this, generation] {
                // On PipeWire's thread; the stream is closed (and this thread joined) before
                // the capture goes.
                QMetaObject::invokeMethod(
                    this, [this, generation] { endFromSystem(generation); }, Qt::QueuedConnection);
            });
        if (failed) {
            // The session stays open after this failure, so `start` can be tried again without a
            // new choice.
            m_stream.reset();
            return portalError(*failed);
        }
        return std::nullopt;
    }

    void stop() override
    {
        // Makes stale any end notice that is already queued: a stream started as 1 leaves the
        // counter at 2, and endFromSystem(1) then does nothing.
        ++m_generation;
        m_stream.reset();
        closeSession();
    }

private slots:
    // The signal belongs to the current session, not to a stream, so it passes the current number.
    // It can also come while a choice is open, which `stop` then abandons.
    void onSessionClosed() { endFromSystem(m_generation); }

private:
    static QString sourceId(quint32 node) { return QStringLiteral("portal:%1").arg(node); }

    void endFromSystem(int generation)
    {
        // The empty session also filters repeats: if both the stream and the portal report the
        // end, the first clears the session and `ended` is emitted once.
        if (generation != m_generation || m_session.isEmpty())
            return;
        qCInfo(lcPlatform) << "The system stopped the screen cast";
        stop();
        emit ended();
    }

    void closeSession()
    {
        // Done even without a session, because the CreateSession request may still be waiting for
        // its answer.
        if (m_waiting)
            m_waiting->abandon();
        if (m_session.isEmpty())
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Unsubscribed before closing, so our own Close does not come back as an end from the
        // system.
        bus.disconnect(kService, m_session, kSession, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed()));
        bus.asyncCall(
            QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close")));
        m_session.clear();
        m_node = 0;
    }

    // Calls `method` of the ScreenCast portal and waits for its Response.
    QCoro::Task<PortalAnswer> request(QString method, QVariantList arguments, QVariantMap options)
    {
        // Sends one portal call and waits in two steps: for the method's reply, then for the
        // Response signal with the actual result. Members are touched only before the first
        // co_await, because the capture may be destroyed while this is suspended. The arguments
        // are taken by value so that they live in the coroutine's frame.
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString token = newToken();
        options.insert(QStringLiteral("handle_token"), token);
        // The request's path is known beforehand, so that no answer comes before the
        // subscription to it.
        const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        PortalRequest waiter;
        bus.connect(kService, path, kRequest, QStringLiteral("Response"), &waiter,
                    SLOT(onResponse(uint, QVariantMap)));
        // The waiter lives in this coroutine's frame; the QPointer turns null by itself when the
        // frame ends.
        m_waiting = &waiter;

        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
        // The options go last, where every ScreenCast method called here expects them.
        call.setArguments(arguments << options);
        QDBusPendingCallWatcher sent(bus.asyncCall(call, kCallTimeoutMs));
        // The answer to the call and the abandonment both end the wait; what came first counts.
        std::optional<std::tuple<uint, QVariantMap>> early;
        // Without this a Response or an abandonment that arrives before the method's reply would
        // be lost, and the second wait would last forever.
        auto abandoned = connect(&waiter, &PortalRequest::answered, &waiter,
                                 [&early](uint response, const QVariantMap &results) {
                                     early.emplace(response, results);
                                 });
        co_await qCoro(&sent, &QDBusPendingCallWatcher::finished);
        disconnect(abandoned);

        PortalAnswer answer;
        // The response code keeps its initial kCallFailed, which failureOf reports together with
        // this text.
        if (sent.isError()) {
            answer.error = method + QStringLiteral(": ") + sent.error().message();
        } else if (early) {
            std::tie(answer.response, answer.results) = *early;
        } else {
            // Portals older than the handle_token option answer on a path of their own.
            const QString handle =
                sent.reply().arguments().value(0).value<QDBusObjectPath>().path();
            if (!handle.isEmpty() && handle != path) {
                bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &waiter,
                               SLOT(onResponse(uint, QVariantMap)));
                path = handle;
                bus.connect(kService, path, kRequest, QStringLiteral("Response"), &waiter,
                            SLOT(onResponse(uint, QVariantMap)));
            }
            // No timeout applies here: during Start this lasts as long as the user takes to
            // decide, and `abandon` is the way to end it early.
            std::tie(answer.response, answer.results) =
                co_await qCoro(&waiter, &PortalRequest::answered);
        }
        bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &waiter,
                       SLOT(onResponse(uint, QVariantMap)));
        co_return answer;
    }

    // The failure a portal answer stands for, or none when it succeeded.
    static std::optional<voice::MediaError> failureOf(const PortalAnswer &answer)
    {
        // Maps the codes to the error names that `choose` promises. An abandoned request counts as
        // cancelled, just as if the user had closed the picker.
        switch (answer.response) {
        case 0:
            return std::nullopt;
        case 1:
        case PortalAnswer::kAbandoned:
            return cancelledError();
        case 2:
            return refusedError();
        // Covers kCallFailed and any code not listed above; the error text is empty when the call
        // itself went through.
        default:
            return portalError(answer.error);
        }
    }

    QCoro::Task<> chooseAsync(QString surface, Chosen done)
    {
        // One choice at a time: a new one ends the one still open.
        stop();
        // After each co_await the capture may be gone or busy with a newer choice. `superseded`
        // tests the pointer first and must be asked before any member is used.
        QPointer<PortalScreenCapture> self(this);
        const int attempt = ++m_attempt;
        const auto superseded = [&] { return !self || attempt != self->m_attempt; };

        // (Arguments made before the co_await: GCC 12 rejects braced lists inside one.)
        QVariantMap sessionOptions;
        sessionOptions.insert(QStringLiteral("session_handle_token"), newToken());
        PortalAnswer answer =
            co_await request(QStringLiteral("CreateSession"), QVariantList(), sessionOptions);
        // A superseded flow answers its own `done` but does not call `stop`, which would close the
        // session of the choice that replaced it.
        if (superseded()) {
            done(std::nullopt, cancelledError());
            co_return;
        }
        if (const auto failure = failureOf(answer)) {
            done(std::nullopt, failure);
            co_return;
        }
        // A string in early portals, an object path since.
        const QVariant handle = answer.results.value(QStringLiteral("session_handle"));
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                         : handle.toString();
        if (m_session.isEmpty()) {
            done(std::nullopt, portalError(QStringLiteral("CreateSession gave no session")));
            co_return;
        }
        // Subscribed before the picker opens, so a session that the system closes during the
        // choice is noticed too.
        QDBusConnection::sessionBus().connect(
            kService, m_session, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));

        const uint offered = screenCastProperty(QStringLiteral("AvailableSourceTypes")).toUInt();
        // "browser" has no bit of its own and is asked for as a window. With offered 3, "window"
        // gives 2 | 3 = 3. With offered 1 it gives 2 | 1 = 3, cut to 1 by the mask below.
        const uint wanted = surface == QLatin1String("monitor") ? kMonitor : kWindow;
        // The portal's picker has no order: the kind asked for is offered with the others.
        uint types = wanted | (offered & (kMonitor | kWindow));
        // Zero may just mean that the property could not be read, so the wanted kind is then sent
        // unmasked.
        if (offered != 0)
            types &= offered;
        // Happens when the portal offers neither kind: offered 4 with wanted 1 leaves 1 & 4 = 0.
        if (types == 0)
            types = kMonitor;
        QVariantMap options{{QStringLiteral("types"), types}, {QStringLiteral("multiple"), false}};
        const uint cursors = screenCastProperty(QStringLiteral("AvailableCursorModes")).toUInt();
        // A visible pointer is preferred. If neither bit is set, the option is left out and the
        // portal uses its default.
        if (cursors & kCursorEmbedded)
            options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
        else if (cursors & kCursorHidden)
            options.insert(QStringLiteral("cursor_mode"), kCursorHidden);
        // A copy of the path, used by both remaining requests even if `m_session` changes
        // meanwhile.
        const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));

        const QVariantList selectArguments{session};
        answer = co_await request(QStringLiteral("SelectSources"), selectArguments, options);
        if (superseded()) {
            done(std::nullopt, cancelledError());
            co_return;
        }
        if (const auto failure = failureOf(answer)) {
            // From here on a session exists, so each failure has to close it before the answer
            // goes out.
            stop();
            done(std::nullopt, failure);
            co_return;
        }

        // The system's picker shows now.
        const QVariantList startArguments{session, QString()};
        answer = co_await request(QStringLiteral("Start"), startArguments, QVariantMap());
        if (superseded()) {
            done(std::nullopt, cancelledError());
            co_return;
        }
        if (const auto failure = failureOf(answer)) {
            stop();
            done(std::nullopt, failure);
            co_return;
        }
        std::optional<ScreenSource> chosen;
        const QVariant streamList = answer.results.value(QStringLiteral("streams"));
        const QDBusArgument streams = streamList.value<QDBusArgument>();
        // A missing or differently typed "streams" value skips the parsing, and the empty `chosen`
        // is reported below.
        if (streamList.canConvert<QDBusArgument>())
            streams.beginArray();
        // Takes the first stream and stops, matching the "multiple" option sent as false.
        while (streamList.canConvert<QDBusArgument>() && !streams.atEnd() && !chosen) {
            quint32 node = 0;
            QVariantMap properties;
            streams.beginStructure();
            streams >> node >> properties;
            streams.endStructure();
            // Without "source_type" the requested mask stands in: 2 means a window, while 1 or 3
            // counts as a monitor.
            const uint type = properties.value(QStringLiteral("source_type"), types).toUInt();
            const bool monitor = type != kWindow;
            chosen = ScreenSource{sourceId(node),
                                  monitor ? QStringLiteral("Tela escolhida no sistema")
                                          : QStringLiteral("Janela escolhida no sistema"),
                                  monitor};
            // Kept for `start`, which compares the source's id with it and connects the stream to
            // it.
            m_node = node;
        }
        if (streamList.canConvert<QDBusArgument>())
            streams.endArray();
        if (!chosen) {
            stop();
            done(std::nullopt, portalError(QStringLiteral("Start gave no stream")));
            co_return;
        }
        // The session deliberately stays open, since `start` needs it to open the PipeWire remote.
        done(chosen, std::nullopt);
    }

    // Mutable because `available` is const and fills it on first use.
    mutable std::optional<bool> m_available;
    // Object path of the open portal session; empty when there is none, which is also how the
    // other methods tell.
    QString m_session;
    quint32 m_node = 0;
    QPointer<PortalRequest> m_waiting;
    // Raised by each new choice, so that a suspended older flow can see it was replaced.
    int m_attempt = 0;
    // Raised by each `start` that reaches the stream and by each `stop`. Kept apart from
    // `m_attempt`, which follows choices and not streams.
    int m_generation = 0;
    std::unique_ptr<PipeWireStream> m_stream;
};

bool portalScreenCastAvailable()
{
    // Checked first to avoid a blocking property read when there is no session bus.
    if (!sessionBusAvailable())
        return false;
    // A portal without ScreenCast makes the read fail, which yields 0 and so counts as
    // unavailable.
    return screenCastProperty(QStringLiteral("AvailableSourceTypes")).toUInt() != 0;
}

std::unique_ptr<ScreenCapture> createPortalScreenCapture(QObject *parent)
{
    return std::make_unique<PortalScreenCapture>(parent);
}

#include "ScreenCapturePortal.moc"

#endif
