// Windows notifications: a balloon from a notification-area icon of the program, which Windows 10
// and later show as a toast. Permission follows the user's "notifications" switch.
#include "SystemNotifications.h"

#include "ProgramIcon.h"

#include <QCoreApplication>
#include <QSettings>

#include <windows.h>
#include <shellapi.h>

namespace {

const QString kPushNotifications = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications");

// Creates its window and icon at the first notification and reuses them afterwards. The window
// handle and id kept in m_icon identify the icon in later shell calls, so they must not change
// once it has been added.
class WindowsNotifications final : public SystemNotifications
{
public:
    ~WindowsNotifications() override
    {
        // The icon is removed before its window, because the shell finds it by the window's
        // handle.
        if (m_added)
            Shell_NotifyIconW(NIM_DELETE, &m_icon);
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }

    QString queryPermission() override
    {
        QSettings settings(kPushNotifications, QSettings::NativeFormat);
        const QVariant enabled = settings.value(QStringLiteral("ToastEnabled"));
        if (!enabled.isValid())
            return QStringLiteral("granted"); // the switch was never turned off
        return enabled.toInt() != 0 ? QStringLiteral("granted") : QStringLiteral("denied");
    }

    // Asking only rereads the user's switch; no prompt appears.
    QString requestPermission() override { return queryPermission(); }

    void show(const QString &title, const QString &body) override
    {
        if (!ensureIcon())
            return;
        // With NIF_INFO alone the shell takes just the balloon fields and leaves the icon and its
        // tip as they are.
        m_icon.uFlags = NIF_INFO;
        m_icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
        copy(m_icon.szInfoTitle, ARRAYSIZE(m_icon.szInfoTitle), title);
        copy(m_icon.szInfo, ARRAYSIZE(m_icon.szInfo), body);
        Shell_NotifyIconW(NIM_MODIFY, &m_icon);
    }

private:
    static void copy(wchar_t *target, size_t size, const QString &text)
    {
        // Leaves room for the terminating null: a 64-character title field takes at most 63
        // characters. _TRUNCATE makes the copy cut an overlong text instead of treating it as an
        // error.
        const std::wstring w = text.left(int(size) - 1).toStdWString();
        wcsncpy_s(target, size, w.c_str(), _TRUNCATE);
    }

    bool ensureIcon()
    {
        if (m_added)
            return true;
        // HWND_MESSAGE makes a message-only window that is never visible, and the predefined
        // STATIC class spares registering one. The shell needs a window handle to own the icon.
        m_hwnd = CreateWindowExW(0, L"STATIC", L"VESKAR notifications", 0, 0, 0, 0, 0,
                                 HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!m_hwnd)
            return false;
        m_icon = {};
        // The size tells the shell which version of the structure it is given.
        m_icon.cbSize = sizeof(m_icon);
        m_icon.hWnd = m_hwnd;
        m_icon.uID = 1;
        m_icon.uFlags = NIF_ICON | NIF_TIP;
        // The executable's own icon.
        m_icon.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VESKAR_PROGRAM_ICON));
        // Falls back to the stock application icon when the program has no such resource.
        if (!m_icon.hIcon)
            m_icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        copy(m_icon.szTip, ARRAYSIZE(m_icon.szTip), QStringLiteral("VESKAR"));
        // Recorded so that later calls skip the setup and the destructor knows whether there is an
        // icon to remove.
        m_added = Shell_NotifyIconW(NIM_ADD, &m_icon);
        return m_added;
    }

    HWND m_hwnd = nullptr;
    NOTIFYICONDATAW m_icon{};
    bool m_added = false;
};

} // namespace

std::unique_ptr<SystemNotifications> SystemNotifications::createForPlatform()
{
    return std::make_unique<WindowsNotifications>();
}
