#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QString>

// Attempts per key (a client address) as a bucket of tokens: a burst of `burst` attempts, then
// one more every `refillMs`. Kept in memory for at most kMaxKeys keys, the least recently used
// forgotten first; a full bucket is not kept at all. A restart forgets, which is fine for
// slowing down guessing.
class AttemptBudget
{
public:
    static constexpr int kMaxKeys = 10000;

    AttemptBudget(int burst, qint64 refillMs);

    // How long `key` must wait before its next attempt; 0 when it may go now.
    qint64 wait(const QString &key);
    void take(const QString &key);
    void giveBack(const QString &key);

private:
    double tokens(const QString &key);
    void setTokens(const QString &key, double tokens);

    struct Bucket
    {
        double tokens = 0;
        qint64 atMs = 0;
    };
    int m_burst;
    qint64 m_refillMs;
    QElapsedTimer m_clock;
    QCache<QString, Bucket> m_buckets{kMaxKeys};
};

// Consecutive failures per key (an account at one address): the first few are free, then each
// one doubles the wait before the next attempt, up to a ceiling. A success clears the key, and
// a key quiet for `forgetMs` is forgotten; at most kMaxKeys keys are kept.
class FailureBackoff
{
public:
    static constexpr int kMaxKeys = 10000;

    struct Limits
    {
        int freeFailures = 3;
        qint64 firstWaitMs = 1000;
        qint64 maxWaitMs = 60 * 1000;
        qint64 forgetMs = 15 * 60 * 1000;
    };

    explicit FailureBackoff(Limits limits);

    // How long `key` must wait before its next attempt; 0 when it may go now.
    qint64 wait(const QString &key);
    void failed(const QString &key);
    void cleared(const QString &key);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    // The key's entry, or nullptr when it has none or was quiet long enough to be forgotten.
    Entry *entry(const QString &key);

    Limits m_limits;
    QElapsedTimer m_clock;
    QCache<QString, Entry> m_entries{kMaxKeys};
};
