/*
 * Merges fetched user lists with the status and role events that arrive meanwhile. An event goes
 * straight to its callback and is also remembered, and refresh() lays the remembered values over
 * the list before handing it on.
 */
#include "PresenceSync.h"

#include <QJsonObject>
#include <QPointer>

PresenceSync::PresenceSync(Callbacks callbacks, QObject *parent)
    : QObject(parent), m_callbacks(std::move(callbacks))
{
}

void PresenceSync::update(const QString &userId, const QString &status)
{
    if (m_disposed)
        return;
    m_statusOverrides.insert(userId, status);
    m_callbacks.onStatus(userId, status);
}

void PresenceSync::updateRole(const QString &userId, const QString &role)
{
    if (m_disposed)
        return;
    m_roleOverrides.insert(userId, role);
    m_callbacks.onRole(userId, role);
}

QCoro::Task<> PresenceSync::refresh()
{
    if (m_disposed)
        co_return;
    // Each refresh takes a new number. If a second one starts while the first waits, the first
    // finds 2 instead of its 1 and drops its answer.
    const quint64 generation = ++m_generation;
    m_statusOverrides.clear();
    m_roleOverrides.clear();
    // The object may be destroyed during the wait, so the guard is tested before any member is
    // read.
    QPointer<PresenceSync> self(this);
    const std::optional<QJsonArray> users = co_await m_callbacks.fetchUsers();
    if (!self || m_disposed || generation != m_generation || !users)
        co_return;

    QJsonArray snapshot;
    for (const QJsonValue &value : *users) {
        if (!value.isObject())
            continue;
        QJsonObject user = value.toObject();
        const QString id = user.value(QLatin1String("id")).toString();
        // An empty status override leaves the listed status in place, whereas an empty role
        // override does replace the listed role.
        const QString status = m_statusOverrides.value(id);
        if (!status.isEmpty())
            user.insert(QStringLiteral("status"), status);
        if (const auto role = m_roleOverrides.constFind(id); role != m_roleOverrides.cend())
            user.insert(QStringLiteral("role"), *role);
        snapshot.append(user);
    }
    m_callbacks.onSnapshot(snapshot);
}

void PresenceSync::dispose()
{
    m_disposed = true;
    ++m_generation;
}
