#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Keeps the member list, everyone's presence and everyone's role current. A status or role event
// that arrives while a user list is on its way wins over that possibly older list; events from
// before the request started do not. Only the latest request's answer is applied, and none once
// disposed.
class PresenceSync : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The user list, or nothing when the request failed.
        std::function<QCoro::Task<std::optional<QJsonArray>>()> fetchUsers;
        std::function<void(const QJsonArray &users)> onSnapshot;
        std::function<void(const QString &userId, const QString &status)> onStatus;
        std::function<void(const QString &userId, const QString &role)> onRole;
    };

    explicit PresenceSync(Callbacks callbacks, QObject *parent = nullptr);

    void update(const QString &userId, const QString &status);
    void updateRole(const QString &userId, const QString &role);
    QCoro::Task<> refresh();
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    Callbacks m_callbacks;
    quint64 m_generation = 0;
    bool m_disposed = false;
    QHash<QString, QString> m_statusOverrides;
    QHash<QString, QString> m_roleOverrides;
};
