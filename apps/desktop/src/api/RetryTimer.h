#pragma once

#include <QTimer>

#include <functional>

// The single-shot timer behind a retry schedule (the realtime reconnects, the confirmation of a
// stored session). Tests put a hand-driven one in its place so that delays of many seconds are
// checked without waiting for them.
class RetryTimer
{
public:
    virtual ~RetryTimer() = default;
    // Replaces any pending shot: `fire` runs once after `delayMs`, unless cancelled first.
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class QtRetryTimer final : public RetryTimer
{
public:
    QtRetryTimer();
    void start(int delayMs, std::function<void()> fire) override;
    void cancel() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// The growing wait between attempts: 1, 2, 4, 8 and 16 seconds, then 30 seconds for every further
// attempt, without end.
class Backoff
{
public:
    // The delay before the next attempt; counts the attempt.
    int next()
    {
        const int delay = std::min(kFirstDelayMs << m_attempts, kMaxDelayMs);
        m_attempts = std::min(m_attempts + 1, kMaxAttempts);
        return delay;
    }
    void reset() { m_attempts = 0; }
    // Attempts scheduled since the last reset, at most 5.
    int attempts() const { return m_attempts; }

private:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;
    static constexpr int kMaxAttempts = 5;
    int m_attempts = 0;
};
