#pragma once

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

// A texture node for items that show a new picture now and then (video frames, the frames of an
// animation): it uploads a picture once per serial, and owns whichever texture it holds.
class OwnedTextureNode : public QSGSimpleTextureNode
{
public:
    OwnedTextureNode() { setFiltering(QSGTexture::Linear); }
    ~OwnedTextureNode() override { delete texture(); }

    // Shows `image`, uploading it unless the picture of `serial` is already up. False when no
    // texture could be made.
    bool show(QQuickWindow *window, const QImage &image, quint64 serial)
    {
        if (serial == m_serial && texture())
            return true;
        QSGTexture *next = window->createTextureFromImage(image);
        if (!next)
            return false;
        delete texture();
        setTexture(next);
        m_serial = serial;
        return true;
    }

private:
    quint64 m_serial = 0;
};
