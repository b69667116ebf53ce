/*
 * Looks for signs of a session bus in the environment and connects through Qt only when there are
 * some.
 */
#include "SessionBus.h"

#include <QtGlobal>
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <QFileInfo>
#endif

bool sessionBusAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Worked out once per process; later environment changes go unnoticed.
    static const bool discoverable = [] {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || !qEnvironmentVariableIsEmpty("DISPLAY"))
            return true;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
    }();
    return discoverable && QDBusConnection::sessionBus().isConnected();
#else
    return false;
#endif
}
