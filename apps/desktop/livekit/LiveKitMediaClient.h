#pragma once

#include "voice/MediaRoom.h"

#include <memory>

class LiveKitAudioRouter;
class LiveKitCore;
class ScreenCapture;
namespace voice {
class AudioEngine;
}

// The media client over LiveKit's client core: the library is loaded once, on first use, and
// every join gets a LiveKitRoom. The sound devices and the display capture belong to the
// process; either may be missing.
class LiveKitMediaClient : public voice::MediaClient
{
public:
    LiveKitMediaClient(voice::AudioEngine *audio, ScreenCapture *screen,
                       const QString &libraryPath = {});
    ~LiveKitMediaClient() override;

    std::optional<voice::MediaError> load() override;
    voice::MediaRoom *createRoom() override;
    bool canShare() const override;

    LiveKitCore *core() const { return m_core.get(); }
    LiveKitAudioRouter *router() const { return m_router.get(); }

private:
    voice::AudioEngine *m_audio;
    ScreenCapture *m_screen;
    QString m_libraryPath;
    std::unique_ptr<LiveKitCore> m_core;
    std::unique_ptr<LiveKitAudioRouter> m_router;
    std::optional<std::optional<voice::MediaError>> m_loaded;
};
