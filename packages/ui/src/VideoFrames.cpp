/*
 * Takes pictures in on a producer's thread and passes the newest to the interface thread.
 * `present` fills or shares an image and `publish` swaps it in under `m_lock`, then calls the
 * listener unless an earlier notice is still unacknowledged. The sink's listener only queues
 * `onFrame`, which acknowledges, reads the newest frame and updates size and playing state.
 * `m_listenerLock` is separate, so the listener runs without holding the frame lock.
 */
#include "VideoFrames.h"

#include <QMetaObject>
#include <QPointer>

#include <cstring>

bool VideoFrames::present(const uchar *pixels, int width, int height, int stride)
{
    // The side limit also bounds the arithmetic: 8192 * 4 is 32768 bytes a row, far from
    // overflowing an int.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        stride < width * 4)
        return false;
    QImage buffer;
    {
        QMutexLocker lock(&m_lock);
        // A spare nobody else holds any more (its texture was uploaded) is written over.
        for (auto it = m_spare.begin(); it != m_spare.end(); ++it) {
            // Detached means this is the only reference left, so `bits()` below writes in place
            // instead of copying first.
            if (it->isDetached() && it->width() == width && it->height() == height) {
                buffer = std::move(*it);
                m_spare.erase(it);
                break;
            }
        }
    }
    if (buffer.isNull()) {
        buffer = QImage(width, height, QImage::Format_RGB32);
        if (buffer.isNull())
            return false; // out of memory
    }
    const int row = width * 4;
    uchar *to = buffer.bits();
    const qsizetype toStride = buffer.bytesPerLine();
    if (stride == row && toStride == row) {
        std::memcpy(to, pixels, size_t(row) * size_t(height));
    } else {
        // Rows are copied singly to skip padding: at width 100 and stride 448, 400 bytes are
        // copied and 48 passed over.
        for (int y = 0; y < height; ++y)
            std::memcpy(to + y * toStride, pixels + qsizetype(y) * stride, size_t(row));
    }
    publish(std::move(buffer));
    return true;
}

bool VideoFrames::present(const QImage &image)
{
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return false;
    publish(image);
    return true;
}

void VideoFrames::publish(QImage frame)
{
    {
        QMutexLocker lock(&m_lock);
        QImage previous = std::exchange(m_latest, std::move(frame));
        ++m_serial;
        // Only our own buffers are kept for reuse; two cover a drawer one frame behind.
        if (!previous.isNull() && previous.format() == QImage::Format_RGB32) {
            m_spare.push_back(std::move(previous));
            if (m_spare.size() > 2)
                m_spare.erase(m_spare.begin());
        }
    }
    if (m_notified.exchange(true))
        return;
    QMutexLocker lock(&m_listenerLock);
    if (m_listener)
        m_listener();
}

void VideoFrames::clear()
{
    QMutexLocker lock(&m_lock);
    m_latest = QImage();
    m_spare.clear();
    // Counts as a change, so the empty state never shares a number with the frame before it.
    ++m_serial;
}

QImage VideoFrames::latest(quint64 *serial) const
{
    QMutexLocker lock(&m_lock);
    if (serial)
        *serial = m_serial;
    return m_latest;
}

void VideoFrames::setListener(std::function<void()> listener)
{
    QMutexLocker lock(&m_listenerLock);
    m_listener = std::move(listener);
    // A notice raised while no listener was set would otherwise keep the new one silent.
    m_notified.store(false);
}

// ---- VideoSink

VideoSink::VideoSink(QObject *parent) : QObject(parent)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(4000);
    connect(&m_stall, &QTimer::timeout, this, [this] { setPlaying(false); });
    // Posted to this object: delivered on its thread, and dropped once it is gone.
    m_frames->setListener([this] {
        QMetaObject::invokeMethod(this, &VideoSink::onFrame, Qt::QueuedConnection);
    });
}

VideoSink::~VideoSink()
{
    // Producers may hold the frames longer than this sink lives, and the listener captured `this`.
    m_frames->setListener({});
}

void VideoSink::onFrame()
{
    // Acknowledged before reading: a frame published in between queues another call. The other way
    // round, its notice would be lost.
    m_frames->acknowledge();
    const QImage frame = m_frames->latest();
    // A call queued before `reset` can arrive after it and must not start playback again.
    if (frame.isNull())
        return;
    if (frame.size() != m_size) {
        m_size = frame.size();
        emit frameSizeChanged();
    }
    // Restarts the countdown: with 4000 ms, frames at 0 and 3000 stall at 7000.
    m_stall.start();
    setPlaying(true);
    emit frameArrived();
}

void VideoSink::reset()
{
    m_stall.stop();
    m_frames->clear();
    setPlaying(false);
    if (m_size.isValid()) {
        m_size = QSize();
        emit frameSizeChanged();
    }
    // Sent without a frame so that a connected surface repaints and drops its old picture.
    emit frameArrived();
}

void VideoSink::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}
