/*
 * Connects one shared screen's video track to a sink and tracks how the viewer shows it. A change
 * of track or room, or a request to show again, goes through attach, which drops the old
 * connection first and records the new one or a failure; badge, placeholder and size texts derive
 * from that state. Expanded, full-screen and floating modes are separate flags announced by
 * modeChanged. A running operation number lets a full-screen request notice that it was overtaken.
 */
#include "ScreenShareViewController.h"

#include "Services.h"
#include "VideoFrames.h"
#include "voice/VoiceStore.h"

#include <QQmlEngine>

namespace {

const QString kFullscreenFailed =
    QStringLiteral("Tela cheia indisponível. O modo ampliado continua disponível.");
const QString kFloatingFailed =
    QStringLiteral("Janela flutuante indisponível neste ambiente. Use Ampliar ou Tela cheia.");

} // namespace

ScreenShareViewController::ScreenShareViewController(QObject *parent)
    : QObject(parent), m_sink(new VideoSink(this))
{
    // Playing state and frame size both feed the texts announced by videoChanged, so one signal
    // covers them.
    connect(m_sink, &VideoSink::playingChanged, this, &ScreenShareViewController::videoChanged);
    connect(m_sink, &VideoSink::frameSizeChanged, this, &ScreenShareViewController::videoChanged);
}

ScreenShareViewController::~ScreenShareViewController()
{
    // Invalidates a pending full-screen request, then returns the window and detaches while the
    // sink, a child of this object, still exists.
    ++m_operation;
    exitFullscreen();
    detach();
}

void ScreenShareViewController::componentComplete()
{
    if (!m_voice) {
        if (QQmlEngine *engine = qmlEngine(this))
            setVoice(&Services::of(engine)->voice());
    }
    // Until this is set attach does nothing, so properties assigned during creation lead to a
    // single attachment here.
    m_complete = true;
    attach();
}

void ScreenShareViewController::setVoice(VoiceStore *voice)
{
    // The voice store can be set once; later calls are ignored.
    if (m_voice || !voice)
        return;
    m_voice = voice;
    // A new room (a reconnect that joined again) takes the video along.
    connect(voice, &VoiceStore::changed, this, [this] {
        // Other changes of the voice store leave the picture alone; only a room different from the
        // attached one causes a new attachment.
        if (m_room != (m_voice ? m_voice->room() : nullptr) && !m_attached.isEmpty())
            attach();
    });
}

void ScreenShareViewController::setFeed(const QVariant &feed)
{
    const QJsonObject next = QJsonObject::fromVariantMap(feed.toMap());
    if (next == m_feed)
        return;
    // A change of name alone updates the title without restarting the video.
    const bool trackChanged = next.value(QLatin1String("id")) != m_feed.value(QLatin1String("id"))
                              || next.value(QLatin1String("hasTrack"))
                                     != m_feed.value(QLatin1String("hasTrack"));
    m_feed = next;
    emit feedChanged();
    if (trackChanged)
        attach();
}

void ScreenShareViewController::setOperations(WindowOperations *operations)
{
    if (m_operations == operations)
        return;
    m_operations = operations;
    emit operationsChanged();
}

// ---- The video

void ScreenShareViewController::attach()
{
    if (!m_complete)
        return;
    // Detaching comes before the reset, so the sink is cleared once the old track has been
    // disconnected from it.
    detach();
    m_failed = false;
    m_sink->reset();
    // The floating window shows one track: it closes when that track goes.
    if (m_floating) {
        m_floating = false;
        emit modeChanged();
    }
    voice::MediaRoom *room = m_voice ? m_voice->room() : nullptr;
    const QString track = m_feed.value(QLatin1String("id")).toString();
    if (room && hasTrack() && !track.isEmpty()) {
        // A true result means failure here. `m_attached` then stays empty, so detach has nothing
        // to undo and playing reports false.
        if (room->attachVideo(track, m_sink->frames())) {
            m_failed = true;
        } else {
            m_room = room;
            m_attached = track;
        }
    }
    emit videoChanged();
}

void ScreenShareViewController::detach()
{
    // The room may already be gone; then only the record of the attachment is cleared.
    if (m_room && !m_attached.isEmpty())
        m_room->detachVideo(m_attached, m_sink->frames());
    m_room = nullptr;
    m_attached.clear();
}

