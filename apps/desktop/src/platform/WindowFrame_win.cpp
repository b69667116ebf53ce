// Windows: the frameless window keeps the system's own borders. It carries the styles of a
// resizable window, so that the system resizes, snaps and maximises it as any other, while its
// whole area stays the interface's: no caption or border is drawn. Where the borders are, the
// system asks the window (WM_NCHITTEST).
#include "WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include <windows.h>
#include <windowsx.h>

namespace {

LRESULT hitTestOf(Qt::Edges edges)
{
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    if (top && left)
        return HTTOPLEFT;
    if (top && right)
        return HTTOPRIGHT;
    if (bottom && left)
        return HTBOTTOMLEFT;
    if (bottom && right)
        return HTBOTTOMRIGHT;
    if (left)
        return HTLEFT;
    if (right)
        return HTRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    return HTCLIENT;
}

class NativeBorders final : public QAbstractNativeEventFilter
{
public:
    NativeBorders(QWindow &window, const WindowFrame &frame)
        : m_window(window), m_frame(frame), m_hwnd(reinterpret_cast<HWND>(window.winId()))
    {
        const LONG_PTR style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
        SetWindowLongPtrW(m_hwnd, GWL_STYLE,
                          style | WS_THICKFRAME | WS_CAPTION | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
        SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd != m_hwnd)
            return false;
        switch (msg->message) {
        case WM_NCCALCSIZE:
            if (msg->wParam != TRUE)
                return false;
            // The whole window is client area. A maximised window reaches past the screen by
            // its border's width; its content is kept on the screen.
            if (IsZoomed(m_hwnd)) {
                auto *params = reinterpret_cast<NCCALCSIZE_PARAMS *>(msg->lParam);
                const int padding = GetSystemMetrics(SM_CXPADDEDBORDER);
                const int x = GetSystemMetrics(SM_CXFRAME) + padding;
                const int y = GetSystemMetrics(SM_CYFRAME) + padding;
                params->rgrc[0].left += x;
                params->rgrc[0].right -= x;
                params->rgrc[0].top += y;
                params->rgrc[0].bottom -= y;
            }
            *result = 0;
            return true;
        case WM_NCHITTEST: {
            if (!m_frame.resizable())
                return false;
            POINT point{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
            ScreenToClient(m_hwnd, &point);
            const qreal ratio = m_window.devicePixelRatio();
            const LRESULT hit = hitTestOf(
                WindowFrame::edgesAt(QPointF(point.x / ratio, point.y / ratio), m_window.size()));
            if (hit == HTCLIENT)
                return false;
            *result = hit;
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWindow &m_window;
    const WindowFrame &m_frame;
    HWND m_hwnd;
};

} // namespace

bool WindowFrame::installNative()
{
    if (!QCoreApplication::instance())
        return false;
    m_native = std::make_unique<NativeBorders>(m_window, *this);
    QCoreApplication::instance()->installNativeEventFilter(m_native.get());
    return true;
}
