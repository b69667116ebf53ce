/*
 * Lets the user resize a window by its borders. Native handling is tried first; where it is not
 * available, an event filter on the window turns pointer positions into edges, shows the matching
 * cursor on moves and hands a left press to the window system. Whether the window can be resized
 * is checked again at these events, so a maximised or fixed-size window leaves them to its views.
 * The window must outlive this object, which holds a reference to it and removes its filter on
 * destruction.
 */
#include "WindowFrame.h"

#include "PlatformLog.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWindow>

WindowFrame::WindowFrame(QWindow &window, QObject *parent) : QObject(parent), m_window(window)
{
    if (!installNative())
        m_window.installEventFilter(this);
}

WindowFrame::~WindowFrame()
{
    m_window.removeEventFilter(this);
    if (m_native && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_native.get());
}

Qt::Edges WindowFrame::edgesAt(const QPointF &point, const QSize &size)
{
    const qreal x = point.x();
    const qreal y = point.y();
    const qreal w = size.width();
    const qreal h = size.height();
    // The far sides are exclusive: at a width of 800, x = 799 is inside and x = 800 is not.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {};
    Qt::Edges edges;
    if (x < kBorder)
        edges |= Qt::LeftEdge;
    if (x >= w - kBorder)
        edges |= Qt::RightEdge;
    if (y < kBorder)
        edges |= Qt::TopEdge;
    if (y >= h - kBorder)
        edges |= Qt::BottomEdge;
    // A corner reaches further along its edges, so that it is easy to take.
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        // A point on the left border and within kCorner of the top gets both edges, and so resizes
        // diagonally.
        if (y < kCorner)
            edges |= Qt::TopEdge;
        if (y >= h - kCorner)
            edges |= Qt::BottomEdge;
    }
    if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        if (x < kCorner)
            edges |= Qt::LeftEdge;
        if (x >= w - kCorner)
            edges |= Qt::RightEdge;
    }
    return edges;
}

bool WindowFrame::resizable() const
{
    // Equal minimum and maximum sizes mean a fixed-size window.
    return !(m_window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        && m_window.minimumSize() != m_window.maximumSize();
}

void WindowFrame::showResizeShape(Qt::Edges edges)
{
    if (!edges) {
        // Back to the interface: the view under the pointer sets its own shape again.
        if (m_shapeShown)
            m_window.unsetCursor();
        m_shapeShown = false;
        return;
    }
    Qt::CursorShape shape = Qt::SizeAllCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Left with top, or right with bottom (neither left nor top), compares equal and gives the
        // falling diagonal; right with top gives the rising one.
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else {
        shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    }
    m_window.setCursor(shape);
    m_shapeShown = true;
}

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // While a button is held, the moves belong to a drag in the views.
        if (mouse->buttons() != Qt::NoButton)
            return false;
        const Qt::Edges edges = resizable() ? edgesAt(mouse->position(), m_window.size())
                                            : Qt::Edges();
        // Also called without edges, which restores the cursor once the pointer moves off the
        // border.
        showResizeShape(edges);
        // On a border the pointer belongs to the frame, not to the views beneath it.
        return bool(edges);
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !resizable())
            return false;
        const Qt::Edges edges = edgesAt(mouse->position(), m_window.size());
        if (!edges)
            return false;
        // If this fails, the press goes on to the views like an ordinary click.
        if (!m_window.startSystemResize(edges)) {
            qCInfo(lcPlatform) << "The window system refused to resize the window";
            return false;
        }
        return true;
    }
    case QEvent::Leave:
        // No further move arrives once the pointer has left, so the shape is reset here.
        showResizeShape({});
        return false;
    default:
        return false;
    }
}

#if !defined(Q_OS_WIN)
bool WindowFrame::installNative()
{
    return false;
}
#endif
