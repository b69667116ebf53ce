/*
 * Turns loosely typed volume settings into one playback factor, replacing unusable values before
 * multiplying.
 */
#include "AudioLevels.h"

#include <QMetaType>

double audio::clampVolume(const QVariant &value, double maximum)
{
    const int type = value.metaType().id();
    const bool numeric = type == QMetaType::Double || type == QMetaType::Float ||
                         type == QMetaType::Int || type == QMetaType::UInt ||
                         type == QMetaType::LongLong || type == QMetaType::ULongLong;
    // Strings and booleans end here too, so a stored "50" counts as 100.
    if (!numeric)
        return 100;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return 100;
    return std::clamp(number, 0.0, maximum);
}

double audio::playbackGain(const QVariant &outputVolume, const QVariant &userVolume,
                           bool silenced)
{
    if (silenced)
        return 0;
    // Two percentages multiply, hence 10000: 150 and 50 give 7500 / 10000 = 0.75.
    return clampVolume(outputVolume, 300) * clampVolume(userVolume, 200) / 10000.0;
}
