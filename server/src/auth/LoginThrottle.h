#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

// Counts failed sign-ins per e-mail and per client address within a sliding window. Lives in
// memory: a restart forgets, which is fine for slowing down password guessing.
class LoginThrottle
{
public:
    struct Limits
    {
        int perEmail = 5;
        int perAddress = 30;
        qint64 windowMs = 15 * 60 * 1000;
    };

    LoginThrottle();
    explicit LoginThrottle(Limits limits);

    bool isLimited(const QString &email, const QString &address);
    void recordFailure(const QString &email, const QString &address);
    void recordSuccess(const QString &email);

private:
    int recentCount(QHash<QString, QList<qint64>> &table, const QString &key);

    Limits m_limits;
    QElapsedTimer m_clock;
    QHash<QString, QList<qint64>> m_byEmail;
    QHash<QString, QList<qint64>> m_byAddress;
};
