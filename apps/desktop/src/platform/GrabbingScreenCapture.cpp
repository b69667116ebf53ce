/*
 * Offers the screens and windows through the picker, then grabs the chosen source at a steady pace
 * on a worker thread and passes fitted frames to a callback. choose() lists the sources and starts
 * a second thread that fills in thumbnails; start() resolves the chosen source to a Grabber and
 * launch() runs it. Both threads are ended the same way: a stop request through their shared Loop,
 * then a join. The capture thread reports a vanished source by posting to the interface thread,
 * where m_generation tells a current report from one of a capture already halted.
 */
#include "GrabbingScreenCapture.h"

#include "PlatformLog.h"
#include "ScreenPicker.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

using Clock = std::chrono::steady_clock;

// The pace of one capture thread and its stop request.
struct GrabbingScreenCapture::Loop
{
    // Guards `stopping`, which the interface thread sets and a worker thread reads.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    // False when asked to stop, at once or while waiting.
    bool sleepUntil(Clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        // The wait returns the predicate's value: true on a stop request, false when the deadline
        // passes. The predicate is tested before waiting too, so a request made earlier is not
        // missed.
        return !wake.wait_until(lock, deadline, [this] { return stopping; });
    }
    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
    void requestStop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // Notified after the lock is released, so that the woken thread can take the mutex at
        // once.
        wake.notify_all();
    }
};

namespace {

// The id of each screen: its name, numbered where names repeat.
QList<std::pair<QString, QScreen *>> screenIds()
{
    QList<std::pair<QString, QScreen *>> ids;
    QHash<QString, int> seen;
    for (QScreen *screen : QGuiApplication::screens()) {
        // A name not seen before starts at 0 and keeps its plain id. Two screens named HDMI-1
        // become "screen:HDMI-1" and "screen:HDMI-1#2", so the ids of equal names depend on the
        // order of the list.
        const int repeat = seen[screen->name()]++;
        QString id = QStringLiteral("screen:") + screen->name();
        if (repeat > 0)
            id += QLatin1Char('#') + QString::number(repeat + 1);
        ids.append({id, screen});
    }
    return ids;
}

// A small picture as an address the dialog's image can load.
QString imageAddress(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "JPG", 80))
        return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
    // A failed JPEG attempt may have written something; the PNG has to begin at the start of an
    // empty array.
    bytes.clear();
    buffer.seek(0);
    if (image.save(&buffer, "PNG"))
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    // An empty address when neither format could be written.
    return {};
}

} // namespace

GrabbingScreenCapture::GrabbingScreenCapture(ScreenPicker *picker, QObject *parent)
    : ScreenCapture(parent), m_picker(picker)
{
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            &GrabbingScreenCapture::onScreenRemoved);
    if (picker)
        connect(picker, &ScreenPicker::closed, this, &GrabbingScreenCapture::stopThumbnails);
}

// Both threads are joined here, before the members and the picker they post to can go.
GrabbingScreenCapture::~GrabbingScreenCapture()
{
    stopThumbnails();
    halt();
}

QList<ScreenSource> GrabbingScreenCapture::screenSources()
{
    QList<ScreenSource> sources;
    int number = 0;
    for (const auto &[id, screen] : screenIds()) {
        const QString model = screen->model().trimmed();
        sources.append({id,
                        QStringLiteral("Tela %1 — %2")
                            .arg(++number)
                            .arg(model.isEmpty() ? screen->name() : model),
                        true});
    }
    return sources;
}

// Looks the id up among the present screens each time, so a source chosen earlier gives nullopt
// once its screen has left.
std::optional<GrabbingScreenCapture::Grabber>
GrabbingScreenCapture::grabberOf(const ScreenSource &source)
{
    if (!source.monitor)
        return windowGrabber(source.id);
    for (const auto &[id, screen] : screenIds()) {
        if (id != source.id)
            continue;
        // The closure keeps a bare QScreen pointer. That is why the Grabber also names the screen:
        // onScreenRemoved() compares it and joins the thread while the screen still exists.
        return Grabber{screen, [screen] {
                           // The whole screen: window 0 and the default area.
                           const QPixmap picture = screen->grabWindow(0);
                           // A null picture counts as Nothing, the default outcome: the loop skips
                           // this frame and tries again instead of ending the capture.
                           if (picture.isNull())
                               return Grab{};
                           return Grab{Grab::Picture, picture.toImage()};
                       }};
    }
    return std::nullopt;
}

