#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class VideoSink;

// Draws the newest frame of a video sink: whole and centred (letterboxed) by default, or filling
// the item and cutting the edges. Each new frame becomes a texture on the render thread, taken
// from the sink's buffer as it stands; nothing is drawn while the sink has no frame.
class VideoSurface : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoSink *sink READ sink WRITE setSink NOTIFY sinkChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
public:
    explicit VideoSurface(QQuickItem *parent = nullptr);

    VideoSink *sink() const { return m_sink; }
    void setSink(VideoSink *sink);
    bool fill() const { return m_fill; }
    void setFill(bool fill);

    // Where a frame of `frame` size lands in an item of `item` size, and which part of the frame
    // is shown there.
    struct Placement
    {
        QRectF target;
        QRectF source;
    };
    static Placement place(const QSizeF &item, const QSizeF &frame, bool fill);

signals:
    void sinkChanged();
    void fillChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QPointer<VideoSink> m_sink;
    QMetaObject::Connection m_frameConnection;
    bool m_fill = false;
};
