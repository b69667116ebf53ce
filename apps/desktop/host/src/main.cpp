/*
 * Starts the program with default options, adding a factory for the LiveKit media client where the
 * build includes it.
 */
#include "Host.h"

#ifdef VESKAR_HAVE_LIVEKIT
#include "LiveKitMediaClient.h"
#endif

int main(int argc, char **argv)
{
    StartOptions options;
#ifdef VESKAR_HAVE_LIVEKIT
    options.mediaClient = [](voice::AudioEngine *audio, ScreenCapture *screen) {
        return std::unique_ptr<voice::MediaClient>(new LiveKitMediaClient(audio, screen));
    };
#endif
    return runVeskar(argc, argv, options);
}
