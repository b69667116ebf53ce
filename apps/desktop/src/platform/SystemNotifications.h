#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

// The operating system's notifications, shown in the program's name.
class SystemNotifications : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this system shows notifications at all (a Linux session without a session bus
    // does not).
    virtual bool offered() const { return true; }
    // "granted", "denied", or "default" when the system cannot tell.
    virtual QString queryPermission() = 0;
    virtual QString requestPermission() = 0;
    virtual void show(const QString &title, const QString &body) = 0;

    static std::unique_ptr<SystemNotifications> createForPlatform();
    // As SystemAppearance::of / use: tests hand in their own before the views are created.
    static SystemNotifications *of(QQmlEngine *engine);
    static void use(QQmlEngine &engine, SystemNotifications *notifications);
};

class MemorySystemNotifications final : public SystemNotifications
{
    Q_OBJECT
public:
    using SystemNotifications::SystemNotifications;
    bool offered() const override { return offers; }
    QString queryPermission() override { return answer; }
    QString requestPermission() override { return answer; }
    void show(const QString &title, const QString &body) override { shown << title + '\n' + body; }

    QString answer = QStringLiteral("default");
    bool offers = true;
    QStringList shown;
};

// The interface's view of notifications. `permission` is "default" until the system has
// answered; a request stores the system's answer as the new value.
class SystemNotifier : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString permission READ permission NOTIFY permissionChanged)
public:
    explicit SystemNotifier(SystemNotifications &system, QObject *parent = nullptr);
    static SystemNotifier *create(QQmlEngine *engine, QJSEngine *);

    QString permission() const { return m_permission; }
    // Asks the system once; done by `create` right away.
    void query();
    Q_INVOKABLE QString requestPermission();
    Q_INVOKABLE void notify(const QString &title, const QString &body);

signals:
    void permissionChanged();

private:
    void setPermission(const QString &value);

    SystemNotifications &m_system;
    QString m_permission = QStringLiteral("default");
};
