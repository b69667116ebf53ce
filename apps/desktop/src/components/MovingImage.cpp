/*
 * Loads an animated picture from a data URL or over HTTP and paints its frames cut to the item.
 * load() obtains the bytes, open() checks their size and the picture's sides, and restart() runs a
 * QMovie over them. Each frame then passes through takeFrame() to compose(), which draws it into
 * an image of the item's pixel size for updatePaintNode() to show. The movie reads from m_buffer,
 * which points into m_bytes, so they must be torn down in that order. Changes of size, window or
 * pixel ratio restart the decoding from the held bytes without a new download.
 */
#include "MovingImage.h"

#include "OwnedTextureNode.h"

#include <QImageReader>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

MovingImage::MovingImage(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

MovingImage::~MovingImage()
{
    // Ends a download that would otherwise run on for an item that no longer exists.
    if (m_reply)
        m_reply->abort();
}

// For "data:image/gif;base64,R0lG" the comma is at index 21, so the header is the 16 characters
// "image/gif;base64" and the content is "R0lG". Without the base64 suffix the content is
// percent-decoded.
QByteArray MovingImage::dataUrlBytes(const QString &url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString header = url.mid(5, comma - 5);
    const QByteArray content = url.mid(comma + 1).toLatin1();
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        // One invalid character discards the whole content, and open() turns the empty result into
        // Error.
        auto decoded = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? *decoded : QByteArray();
    }
    return QByteArray::fromPercentEncoding(content);
}

void MovingImage::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void MovingImage::setRound(bool round)
{
    if (m_round == round)
        return;
    m_round = round;
    emit roundChanged();
    // The newest frame is still held uncut in m_frame, so a change of shape needs no new decoding.
    compose();
}

void MovingImage::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
    // A running or paused movie only changes its pause state and keeps its position. One that has
    // stopped must be started again, since setPaused() does nothing then.
    if (m_movie && m_movie->state() != QMovie::NotRunning)
        m_movie->setPaused(!playing);
    else if (m_movie && playing)
        m_movie->start();
}

void MovingImage::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

// Drops everything that belongs to the old source but leaves the status to load(), which sets the
// new one.
void MovingImage::clear()
{
    if (m_reply) {
        // Disconnected first, because abort() emits finished and its handler would report Error
        // for a source that is no longer wanted. That handler would also have scheduled the
        // deletion, so it is done here.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // The movie goes before the buffer it reads, and the buffer is closed before its bytes are
    // cleared.
    m_movie.reset();
    m_buffer.close();
    m_bytes.clear();
    m_frameSize = {};
    m_frame = {};
    m_shown = {};
    ++m_serial;
    if (m_frameCount != 0) {
        m_frameCount = 0;
        emit frameCountChanged();
    }
    if (m_currentFrame != 0) {
        m_currentFrame = 0;
        emit currentFrameChanged();
    }
    update();
}

void MovingImage::load()
{
    clear();
    const QString source = m_source.trimmed();
    if (source.isEmpty()) {
        setStatus(Null);
        return;
    }
    if (source.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        open(dataUrlBytes(source));
        return;
    }
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An item not created by a QML engine has no network manager, so an http address ends in Error
    // there while data URLs still work.
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *network = engine ? engine->networkAccessManager() : nullptr;
    if (!network || !url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setStatus(Error);
        return;
    }
    setStatus(Loading);
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = network->get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // The total is -1 while the server has not told the length, so the received count is
        // tested as well. The abort leads to the finished handler, which sets Error.
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        if (reply->error() != QNetworkReply::NoError) {
            setStatus(Error);
            return;
        }
        // Reading one byte past the limit is enough for open() to recognise an oversized body:
        // 8388609 bytes exceed kMaxBytes, which is 8388608.
        open(reply->read(kMaxBytes + 1));
    });
}

void MovingImage::open(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        setStatus(Error);
        return;
    }
    m_bytes = bytes;
    // The picture's size first, so that an absurd one is refused before any frame is decoded.
    {
        // The block ends the probe's life before m_bytes can be cleared below, since the probe
        // points into it. A format that cannot be recognised gives an invalid size, which the next
        // test rejects as empty.
        QBuffer probe(&m_bytes);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe);
        m_frameSize = reader.size();
    }
    if (m_frameSize.isEmpty() || m_frameSize.width() > kMaxSide
        || m_frameSize.height() > kMaxSide) {
        m_bytes.clear();
        m_frameSize = {};
        setStatus(Error);
        return;
    }
    setStatus(Loading);
    scheduleRestart();
}

// A new picture, size or screen all (re)start the movie; those that come together, as when the
// item is made, placed and shown, start it once.
void MovingImage::scheduleRestart()
{
    // With no bytes there is nothing to play. A call already queued uses whatever bytes are held
    // when it runs, so a source changed meanwhile needs no second one.
    if (m_restartQueued || m_bytes.isEmpty())
        return;
    m_restartQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before restarting, so that a change arising during restart() can queue
            // another.
            m_restartQueued = false;
            restart();
        },
        Qt::QueuedConnection);
}

