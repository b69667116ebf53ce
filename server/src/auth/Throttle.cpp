/*
 * Holds two in-memory limiters that tell a caller how many milliseconds to wait. Both work out the
 * state from a stored time when asked, so no timer runs. wait() counts nothing itself: the caller
 * has to follow it with take() or failed() for the attempt to matter.
 */
#include "auth/Throttle.h"

#include <cmath>

AttemptBudget::AttemptBudget(int burst, qint64 refillMs) : m_burst(burst), m_refillMs(refillMs)
{
    m_clock.start();
}

double AttemptBudget::tokens(const QString &key)
{
    const Bucket *bucket = m_buckets.object(key);
    if (!bucket)
        return m_burst;
    const double refilled = double(m_clock.elapsed() - bucket->atMs) / double(m_refillMs);
    return std::min(double(m_burst), bucket->tokens + refilled);
}

void AttemptBudget::setTokens(const QString &key, double tokens)
{
    // A key without an entry reads as full, so dropping it loses nothing and also caps what
    // giveBack() can add.
    if (tokens >= m_burst)
        m_buckets.remove(key);
    else
        m_buckets.insert(key, new Bucket{tokens, m_clock.elapsed()});
}

qint64 AttemptBudget::wait(const QString &key)
{
    const double left = tokens(key);
    // With a quarter of a token left and a refill of 1000 ms, the missing 0.75 gives 750 ms;
    // rounding up keeps the caller from coming back too early.
    return left >= 1 ? 0 : qint64(std::ceil((1 - left) * double(m_refillMs)));
}

void AttemptBudget::take(const QString &key)
{
    setTokens(key, tokens(key) - 1);
}

void AttemptBudget::giveBack(const QString &key)
{
    setTokens(key, tokens(key) + 1);
}

FailureBackoff::FailureBackoff(Limits limits) : m_limits(limits)
{
    m_clock.start();
}

FailureBackoff::Entry *FailureBackoff::entry(const QString &key)
{
    Entry *found = m_entries.object(key);
    if (found && m_clock.elapsed() - found->lastMs > m_limits.forgetMs) {
        m_entries.remove(key);
        return nullptr;
    }
    return found;
}

qint64 FailureBackoff::wait(const QString &key)
{
    const Entry *found = entry(key);
    if (!found || found->failures < m_limits.freeFailures)
        return 0;
    // The cap bounds the shift. With the default limits, failure 3 waits 1000 ms, failure 4 waits
    // 2000 ms, and failure 9 would wait 64000 ms but is held to 60000.
    const int doublings = std::min(found->failures - m_limits.freeFailures, 30);
    const qint64 delay = std::min(m_limits.firstWaitMs << doublings, m_limits.maxWaitMs);
    return std::max<qint64>(0, found->lastMs + delay - m_clock.elapsed());
}

void FailureBackoff::failed(const QString &key)
{
    const Entry *found = entry(key);
    m_entries.insert(key, new Entry{found ? found->failures + 1 : 1, m_clock.elapsed()});
}

void FailureBackoff::cleared(const QString &key)
{
    m_entries.remove(key);
}
