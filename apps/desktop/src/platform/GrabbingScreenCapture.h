#pragma once

#include "ScreenCapture.h"

#include <QPointer>

#include <functional>
#include <memory>

class QScreen;
class QThread;
class ScreenPicker;

// Display capture that grabs the chosen source itself, one picture at a time on a capture
// thread of its own, and lets the user pick from our list (ScreenPicker) with a small picture
// of each source. The platform part lists the windows and says how to grab one source.
class GrabbingScreenCapture : public ScreenCapture
{
    Q_OBJECT
public:
    GrabbingScreenCapture(ScreenPicker *picker, QObject *parent);
    ~GrabbingScreenCapture() override;

    bool available() const override { return true; }
    void choose(const QString &surface, Chosen done) override;
    std::optional<voice::MediaError> start(const ScreenSource &source, int width, int height,
                                           int fps, FrameCallback callback) override;
    void stop() override;

    // The picture size of the picker's thumbnails.
    static constexpr QSize kThumbnailBox{320, 180};

protected:
    // What one grab gave: a picture, nothing this time (a minimised window), or the end (the
    // window was closed).
    struct Grab
    {
        enum Outcome { Picture, Nothing, Gone } outcome = Nothing;
        QImage image;
    };
    // How to grab one source: `grab` runs on capture threads and must be self-contained (no
    // pointer to the capture). `screen` is the screen it grabs through; it is stopped before
    // that screen goes away.
    struct Grabber
    {
        QScreen *screen = nullptr;
        std::function<Grab()> grab;
    };

    // The windows of other programs to offer, on the interface thread.
    virtual QList<ScreenSource> windowSources() = 0;
    // How to grab the window of that source id; none when it is gone.
    virtual std::optional<Grabber> windowGrabber(const QString &id) = 0;

    // One source per screen, in the order of QGuiApplication::screens().
    static QList<ScreenSource> screenSources();

private:
    struct Loop;

    std::optional<Grabber> grabberOf(const ScreenSource &source);
    void launch(const Grabber &grabber);
    void halt();
    void startThumbnails(const QList<ScreenSource> &sources);
    void stopThumbnails();
    void onScreenRemoved(QScreen *screen);
    void onGone(int generation);

    QPointer<ScreenPicker> m_picker;

    // The running capture.
    ScreenSource m_source;
    QSize m_box;
    int m_fps = 30;
    FrameCallback m_callback;
    QScreen *m_screen = nullptr;
    std::shared_ptr<Loop> m_loop;
    std::unique_ptr<QThread> m_thread;
    int m_generation = 0;

    std::shared_ptr<Loop> m_thumbnailLoop;
    std::unique_ptr<QThread> m_thumbnailThread;
};
