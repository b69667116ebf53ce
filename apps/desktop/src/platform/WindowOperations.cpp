/*
 * Carries out the interface's window requests on a real QWindow, or records them in memory for
 * tests. The real variant asks the window afresh on each call and answers false while none is set;
 * the one thing it remembers is the state before full screen. The recording variant logs a call
 * first and changes its flags only when it is not failing.
 */
#include "WindowOperations.h"

#include "PlatformLog.h"

#include <QWindow>

HostWindow::HostWindow(QObject *parent) : WindowOperations(parent) {}

QObject *HostWindow::window() const
{
    return m_window.data();
}

void HostWindow::setWindow(QObject *window)
{
    // Anything that is not a QWindow casts to null, which leaves the operations refusing.
    auto *w = qobject_cast<QWindow *>(window);
    if (w == m_window)
        return;
    m_window = w;
    emit windowChanged();
}

bool HostWindow::close()
{
    if (!m_window)
        return false;
    return m_window->close();
}

bool HostWindow::minimize()
{
    if (!m_window)
        return false;
    m_window->showMinimized();
    return true;
}

bool HostWindow::toggleMaximize()
{
    if (!m_window)
        return false;
    if (m_window->windowStates() & Qt::WindowMaximized)
        m_window->showNormal();
    else
        m_window->showMaximized();
    return true;
}

bool HostWindow::startDragging()
{
    if (!m_window)
        return false;
    const bool started = m_window->startSystemMove();
    if (!started)
        qCInfo(lcPlatform) << "The window system refused to move the window";
    return started;
}

bool HostWindow::isFullscreen() const
{
    return m_window && (m_window->windowStates() & Qt::WindowFullScreen);
}

bool HostWindow::setFullscreen(bool on)
{
    if (!m_window)
        return false;
    const bool isFullscreen = m_window->windowStates() & Qt::WindowFullScreen;
    // Returning early also protects the saved state, which a repeated request for full screen
    // would otherwise overwrite.
    if (on == isFullscreen)
        return true;
    if (on) {
        // From a maximised window this keeps WindowMaximized, so switching full screen off calls
        // showMaximized() and not showNormal().
        m_beforeFullscreen = m_window->windowStates() & ~Qt::WindowFullScreen;
        m_window->showFullScreen();
    } else if (m_beforeFullscreen & Qt::WindowMaximized) {
        m_window->showMaximized();
    } else {
        m_window->showNormal();
    }
    return true;
}

bool MemoryWindowOperations::record(const QString &call)
{
    // Refused calls are recorded too.
    m_calls << call;
    return !failing;
}

bool MemoryWindowOperations::toggleMaximize()
{
    if (!record(QStringLiteral("toggleMaximize")))
        return false;
    maximized = !maximized;
    return true;
}

bool MemoryWindowOperations::setFullscreen(bool on)
{
    if (!record(on ? QStringLiteral("fullscreen:on") : QStringLiteral("fullscreen:off")))
        return false;
    fullscreen = on;
    return true;
}
