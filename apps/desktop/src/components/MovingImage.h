#pragma once

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QMovie;
class QNetworkReply;

// A picture that plays its frames (an animated GIF or WebP avatar or banner), filling the item
// and cutting the edges, optionally cut to a circle. Unlike AnimatedImage it decodes each frame
// at the size it is drawn and keeps none, so a long animation costs one frame of memory, and it
// loops also when the picture came from an address or a data URL.
//
// Sources: data:image/...;base64 URLs and http(s) addresses of at most 8 MB. A picture that
// cannot be read, or whose side passes 8192, ends in Error and draws nothing.
class MovingImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY roundChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    // Image.Status values: Null 0, Ready 1, Loading 2, Error 3.
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameCountChanged)
    Q_PROPERTY(int currentFrame READ currentFrame NOTIFY currentFrameChanged)
public:
    enum Status { Null = 0, Ready = 1, Loading = 2, Error = 3 };
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxSide = 8192;

    explicit MovingImage(QQuickItem *parent = nullptr);
    ~MovingImage() override;

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool round() const { return m_round; }
    void setRound(bool round);
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    int status() const { return m_status; }
    int frameCount() const { return m_frameCount; }
    int currentFrame() const { return m_currentFrame; }

    // The bytes of a data URL ("data:[type][;base64],content"); empty when it is not one.
    static QByteArray dataUrlBytes(const QString &url);

signals:
    void sourceChanged();
    void roundChanged();
    void playingChanged();
    void statusChanged();
    void frameCountChanged();
    void currentFrameChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void load();
    void open(const QByteArray &bytes);
    void scheduleRestart();
    void restart();
    void takeFrame();
    void compose();
    void setStatus(Status status);
    void clear();
    QSize pixelSize() const;

    QString m_source;
    bool m_round = false;
    bool m_playing = true;
    Status m_status = Null;
    int m_frameCount = 0;
    int m_currentFrame = 0;

    QPointer<QNetworkReply> m_reply;
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QMovie> m_movie;
    QSize m_frameSize; // the picture's own size
    QImage m_frame;    // the newest frame as decoded
    QImage m_shown;    // cut to the item, handed to the render thread
    quint64 m_serial = 0;
    bool m_restartQueued = false;
};
