#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class KeyValueStorage;

// The user's local preferences: appearance, notifications and audio. The record belongs to the
// machine's user, not to an account, and never leaves the machine.
//
// Values are kept as storage held them, even outside the offered choices (an unknown theme
// draws "midnight" later, in the palette). Only a value of the wrong JSON type is replaced by the
// default, so that no reader has to cope with a number where it expects text.
struct Preferences
{
    QString theme = QStringLiteral("midnight");
    QString accent = QStringLiteral("cyan");
    bool compact = false;
    int fontScale = 100;
    bool reducedMotion = false;
    bool messageSounds = true;
    bool desktopNotifications = true;
    QString notificationMode = QStringLiteral("all");
    int notificationVolume = 65;
    bool noiseSuppression = true;
    bool echoCancellation = true;
    bool autoGainControl = true;
    QString inputDeviceId;
    QString outputDeviceId;
    int microphoneVolume = 100;
    int outputVolume = 100;
    // User id to playback percent, 0..200; a missing entry counts as 100.
    QJsonObject userVolumes;
    // Fields this version does not know, kept so that nothing written by another version is lost.
    QJsonObject unknownFields;

    // The per-user volume as the members panel reads it: 100 when missing, clamped to 0..200.
    int userVolume(const QString &userId) const;
    Preferences withUserVolume(const QString &userId, int percent) const;

    // The stored form: compact JSON, the known fields in their fixed order, then the unknown ones.
    QByteArray toJson() const;
    // The record as QML sees it (field name to value).
    QVariantMap toVariantMap() const;
    QJsonObject toJsonObject() const;
    // A shallow overlay of `object` over the defaults.
    static Preferences fromJsonObject(const QJsonObject &object);
    static Preferences fromVariantMap(const QVariantMap &map);

    bool operator==(const Preferences &other) const = default;
};

// The seventeen field names in their stored order.
const QStringList &preferenceFieldNames();

const Preferences &defaultPreferences();

inline constexpr const char *kPreferencesKey = "veskar:preferences";

// Never fails: missing, empty or unreadable text gives the defaults.
Preferences loadPreferences(const KeyValueStorage &storage);

// `fontScale` as the root carries it: percent / 100 as a short decimal ("1", "0.9", "1.15").
QString fontScaleText(int percent);
