/*
 * Connects QML to the system's notifications in two layers: a platform object kept in a dynamic
 * property of the engine, and a QML singleton that caches the permission and passes calls on to
 * it. Each platform answer is narrowed to three words before it reaches the cache, and QML is told
 * only when the cached value changes. A replacement has to be handed in before the singleton is
 * created, because the singleton holds a reference to the object it found.
 */
#include "SystemNotifications.h"

#include <QQmlEngine>

namespace {
constexpr const char *kEngineProperty = "_veskarSystemNotifications";

QString normalised(const QString &answer)
{
    if (answer == QLatin1String("granted") || answer == QLatin1String("denied"))
        return answer;
    // Any other answer, an empty one included, becomes "default".
    return QStringLiteral("default");
}
} // namespace

SystemNotifications *SystemNotifications::of(QQmlEngine *engine)
{
    Q_ASSERT(engine);
    if (auto *known = qobject_cast<SystemNotifications *>(
            engine->property(kEngineProperty).value<QObject *>()))
        return known;
    SystemNotifications *created = createForPlatform().release();
    // Ties the platform object's lifetime to the engine.
    created->setParent(engine);
    use(*engine, created);
    return created;
}

void SystemNotifications::use(QQmlEngine &engine, SystemNotifications *notifications)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(notifications)));
}

SystemNotifier::SystemNotifier(SystemNotifications &system, QObject *parent)
    : QObject(parent), m_system(system)
{
}

SystemNotifier *SystemNotifier::create(QQmlEngine *engine, QJSEngine *)
{
    // Created without a parent: the QML engine takes ownership of what a singleton's create
    // function returns.
    auto *notifier = new SystemNotifier(*SystemNotifications::of(engine));
    // Asked before QML gets the object, so its first read of the permission already has the
    // answer.
    notifier->query();
    return notifier;
}

void SystemNotifier::query()
{
    setPermission(normalised(m_system.queryPermission()));
}

QString SystemNotifier::requestPermission()
{
    setPermission(normalised(m_system.requestPermission()));
    return m_permission;
}

void SystemNotifier::notify(const QString &title, const QString &body)
{
    m_system.show(title, body);
}

void SystemNotifier::setPermission(const QString &value)
{
    if (value == m_permission)
        return;
    m_permission = value;
    emit permissionChanged();
}

#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
namespace {
class SilentNotifications final : public SystemNotifications
{
public:
    bool offered() const override { return false; }
    QString queryPermission() override { return QStringLiteral("default"); }
    QString requestPermission() override { return QStringLiteral("default"); }
    void show(const QString &, const QString &) override {}
};
} // namespace

std::unique_ptr<SystemNotifications> SystemNotifications::createForPlatform()
{
    return std::make_unique<SilentNotifications>();
}
#endif
