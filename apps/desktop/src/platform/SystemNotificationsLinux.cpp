// Notifications through the freedesktop notification service on the session bus (Linux).
#include "SystemNotifications.h"

#if defined(Q_OS_LINUX)

#include "PlatformLog.h"
#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Keeps no state and asks the bus at each call, so a service that appears later is noticed at the
// next query.
class FreedesktopNotifications final : public SystemNotifications
{
public:
    bool offered() const override { return sessionBusAvailable(); }

    QString queryPermission() override
    {
        if (!sessionBusAvailable())
            return QStringLiteral("default");
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The interface is null when the connection to the bus is not established.
        if (!bus.interface())
            return QStringLiteral("default");
        // The desktop grants every program; without a notification service nothing can be shown.
        if (bus.interface()->isServiceRegistered(kService).value())
            return QStringLiteral("granted");
        // A service that is not running but can be activated counts as granted too, since the bus
        // starts it when the first message for it arrives.
        const QStringList activatable =
            bus.interface()->activatableServiceNames().value();
        return activatable.contains(kService) ? QStringLiteral("granted")
                                              : QStringLiteral("denied");
    }

    // There is no prompt to show, so a request is the same lookup.
    QString requestPermission() override { return queryPermission(); }

    void show(const QString &title, const QString &body) override
    {
        if (!sessionBusAvailable())
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                           QStringLiteral("Notify"));
        // The order and types follow the Notify signature: program name, id 0 for a new
        // notification instead of a replacement, icon name, title, body, no actions, no hints, and
        // -1 to leave the display time to the service. The uint and int conversions matter,
        // because D-Bus matches argument types exactly.
        call << QStringLiteral("VESKAR") << uint(0) << QStringLiteral("app.veskar.desktop")
             << title << body << QStringList() << QVariantMap() << int(-1);
        // Sending only queues the message and does not wait for a reply, so an error from the
        // service itself is not seen here.
        if (!bus.send(call))
            qCWarning(lcPlatform) << "Could not send a system notification";
    }
};

} // namespace

std::unique_ptr<SystemNotifications> SystemNotifications::createForPlatform()
{
    return std::make_unique<FreedesktopNotifications>();
}

#endif