// (Re)starts the movie over the held bytes, decoding at the item's current size; an item with
// no size or window yet waits for them. The buffer is seekable, so the movie loops by reading
// it again from the top.
void MovingImage::restart()
{
    const QSize pixels = pixelSize();
    if (m_bytes.isEmpty() || pixels.isEmpty() || !window())
        return;
    // The old movie must go before its buffer is closed, and a QBuffer accepts new data only while
    // closed. m_frame is kept, so the old picture stays visible until the first new frame.
    m_movie.reset();
    m_buffer.close();
    m_buffer.setBuffer(&m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_movie = std::make_unique<QMovie>(&m_buffer);
    m_movie->setCacheMode(QMovie::CacheNone);
    // Filling the item: the smallest size that covers it, never larger than the picture.
    const qreal scale = std::min<qreal>(
        1.0, std::max(qreal(pixels.width()) / m_frameSize.width(),
                      qreal(pixels.height()) / m_frameSize.height()));
    m_movie->setScaledSize(QSize(std::max(1, int(std::ceil(m_frameSize.width() * scale))),
                                 std::max(1, int(std::ceil(m_frameSize.height() * scale)))));
    if (!m_movie->isValid()) {
        m_movie.reset();
        setStatus(Error);
        return;
    }
    connect(m_movie.get(), &QMovie::frameChanged, this, &MovingImage::takeFrame);
    connect(m_movie.get(), &QMovie::error, this, [this] {
        // An error after a frame has been shown keeps that frame and the status.
        if (m_frame.isNull())
            setStatus(Error);
    });
    if (m_frameCount != m_movie->frameCount()) {
        m_frameCount = m_movie->frameCount();
        emit frameCountChanged();
    }
    // Started even when not playing, because a movie that is not running cannot be paused. The
    // picture then rests on its first frame.
    m_movie->start();
    if (!m_playing)
        m_movie->setPaused(true);
}

void MovingImage::takeFrame()
{
    m_frame = m_movie->currentImage();
    if (m_frame.isNull())
        return;
    if (m_currentFrame != m_movie->currentFrameNumber()) {
        m_currentFrame = m_movie->currentFrameNumber();
        emit currentFrameChanged();
    }
    if (m_frameCount != m_movie->frameCount()) {
        m_frameCount = m_movie->frameCount();
        emit frameCountChanged();
    }
    compose();
    setStatus(Ready);
}

// Cuts the newest frame to the item: centred, covering it, and inside a circle when round.
void MovingImage::compose()
{
    const QSize pixels = pixelSize();
    if (m_frame.isNull() || pixels.isEmpty()) {
        m_shown = {};
        update();
        return;
    }
    QImage shown(pixels, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The larger ratio makes the frame cover the item. A 200x100 frame in 100x100 pixels has scale
    // 1 and starts at x = -50, so 50 pixels are cut on each side.
    const qreal scale = std::max(qreal(pixels.width()) / m_frame.width(),
                                 qreal(pixels.height()) / m_frame.height());
    const QSizeF drawn(m_frame.width() * scale, m_frame.height() * scale);
    const QRectF target(QPointF((pixels.width() - drawn.width()) / 2,
                                (pixels.height() - drawn.height()) / 2),
                        drawn);
    // The circle is filled with the frame as a brush rather than clipped, which gives it an
    // antialiased edge. A brush starts at the origin, so the transform first scales it and then
    // moves it to the target: with the numbers above, x = 100 in the frame lands at 50.
    if (m_round) {
        QPainterPath circle;
        circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)));
        QBrush picture(m_frame);
        QTransform place;
        place.translate(target.x(), target.y());
        place.scale(scale, scale);
        picture.setTransform(place);
        painter.fillPath(circle, picture);
    } else {
        painter.drawImage(target, m_frame);
    }
    // Painting ends before the image is shared with m_shown. The new serial goes with it to the
    // node to mark changed content.
    painter.end();
    m_shown = shown;
    ++m_serial;
    update();
}

QSize MovingImage::pixelSize() const
{
    // Rounded up so that a fractional size is fully covered: a width of 40.5 at ratio 1.5 is 60.75
    // and gives 61 pixels.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void MovingImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone changes no pixels, so the movie keeps running.
    if (newGeometry.size() == oldGeometry.size())
        return;
    // Decoded again at the new size, from the first frame; meanwhile the newest frame is
    // stretched to it.
    scheduleRestart();
    compose();
}

void MovingImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        scheduleRestart();
}

// Runs on the render thread while the GUI thread is blocked, so m_shown and m_serial can be read
// without a lock. The old node belongs to this function: it must be deleted here before nullptr is
// returned.
QSGNode *MovingImage::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<OwnedTextureNode *>(old);
    if (m_shown.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new OwnedTextureNode;
    if (!node->show(window(), m_shown, m_serial)) {
        delete node;
        return nullptr;
    }
    node->setRect(boundingRect());
    return node;
}
