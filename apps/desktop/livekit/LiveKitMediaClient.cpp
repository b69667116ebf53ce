/*
 * Ties one LiveKitCore, one audio router and the process's devices together and makes rooms from
 * them. load tries the library once and keeps the outcome, good or bad, for later calls; on
 * success it also points the core's fast path at the router. Rooms borrow the core and the router
 * as plain pointers, so they must be gone before this object is.
 */
#include "LiveKitMediaClient.h"

#include "LiveKitAudioPath.h"
#include "LiveKitCore.h"
#include "LiveKitLog.h"
#include "LiveKitRoom.h"
#include "platform/ScreenCapture.h"

LiveKitMediaClient::LiveKitMediaClient(voice::AudioEngine *audio, ScreenCapture *screen,
                                       const QString &libraryPath)
    : m_audio(audio), m_screen(screen), m_libraryPath(libraryPath),
      m_core(std::make_unique<LiveKitCore>()),
      m_router(std::make_unique<LiveKitAudioRouter>(m_core.get()))
{
}

LiveKitMediaClient::~LiveKitMediaClient()
{
    // The outer optional says that load has run, the inner one holds its error: only a success
    // installed the fast path.
    if (m_loaded && !*m_loaded)
        LiveKitCore::setFastPath({}); // before the router goes
}

std::optional<voice::MediaError> LiveKitMediaClient::load()
{
    if (m_loaded)
        return *m_loaded;
    if (m_core->load(m_libraryPath)) {
        LiveKitAudioRouter *router = m_router.get();
        LiveKitCore::setFastPath(
            [router](const livekit::proto::FfiEvent &event) { return router->take(event); });
        m_loaded.emplace(std::nullopt);
    } else {
        qCWarning(lcLiveKit, "the media client could not be loaded: %s",
                  qPrintable(m_core->errorString()));
        m_loaded.emplace(voice::MediaError{
            QStringLiteral("NotSupportedError"),
            QStringLiteral("o cliente de mídia não pôde ser carregado neste computador.")});
    }
    return *m_loaded;
}

voice::MediaRoom *LiveKitMediaClient::createRoom()
{
    return new LiveKitRoom(m_core.get(), m_router.get(), {m_audio, m_screen});
}

bool LiveKitMediaClient::canShare() const
{
    return m_screen && m_screen->available();
}
