/*
 * Copies the microphone preferences into capture options by value, so a later preference change
 * shows only in options built by a new call.
 */
#include "MediaRoom.h"

#include "preferences/Preferences.h"

namespace voice {

MicrophoneCaptureOptions microphoneCaptureOptions(const Preferences &preferences)
{
    MicrophoneCaptureOptions options;
    options.deviceId = preferences.inputDeviceId; // empty: the system default
    options.noiseSuppression = preferences.noiseSuppression;
    options.echoCancellation = preferences.echoCancellation;
    options.autoGainControl = preferences.autoGainControl;
    return options;
}

} // namespace voice
