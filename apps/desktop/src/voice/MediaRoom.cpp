#include "MediaRoom.h"

#include "preferences/Preferences.h"

voice::MicrophoneCaptureOptions voice::microphoneCaptureOptions(const Preferences &preferences)
{
    MicrophoneCaptureOptions options;
    options.deviceId = preferences.inputDeviceId;
    options.noiseSuppression = preferences.noiseSuppression;
    options.echoCancellation = preferences.echoCancellation;
    options.autoGainControl = preferences.autoGainControl;
    return options;
}