void GrabbingScreenCapture::choose(const QString &surface, Chosen done)
{
    // A QPointer, so this also holds after the picker was destroyed.
    if (!m_picker) {
        qCWarning(lcPlatform) << "Display capture has no picker to ask with";
        done(std::nullopt, unsupportedError());
        return;
    }
    // A capture still running ends as soon as a new choice is asked for, without ended() being
    // emitted.
    stop();
    QList<ScreenSource> sources = screenSources();
    sources += windowSources();
    m_picker->ask(surface, sources, std::move(done));
    // Thumbnails come in later, matched by source id, and are grabbed in the order that ordered()
    // gives.
    startThumbnails(ScreenPicker::ordered(surface, sources));
}

std::optional<voice::MediaError> GrabbingScreenCapture::start(const ScreenSource &source, int width,
                                                              int height, int fps,
                                                              FrameCallback callback)
{
    // Halted before the arguments are checked, so a refused start also leaves no earlier capture
    // running.
    halt();
    if (width <= 0 || height <= 0 || fps <= 0 || !callback)
        return voice::MediaError{QStringLiteral("TypeError"),
                                 QStringLiteral("Tamanho ou taxa de quadros inválidos para a "
                                                "captura da tela.")};
    const std::optional<Grabber> grabber = grabberOf(source);
    if (!grabber)
        return voice::MediaError{QStringLiteral("NotFoundError"),
                                 QStringLiteral("A tela ou janela escolhida não está mais "
                                                "disponível.")};
    m_source = source;
    m_box = QSize(width, height);
    // At most 120 frames per second, an interval of about 8.3 ms. The check above rules out zero,
    // which launch() divides by.
    m_fps = std::min(fps, 120);
    m_callback = std::move(callback);
    launch(*grabber);
    return std::nullopt;
}

// Ends the capture for good, silently: the cleared callback also tells a relaunch posted by
// onScreenRemoved() that there is nothing to resume.
void GrabbingScreenCapture::stop()
{
    halt();
    m_callback = nullptr;
    m_source = {};
}

// Expects the former thread to be halted already. The new thread gets copies of the box, callback
// and interval, so it reads no member that the interface thread may change; `this` serves only as
// the target of the posted call.
void GrabbingScreenCapture::launch(const Grabber &grabber)
{
    m_screen = grabber.screen;
    m_loop = std::make_shared<Loop>();
    // halt() and launch() both count up. A capture launched as 2 posts onGone(2); if halt() makes
    // it 3 before delivery, the report is ignored.
    const int generation = ++m_generation;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    m_thread.reset(QThread::create([this, loop = m_loop, grab = grabber.grab, box = m_box,
                                    callback = m_callback, interval, generation] {
        auto next = Clock::now();
        while (!loop->stopped()) {
            Grab grabbed = grab();
            if (grabbed.outcome == Grab::Gone) {
                // Only posted: the interface thread joins this thread before the capture goes.
                QMetaObject::invokeMethod(
                    this, [this, generation] { onGone(generation); }, Qt::QueuedConnection);
                return;
            }
            if (grabbed.outcome == Grab::Picture) {
                const QImage frame = fitFrame(std::move(grabbed.image), box);
                if (!frame.isNull())
                    callback(frame);
            }
            // A late frame is not caught up with: the next one is due one interval from now.
            next = std::max(next + interval, Clock::now());
            // At 30 fps a grab of 10 ms leaves a wait of about 23 ms. After one of 50 ms the
            // deadline is already now, so the next grab follows at once.
            if (!loop->sleepUntil(next))
                return;
        }
    }));
    m_thread->setObjectName(QStringLiteral("screen-capture"));
    m_thread->start();
}

