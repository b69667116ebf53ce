#pragma once

#include <QTimer>

#include <functional>

// The single-shot timer behind the reconnect schedule. Tests put a hand-driven one in its place
// so that delays of many seconds are checked without waiting for them.
class ReconnectTimer
{
public:
    virtual ~ReconnectTimer() = default;
    // Replaces any pending shot: `fire` runs once after `delayMs`, unless cancelled first.
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class QtReconnectTimer final : public ReconnectTimer
{
public:
    QtReconnectTimer();
    void start(int delayMs, std::function<void()> fire) override;
    void cancel() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
