#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class KeyValueStorage;

// How the user shares a screen: picture height, frame rate, the source's sound, and the kind of
// source the system picker offers first. Every value stored, shown or used is normalised first.
struct ScreenShareOptions
{
    int resolution = 720;                      // 720 or 1080
    int fps = 30;                              // 30 or 60
    bool audio = false;
    QString surface = QStringLiteral("window"); // "window", "monitor" or "browser"

    QJsonObject toJson() const;
    bool operator==(const ScreenShareOptions &other) const = default;
};

inline constexpr const char *kScreenShareKey = "veskar:screen-share";

// Only the exact known values are kept; anything else becomes its default.
ScreenShareOptions normaliseShareOptions(const QJsonValue &record);
// The stored record, or the defaults when there is none or it does not parse.
ScreenShareOptions loadShareOptions(const KeyValueStorage &storage);
// Writes the normalised record; returns what was written.
ScreenShareOptions storeShareOptions(KeyValueStorage &storage, const QJsonValue &record);

// What the options ask of the display capture and of the publishing side.
struct ScreenShareParameters
{
    struct Capture
    {
        int width = 1280;
        int height = 720;
        int frameRate = 30;
        bool audio = false;
        QString displaySurface;
        QString systemAudio;        // "include" or "exclude"
        QString selfBrowserSurface; // "exclude"
        QString surfaceSwitching;   // "include"
        QString contentHint;        // "motion" or "detail"
    } capture;
    struct Publish
    {
        qint64 maxBitrate = 0; // bit/s
        int maxFramerate = 30;
        QString videoCodec; // "vp8"
        bool simulcast = true;
    } publish;
};

ScreenShareParameters screenShareParameters(const ScreenShareOptions &options);