// Joins the capture thread but keeps m_source and m_callback, so that onScreenRemoved() can launch
// again. It blocks until the current grab and callback return, so the callback must not wait for
// the interface thread. Does nothing harmful when no capture runs.
void GrabbingScreenCapture::halt()
{
    ++m_generation;
    if (m_loop)
        m_loop->requestStop();
    if (m_thread)
        m_thread->wait();
    m_thread.reset();
    m_loop.reset();
    m_screen = nullptr;
}

void GrabbingScreenCapture::onGone(int generation)
{
    if (generation != m_generation)
        return;
    // Logged before stop(), which clears m_source.
    qCInfo(lcPlatform) << "The shared source is gone:" << m_source.id;
    stop();
    // Emitted last, when the state is already cleared, so a slot may start a new capture right
    // away.
    emit ended();
}

void GrabbingScreenCapture::onScreenRemoved(QScreen *screen)
{
    // Thumbnails may be grabbing through any screen; they are not worth the wait.
    stopThumbnails();
    // A capture through another screen goes on undisturbed.
    if (!m_thread || screen != m_screen)
        return;
    // The join has to happen inside this signal, while the QScreen that the grab closure points to
    // still exists.
    halt();
    // The screen leaves the list after this signal: look for the source again afterwards.
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // A start(), stop() or further removal since then has changed the generation, and this
            // relaunch is no longer wanted.
            if (generation != m_generation || !m_callback)
                return;
            // The id may still resolve, as for a window that can now be grabbed through another
            // screen.
            if (const std::optional<Grabber> grabber = grabberOf(m_source)) {
                launch(*grabber);
            } else {
                qCInfo(lcPlatform) << "The shared screen was removed:" << m_source.id;
                stop();
                emit ended();
            }
        },
        Qt::QueuedConnection);
}

void GrabbingScreenCapture::startThumbnails(const QList<ScreenSource> &sources)
{
    stopThumbnails();
    QList<std::pair<QString, std::function<Grab()>>> work;
    // Grabbers are resolved here, on the caller's thread; only the grabbing moves to the worker. A
    // source that is already gone is left out and gets no thumbnail.
    for (const ScreenSource &source : sources)
        if (const std::optional<Grabber> grabber = grabberOf(source))
            work.append({source.id, grabber->grab});
    if (work.isEmpty() || !m_picker)
        return;
    m_thumbnailLoop = std::make_shared<Loop>();
    m_thumbnailThread.reset(
        QThread::create([loop = m_thumbnailLoop, work, picker = m_picker.data()] {
            for (const auto &[id, grab] : work) {
                // Checked between sources, so stopThumbnails() waits for one picture at most and
                // not for the whole list.
                if (loop->stopped())
                    return;
                Grab grabbed = grab();
                if (grabbed.outcome != Grab::Picture || grabbed.image.isNull())
                    continue;
                // Fits inside 320×180: a 1920×1080 screen fills it, an upright 1080×1920 one
                // becomes 101×180.
                const QImage small = grabbed.image.scaled(kThumbnailBox, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation);
                const QString address = imageAddress(small);
                // The picker outlives the capture, which joins this thread first.
                QMetaObject::invokeMethod(
                    picker, [picker, id, address] { picker->setThumbnail(id, address); },
                    Qt::QueuedConnection);
            }
        }));
    m_thumbnailThread->setObjectName(QStringLiteral("screen-thumbnails"));
    m_thumbnailThread->start(QThread::LowPriority);
}

// The stop request must come before the join, which would otherwise last until the whole list is
// done. Calling it with no thread running is fine.
void GrabbingScreenCapture::stopThumbnails()
{
    if (m_thumbnailLoop)
        m_thumbnailLoop->requestStop();
    if (m_thumbnailThread)
        m_thumbnailThread->wait();
    m_thumbnailThread.reset();
    m_thumbnailLoop.reset();
}
