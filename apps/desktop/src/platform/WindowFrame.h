#pragma once

#include <QObject>
#include <QPointF>
#include <QSize>

#include <memory>

class QAbstractNativeEventFilter;
class QWindow;

// The borders of the frameless window. A press within a few pixels of an edge or corner resizes
// the window through the window system, and the pointer takes the resize shape there; neither
// while the window is maximised or full screen. On Windows the system's own hit-testing answers
// for the borders instead, so that snapping and resizing behave as in any window.
class WindowFrame : public QObject
{
    Q_OBJECT
public:
    // How far into the window an edge reaches, and a corner along its two edges.
    static constexpr int kBorder = 6;
    static constexpr int kCorner = 14;

    explicit WindowFrame(QWindow &window, QObject *parent = nullptr);
    ~WindowFrame() override;

    // The edges a point of a window of `size` lies on: none, one edge, or the two of a corner.
    static Qt::Edges edgesAt(const QPointF &point, const QSize &size);

    bool resizable() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The platform's own borders (Windows); false where the window system has none for a window
    // without decorations, and the event filter draws them.
    bool installNative();
    void showResizeShape(Qt::Edges edges);

    QWindow &m_window;
    std::unique_ptr<QAbstractNativeEventFilter> m_native;
    bool m_shapeShown = false;
};