void ScreenShareViewController::showAgain()
{
    attach();
}

QString ScreenShareViewController::title() const
{
    if (isLocal())
        return QStringLiteral("Sua tela · Prévia local");
    return QStringLiteral("Tela de ") + m_feed.value(QLatin1String("name")).toString();
}

bool ScreenShareViewController::isLocal() const
{
    return m_feed.value(QLatin1String("isLocal")).toBool();
}

bool ScreenShareViewController::hasTrack() const
{
    return m_feed.value(QLatin1String("hasTrack")).toBool();
}

bool ScreenShareViewController::playing() const
{
    // The sink's state counts only while a track is attached.
    return !m_attached.isEmpty() && m_sink->playing();
}

QString ScreenShareViewController::badge() const
{
    return playing() && !m_failed ? QStringLiteral("AO VIVO") : QStringLiteral("CONECTANDO");
}

bool ScreenShareViewController::placeholderShown() const
{
    return !playing() || m_failed;
}

QString ScreenShareViewController::placeholderTitle() const
{
    if (m_failed)
        return QStringLiteral("Imagem indisponível");
    return hasTrack() ? QStringLiteral("Preparando imagem…")
                      : QStringLiteral("Aguardando imagem da tela");
}

QString ScreenShareViewController::placeholderText() const
{
    if (m_failed)
        return QStringLiteral("A voz continua. Tente exibir novamente; se persistir, peça para "
                              "reiniciar a transmissão em 720p/30.");
    return QStringLiteral("A imagem aparecerá assim que a transmissão estiver disponível.");
}

QString ScreenShareViewController::sizeText() const
{
    const QSize size = m_sink->frameSize();
    if (m_attached.isEmpty() || !size.isValid())
        return QStringLiteral("Resolução aguardando vídeo");
    return QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height());
}

// ---- Expanded, full screen and floating

void ScreenShareViewController::expand()
{
    if (m_expanded)
        return;
    m_expanded = true;
    emit modeChanged();
}

void ScreenShareViewController::enterFullscreen()
{
    // Calls into `m_operations` may let other code run, such as close. If this request is number 5
    // and close raises the counter to 6, the checks below see the difference and stop.
    const quint64 operation = ++m_operation;
    expand();
    setError({});
    if (!m_operations) {
        setError(kFullscreenFailed);
        return;
    }
    const bool already = m_operations->isFullscreen();
    // Nothing has been taken from the window yet, so leaving is enough.
    if (operation != m_operation)
        return;
    if (!already) {
        if (!m_operations->setFullscreen(true)) {
            setError(kFullscreenFailed);
            return;
        }
        // Set only when this viewer made the switch; a window already in full screen is not marked
        // as taken.
        m_tookFullscreen = true;
    }
    // Overtaken during the switch itself: the window is already in full screen and must be given
    // back.
    if (operation != m_operation) {
        exitFullscreen();
        return;
    }
    m_fullscreen = true;
    emit modeChanged();
}

void ScreenShareViewController::close()
{
    ++m_operation;
    const bool wasExpanded = m_expanded;
    m_expanded = false;
    exitFullscreen();
    emit modeChanged();
    // Emitted last, after the modes have settled, and only if there was an expanded view to leave.
    if (wasExpanded)
        emit collapsed();
}

void ScreenShareViewController::exitFullscreen()
{
    m_fullscreen = false;
    // A window that was in full screen before (an expanded call) stays so.
    if (std::exchange(m_tookFullscreen, false) && m_operations)
        m_operations->setFullscreen(false);
}

void ScreenShareViewController::toggleFloating()
{
    // Opening needs a playing picture; closing is allowed in any state.
    if (!m_floating && (!playing() || m_failed))
        return;
    m_floating = !m_floating;
    if (m_floating)
        setError({});
    emit modeChanged();
}

void ScreenShareViewController::floatingFailed()
{
    m_floating = false;
    setError(kFloatingFailed);
    emit modeChanged();
}

void ScreenShareViewController::floatingClosed()
{
    // When toggleFloating or attach has already cleared the flag, the window's own closing report
    // causes no second signal.
    if (!m_floating)
        return;
    m_floating = false;
    emit modeChanged();
}

void ScreenShareViewController::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    // The error property is announced by modeChanged, so it has no signal of its own.
    emit modeChanged();
}
