// Display capture on Windows: the screens, and the top-level windows of other programs as the
// task bar shows them, grabbed through GDI. A window draws itself into memory (PrintWindow), so
// windows covered by others are still captured whole.
#include "GrabbingScreenCapture.h"
#include "ScreenCaptureBackends.h"

#include <QGuiApplication>

#include <windows.h>

#include <dwmapi.h> // after windows.h, which it needs

#include <string>

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace {

// Approximates the task bar's choice: visible top-level windows, without tool windows, and without
// owned ones such as dialogs unless they ask for a button through WS_EX_APPWINDOW.
bool isShareable(HWND window)
{
    if (!IsWindowVisible(window) || GetAncestor(window, GA_ROOT) != window)
        return false;
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (exStyle & WS_EX_TOOLWINDOW)
        return false;
    if (GetWindow(window, GW_OWNER) && !(exStyle & WS_EX_APPWINDOW))
        return false;
    // Windows of other virtual desktops and suspended store apps are hidden by the compositor.
    BOOL cloaked = FALSE;
    // If the query fails, the window counts as not cloaked and stays in the list.
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
        cloaked)
        return false;
    return true;
}

QString titleOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // One more character than the title, for the terminating null. The title may change between
    // the two calls, so the string is built from `copied`, which doesn't count the null.
    std::wstring text(size_t(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    return QString::fromWCharArray(text.data(), copied).trimmed();
}

// Travels through EnumWindows as the LPARAM, carrying the process to skip in and the found windows
// out.
struct Enumeration
{
    DWORD ownProcess = 0;
    QList<ScreenSource> sources;
};

// Returns TRUE for skipped windows too, since FALSE would end the enumeration and lose the windows
// after it.
BOOL CALLBACK collectWindow(HWND window, LPARAM data)
{
    auto *enumeration = reinterpret_cast<Enumeration *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == enumeration->ownProcess || !isShareable(window))
        return TRUE;
    const QString title = titleOf(window);
    if (!title.isEmpty())
        enumeration->sources.append(
            {QStringLiteral("window:%1").arg(quintptr(window)), title, false});
    return TRUE;
}

// The window as it draws itself, without the invisible resize borders around it.
QImage printWindow(HWND window)
{
    RECT outer{};
    if (!GetWindowRect(window, &outer))
        return {};
    RECT shown = outer;
    // Without frame bounds from the compositor the full rectangle is used, and nothing is cropped
    // at the end.
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &shown, sizeof shown)))
        shown = outer;
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screenDc = GetDC(nullptr);
    HDC memoryDc = CreateCompatibleDC(screenDc);
    // Points into memory owned by `bitmap`, so the pixels must be copied out before DeleteObject.
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screenDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    QImage image;
    if (memoryDc && bitmap && bits) {
        const HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        if (PrintWindow(window, memoryDc, PW_RENDERFULLCONTENT)) {
            // GDI may batch its drawing; the flush completes it before the pixels are read
            // directly.
            GdiFlush();
            image = QImage(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                // Rows of 32-bit pixels need no padding, so each starts exactly `width` values
                // after the last.
                const auto *from = static_cast<const quint32 *>(bits) + size_t(y) * width;
                auto *to = reinterpret_cast<quint32 *>(image.scanLine(y));
                // GDI leaves the alpha byte undefined; RGB32 wants it opaque.
                for (int x = 0; x < width; ++x)
                    to[x] = from[x] | 0xff000000u;
            }
        }
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memoryDc, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memoryDc)
        DeleteDC(memoryDc);
    ReleaseDC(nullptr, screenDc);
    if (image.isNull())
        return image;
    // Relative to the window's corner: an outer rectangle from (100, 100) to (900, 700) with shown
    // bounds from (107, 100) to (893, 693) gives (7, 0) of 786x593.
    const QRect visible(shown.left - outer.left, shown.top - outer.top, shown.right - shown.left,
                        shown.bottom - shown.top);
    const QRect part = visible.intersected(image.rect());
    // Bounds that miss the picture entirely leave it uncropped.
    return part.isEmpty() || part == image.rect() ? image : image.copy(part);
}

// Ids are "window:" plus the handle as a decimal number, written by collectWindow() and read back
// by windowGrabber().
class WindowsScreenCapture final : public GrabbingScreenCapture
{
public:
    using GrabbingScreenCapture::GrabbingScreenCapture;

protected:
    QList<ScreenSource> windowSources() override
    {
        Enumeration enumeration;
        enumeration.ownProcess = GetCurrentProcessId();
        // EnumWindows returns only after the last callback, so passing the address of a local is
        // sound.
        EnumWindows(&collectWindow, reinterpret_cast<LPARAM>(&enumeration));
        return enumeration.sources;
    }

    std::optional<Grabber> windowGrabber(const QString &id) override
    {
        if (!id.startsWith(QLatin1String("window:")))
            return std::nullopt;
        bool ok = false;
        const auto handle = reinterpret_cast<HWND>(quintptr(id.mid(7).toULongLong(&ok)));
        // A handle can outlive its window, so it is tested here and again at every grab.
        if (!ok || !IsWindow(handle))
            return std::nullopt;
        // No screen involved: drawn by the window itself.
        return Grabber{nullptr, [handle]() -> Grab {
                           if (!IsWindow(handle))
                               return {Grab::Gone, {}};
                           // A minimised window still exists, so the result is an empty Grab and
                           // not Gone.
                           if (IsIconic(handle))
                               return {};
                           QImage picture = printWindow(handle);
                           if (picture.isNull())
                               return {};
                           return {Grab::Picture, std::move(picture)};
                       }};
    }
};

} // namespace

std::unique_ptr<ScreenCapture> createWindowsScreenCapture(ScreenPicker *picker, QObject *parent)
{
    return std::make_unique<WindowsScreenCapture>(picker, parent);
}
