/*
 * Draws a sink's newest frame in a Qt Quick item. A new frame, sink, fill mode or item size only
 * requests an update; the scene graph later calls `updatePaintNode`, which fetches the frame, has
 * `place` work out the rectangles and sets them on a texture node kept between calls. With nothing
 * to draw, the node is deleted.
 */
#include "VideoSurface.h"

#include "OwnedTextureNode.h"
#include "VideoFrames.h"

#include <QQuickWindow>

VideoSurface::VideoSurface(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph never calls `updatePaintNode`.
    setFlag(ItemHasContents);
}

void VideoSurface::setSink(VideoSink *sink)
{
    if (m_sink == sink)
        return;
    // Otherwise the previous sink's frames would go on triggering repaints here.
    disconnect(m_frameConnection);
    m_sink = sink;
    if (sink)
        m_frameConnection = connect(sink, &VideoSink::frameArrived, this, &QQuickItem::update);
    emit sinkChanged();
    update();
}

void VideoSurface::setFill(bool fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    emit fillChanged();
    update();
}

void VideoSurface::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Placement depends on size alone; a mere move needs no new rectangles.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

VideoSurface::Placement VideoSurface::place(const QSizeF &item, const QSizeF &frame, bool fill)
{
    // Avoids dividing by zero; the empty target makes `updatePaintNode` drop its node.
    if (item.isEmpty() || frame.isEmpty())
        return {};
    const qreal scaleX = item.width() / frame.width();
    const qreal scaleY = item.height() / frame.height();
    if (fill) {
        // The frame's part with the item's shape, centred.
        const qreal scale = std::max(scaleX, scaleY);
        // An 800x800 item and a 1600x900 frame give scales 0.5 and 0.889; the larger shows 900x900
        // of the frame, from x = 350.
        const QSizeF seen(item.width() / scale, item.height() / scale);
        return {QRectF(QPointF(0, 0), item),
                QRectF(QPointF((frame.width() - seen.width()) / 2,
                               (frame.height() - seen.height()) / 2),
                       seen)};
    }
    // The same sizes take 0.5 here: the whole frame lands as 800x450, at y = 175.
    const qreal scale = std::min(scaleX, scaleY);
    const QSizeF shown(frame.width() * scale, frame.height() * scale);
    return {QRectF(QPointF((item.width() - shown.width()) / 2,
                           (item.height() - shown.height()) / 2),
                   shown),
            QRectF(QPointF(0, 0), frame)};
}

QSGNode *VideoSurface::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<OwnedTextureNode *>(old);
    quint64 serial = 0;
    // Image and number are read under one lock, so they belong together.
    const QImage frame = m_sink ? m_sink->frames()->latest(&serial) : QImage();
    const Placement placement = place(size(), frame.size(), m_fill);
    if (frame.isNull() || placement.target.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new OwnedTextureNode;
    // The texture holds the frame only until it is uploaded; then its buffer is free for the
    // next frame.
    if (!node->show(window(), frame, serial)) {
        delete node;
        return nullptr;
    }
    node->setRect(placement.target);
    node->setSourceRect(placement.source);
    return node;
}
