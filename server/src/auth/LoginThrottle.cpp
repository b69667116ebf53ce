/*
 * Keeps the times of failed sign-ins in two tables and compares how many are recent with the
 * limits. Callers ask isLimited() before an attempt and report its outcome afterwards; asking does
 * not count as an attempt.
 */
#include "auth/LoginThrottle.h"

LoginThrottle::LoginThrottle() : LoginThrottle(Limits{}) {}

LoginThrottle::LoginThrottle(Limits limits) : m_limits(limits)
{
    m_clock.start();
}

int LoginThrottle::recentCount(QHash<QString, QList<qint64>> &table, const QString &key)
{
    auto it = table.find(key);
    if (it == table.end())
        return 0;
    const qint64 oldest = m_clock.elapsed() - m_limits.windowMs;
    QList<qint64> &times = it.value();
    // Times are appended in clock order, so expired ones sit at the front and the loop can stop at
    // the first recent one.
    while (!times.isEmpty() && times.first() < oldest)
        times.removeFirst();
    if (times.isEmpty()) {
        table.erase(it);
        return 0;
    }
    return int(times.size());
}

bool LoginThrottle::isLimited(const QString &email, const QString &address)
{
    return recentCount(m_byEmail, email) >= m_limits.perEmail
           || recentCount(m_byAddress, address) >= m_limits.perAddress;
}

void LoginThrottle::recordFailure(const QString &email, const QString &address)
{
    const qint64 now = m_clock.elapsed();
    m_byEmail[email].append(now);
    m_byAddress[address].append(now);
}

void LoginThrottle::recordSuccess(const QString &email)
{
    // The address keeps its failures, so one good sign-in does not reset the count for guesses at
    // other accounts from there.
    m_byEmail.remove(email);
}
