#pragma once

#include "voice/MediaRoom.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One screen or window the user may share.
struct ScreenSource
{
    QString id;
    QString title;
    bool monitor = false;
};

// Display capture on this platform: the source picker and the frames of the chosen source. X11
// grabs screens and windows itself and offers its own list to pick from; the Wayland portal and
// Windows use the system's picker.
class ScreenCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The platform's capture for this session.
    static std::unique_ptr<ScreenCapture> create(QObject *parent = nullptr);

    // Whether the platform offers display capture at all.
    virtual bool available() const = 0;

    using Chosen = std::function<void(const std::optional<ScreenSource> &source,
                                      const std::optional<voice::MediaError> &failure)>;
    // Lets the user pick a source, offering `surface` ("window", "monitor" or "browser") first.
    // A refused or cancelled picker fails with the name "NotAllowedError" or "AbortError".
    virtual void choose(const QString &surface, Chosen done) = 0;

    // Called on the capture thread with each frame, scaled to fit the size asked for.
    using FrameCallback = std::function<void(const QImage &frame)>;
    // Captures `source` at most `width` x `height` (keeping its proportions) and `fps` frames
    // per second until `stop` or until the source ends.
    virtual std::optional<voice::MediaError> start(const ScreenSource &source, int width,
                                                   int height, int fps,
                                                   FrameCallback callback) = 0;
    virtual void stop() = 0;

signals:
    // The shared source went away or the system stopped the capture.
    void ended();
};
