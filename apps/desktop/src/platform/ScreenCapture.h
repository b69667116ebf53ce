#pragma once

#include "voice/MediaRoom.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ScreenPicker;

// One screen or window the user may share.
struct ScreenSource
{
    QString id;
    QString title;
    bool monitor = false;
    bool operator==(const ScreenSource &) const = default;
};

// Display capture on this platform: the source picker and the frames of the chosen source. X11
// and Windows grab screens and windows themselves and offer their own list to pick from (the
// ScreenPicker dialog); the Wayland desktop portal shows the system's picker.
class ScreenCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The platform's capture for this session, picked by the windowing system the program runs
    // on; one without capture (`available` false) where there is none, offscreen included.
    // `picker` is where the platforms without a system picker ask the user; it must outlive
    // the capture.
    static std::unique_ptr<ScreenCapture> create(ScreenPicker *picker, QObject *parent = nullptr);

    // Whether the platform offers display capture at all.
    virtual bool available() const = 0;

    using Chosen = std::function<void(const std::optional<ScreenSource> &source,
                                      const std::optional<voice::MediaError> &failure)>;
    // Lets the user pick a source, offering `surface` ("window", "monitor" or "browser") first.
    // A refused or cancelled picker fails with the name "NotAllowedError" or "AbortError".
    // `done` runs exactly once, on the interface thread; a second `choose` while one is open
    // cancels the first. A capture still running is stopped first (without `ended`).
    virtual void choose(const QString &surface, Chosen done) = 0;

    // Called on the capture thread with each frame, scaled to fit the size asked for, in
    // QImage::Format_RGBA8888. It must not wait for the interface thread.
    using FrameCallback = std::function<void(const QImage &frame)>;
    // Captures `source` at most `width` x `height` (keeping its proportions) and `fps` frames
    // per second until `stop` or until the source ends.
    virtual std::optional<voice::MediaError> start(const ScreenSource &source, int width,
                                                   int height, int fps, FrameCallback callback) = 0;
    // Once it returns the callback is not called again. Stopping what is not running does
    // nothing.
    virtual void stop() = 0;

    // The audio input carrying the whole system's sound (the monitor of the default output),
    // as the id (UTF-8 text) of one of QMediaDevices::audioInputs(); empty when the system
    // offers none (Windows: Qt has no loopback input). It carries everything that output plays,
    // the call's own playback included: played through the same output, the other participants
    // would hear themselves.
    virtual QString systemSoundInput() const;

    // The failures the pickers report.
    static voice::MediaError cancelledError();   // "AbortError"
    static voice::MediaError refusedError();     // "NotAllowedError"
    static voice::MediaError unsupportedError(); // "NotSupportedError"

signals:
    // The shared source went away or the system stopped the capture. Emitted on the interface
    // thread, after the capture has stopped.
    void ended();
};

// Scripted by tests: what the picker answers, whether starting fails, and frames and the
// system's end delivered by hand (on the calling thread).
class MemoryScreenCapture final : public ScreenCapture
{
    Q_OBJECT
public:
    using ScreenCapture::ScreenCapture;

    bool isAvailable = true;
    // What `choose` answers: `chooseFailure` when set, else `chosen`. With `holdChoice` the
    // answer waits for `answerChoice`.
    ScreenSource chosen{QStringLiteral("screen:test"), QStringLiteral("Tela 1 — Teste"), true};
    std::optional<voice::MediaError> chooseFailure;
    bool holdChoice = false;
    std::optional<voice::MediaError> startFailure;
    QString soundInput;

    // What was asked.
    QStringList surfacesAsked;
    std::optional<ScreenSource> running;
    QSize box;
    int fps = 0;

    bool available() const override { return isAvailable; }
    void choose(const QString &surface, Chosen done) override;
    std::optional<voice::MediaError> start(const ScreenSource &source, int width, int height,
                                           int fps, FrameCallback callback) override;
    void stop() override;
    QString systemSoundInput() const override { return soundInput; }

    // Answers a held choice; false when none waits.
    bool answerChoice();
    // Hands `frame`, fitted to the box, to the running capture; false when none runs.
    bool pushFrame(const QImage &frame);
    // The source ends on the system side.
    void endFromSystem();

private:
    Chosen m_pendingChoice;
    FrameCallback m_callback;
};

// An audio input as the choice of the system's sound input sees it.
struct AudioInputInfo
{
    QString id;
    QString description;
};
// The input among `inputs` that records what the output `defaultOutputId` plays (its monitor),
// else the first monitor of any output, else empty. Sound servers name a monitor after its
// output with ".monitor" appended; descriptions ("Monitor of …") are translated, so they only
// count where no name says it.
QString systemSoundInputAmong(const QList<AudioInputInfo> &inputs, const QString &defaultOutputId);

// `frame` scaled down to fit `box` with its proportions kept (never enlarged), in
// Format_RGBA8888. A frame that already fits is converted in its own buffer when nothing else
// shares it.
QImage fitFrame(QImage frame, QSize box);
// The size `source` is sent at within `box`.
QSize fittedSize(QSize source, QSize box);
