/*
 * Supplies what display captures share and chooses which one the program gets.
 * ScreenCapture::create matches Qt's platform name to a backend and falls back to one that answers
 * each request with "NotSupportedError". The static error functions give the backends the same
 * names and texts, and the free functions at the end choose a monitor input and fit frames into a
 * box. MemoryScreenCapture plays the same contract by hand: a choice is held until answered, start
 * records the request, and frames and the end are pushed in by the caller.
 */
#include "ScreenCapture.h"

#include "PlatformLog.h"
#include "ScreenCaptureBackends.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>

namespace {

// Where the windowing system offers no display capture (offscreen, minimal, unknown ones).
class UnavailableScreenCapture final : public ScreenCapture
{
public:
    using ScreenCapture::ScreenCapture;

    bool available() const override { return false; }
    // Answers before returning, so callers must be ready for `done` to run inside `choose`.
    void choose(const QString &, Chosen done) override { done(std::nullopt, unsupportedError()); }
    std::optional<voice::MediaError> start(const ScreenSource &, int, int, int,
                                           FrameCallback) override
    {
        return unsupportedError();
    }
    void stop() override {}
    QString systemSoundInput() const override { return {}; }
};

} // namespace

std::unique_ptr<ScreenCapture> createUnavailableScreenCapture(QObject *parent)
{
    return std::make_unique<UnavailableScreenCapture>(parent);
}

std::unique_ptr<ScreenCapture> ScreenCapture::create(ScreenPicker *picker, QObject *parent)
{
    const QString platform = QGuiApplication::platformName();
#if defined(Q_OS_WIN)
    if (platform == QLatin1String("windows"))
        return createWindowsScreenCapture(picker, parent);
#elif defined(Q_OS_LINUX)
    // A prefix match, because Qt has variants of this platform name such as "wayland-egl".
    if (platform.startsWith(QLatin1String("wayland")))
        return createPortalScreenCapture(parent);
    if (platform == QLatin1String("xcb")) {
        // Under XWayland the X server sees only the X programs, and the screens it would give
        // are black: a Wayland session shares through its portal whenever it has one.
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && portalScreenCastAvailable())
            return createPortalScreenCapture(parent);
        return createX11ScreenCapture(picker, parent);
    }
#endif
    // Reached on Windows and Linux too, when the platform name matched none of the branches above.
    qCDebug(lcPlatform) << "No display capture on the platform" << platform;
    return createUnavailableScreenCapture(parent);
}

voice::MediaError ScreenCapture::cancelledError()
{
    return {QStringLiteral("AbortError"), QStringLiteral("A escolha da tela foi cancelada.")};
}

voice::MediaError ScreenCapture::refusedError()
{
    return {QStringLiteral("NotAllowedError"),
            QStringLiteral("O sistema não autorizou a captura da tela.")};
}

voice::MediaError ScreenCapture::unsupportedError()
{
    return {QStringLiteral("NotSupportedError"),
            QStringLiteral("Este ambiente não oferece captura de tela.")};
}

QString ScreenCapture::systemSoundInput() const
{
    QList<AudioInputInfo> inputs;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        inputs.append({QString::fromUtf8(device.id()), device.description()});
    // Ids are compared as text, so the output's id is decoded from UTF-8 in the same way as those
    // of the inputs.
    return systemSoundInputAmong(inputs,
                                 QString::fromUtf8(QMediaDevices::defaultAudioOutput().id()));
}

void MemoryScreenCapture::choose(const QString &surface, Chosen done)
{
    surfacesAsked << surface;
    stop();
    // The member is emptied before the old callback runs, so a callback that calls `choose` again
    // does not find itself still pending.
    if (m_pendingChoice)
        std::exchange(m_pendingChoice, nullptr)(std::nullopt, cancelledError());
    m_pendingChoice = std::move(done);
    if (!holdChoice)
        answerChoice();
}

bool MemoryScreenCapture::answerChoice()
{
    if (!m_pendingChoice)
        return false;
    // Taken out of the member first, so each choice is answered once even if `done` opens another.
    const Chosen done = std::exchange(m_pendingChoice, nullptr);
    if (!isAvailable)
        done(std::nullopt, unsupportedError());
    else if (chooseFailure)
        done(std::nullopt, chooseFailure);
    else
        done(chosen, std::nullopt);
    return true;
}

std::optional<voice::MediaError> MemoryScreenCapture::start(const ScreenSource &source, int width,
                                                            int height, int fps,
                                                            FrameCallback callback)
{
    // Stopping first means that a failed start also leaves the previous capture ended, with
    // `running` empty and no callback.
    stop();
    if (!isAvailable)
        return unsupportedError();
    if (startFailure)
        return startFailure;
    running = source;
    box = QSize(width, height);
    this->fps = fps;
    m_callback = std::move(callback);
    return std::nullopt;
}

void MemoryScreenCapture::stop()
{
    // A held choice survives this; `choose` cancels it or `answerChoice` answers it.
    running.reset();
    m_callback = nullptr;
}

bool MemoryScreenCapture::pushFrame(const QImage &frame)
{
    if (!m_callback)
        return false;
    // An empty frame or box reaches the callback as a null image, and the result is still true.
    m_callback(fitFrame(frame, box));
    return true;
}

void MemoryScreenCapture::endFromSystem()
{
    // Stops before the signal, so a slot that starts a new capture does not have it cleared
    // afterwards.
    stop();
    emit ended();
}

QString systemSoundInputAmong(const QList<AudioInputInfo> &inputs, const QString &defaultOutputId)
{
    // For the default output "speakers" the first pass looks for exactly "speakers.monitor"; the
    // later passes settle for another output's monitor.
    const QString suffix = QStringLiteral(".monitor");
    if (!defaultOutputId.isEmpty()) {
        for (const AudioInputInfo &input : inputs)
            if (input.id == defaultOutputId + suffix)
                return input.id;
    }
    for (const AudioInputInfo &input : inputs)
        if (input.id.endsWith(suffix))
            return input.id;
    for (const AudioInputInfo &input : inputs)
        if (input.description.startsWith(QLatin1String("Monitor of ")))
            return input.id;
    return {};
}

QSize fittedSize(QSize source, QSize box)
{
    // Empty means that nothing can be sent; fitFrame turns it into a null image.
    if (source.isEmpty() || box.isEmpty())
        return {};
    if (source.width() <= box.width() && source.height() <= box.height())
        return source;
    // A 1000x2000 source in a 1280x720 box becomes 360x720: the height is the tighter limit.
    const QSize scaled = source.scaled(box, Qt::KeepAspectRatio);
    // Integer scaling can round a thin side to zero: 5000x1 in 1280x720 gives 1280x0, raised here
    // to 1280x1.
    return scaled.expandedTo({1, 1});
}

QImage fitFrame(QImage frame, QSize box)
{
    const QSize size = fittedSize(frame.size(), box);
    if (size.isEmpty())
        return {};
    // The size already holds the proportions; keeping the aspect ratio again could undo the
    // one-pixel minimum.
    if (size != frame.size())
        frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Opaque captures convert in place: RGB32 and RGBA8888 have the same depth.
    frame.convertTo(QImage::Format_RGBA8888);
    return frame;
}
