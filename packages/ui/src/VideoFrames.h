#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The newest picture of a video, handed from the thread that decodes or captures it to the item
// that draws it. Remote frames are copied once, into one of a few recycled buffers, so a steady
// stream allocates nothing once running; the drawing side takes the newest as a shared QImage
// and uploads it as it stands. Older frames are simply replaced: a slow drawer skips pictures,
// it never queues them.
class VideoFrames
{
public:
    // Any thread. 32-bit pixels as Qt's RGB32 holds them (bytes B, G, R, X on this machine),
    // `stride` bytes per row: the format both the scene graph's textures and the software
    // renderer take without converting. False for a frame it cannot take (no data, or a size
    // out of range).
    bool present(const uchar *pixels, int width, int height, int stride);
    // Any thread. A picture already in memory (a local capture) is shared, not copied.
    bool present(const QImage &image);
    // Nothing to draw any more.
    void clear();

    // The newest frame (null when none), and its number: each presented frame gets a new one.
    QImage latest(quint64 *serial = nullptr) const;

    // Called on the presenting thread after a new frame, once until `acknowledge` is called
    // (the receiver has looked), so a slow receiver is not flooded. Replacing it waits for a
    // running call to end.
    void setListener(std::function<void()> listener);
    void acknowledge() { m_notified.store(false); }

    static constexpr int kMaxSide = 8192;

private:
    void publish(QImage frame);

    mutable QMutex m_lock;
    QImage m_latest;
    quint64 m_serial = 0;
    // Buffers of earlier frames, reused once nobody draws from them any more.
    std::vector<QImage> m_spare;
    QMutex m_listenerLock;
    std::function<void()> m_listener;
    std::atomic<bool> m_notified{false};
};

// One video as the interface sees it: the frames, whether they are flowing and their size.
// Lives on the interface thread; the producer only ever touches `frames()`.
class VideoSink : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that attaches a track")
    // A frame arrived since the last start, and the stream has not stalled since.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // The size of the newest frame; invalid before the first.
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
public:
    explicit VideoSink(QObject *parent = nullptr);
    ~VideoSink() override;

    const std::shared_ptr<VideoFrames> &frames() const { return m_frames; }
    bool playing() const { return m_playing; }
    QSize frameSize() const { return m_size; }

    // Forgets the frames shown so far: not playing, no size, nothing to draw.
    void reset();
    // How long the stream may stay silent before it counts as stalled.
    void setStallTimeout(int ms) { m_stall.setInterval(ms); }

signals:
    void playingChanged();
    void frameSizeChanged();
    // A new frame is ready in `frames()`.
    void frameArrived();

private:
    void onFrame();
    void setPlaying(bool playing);

    std::shared_ptr<VideoFrames> m_frames = std::make_shared<VideoFrames>();
    bool m_playing = false;
    QSize m_size;
    QTimer m_stall;
};
