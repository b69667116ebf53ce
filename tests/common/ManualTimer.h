#pragma once

#include "api/RetryTimer.h"

#include <QList>

#include <functional>

// A retry timer driven by the test: it records every delay asked for and fires on cue.
class ManualTimer final : public RetryTimer
{
public:
    struct State
    {
        QList<int> delays;
        std::function<void()> pending;
        int cancels = 0;
    };
    explicit ManualTimer(State &state) : m_state(state) {}
    void start(int delayMs, std::function<void()> fire) override
    {
        m_state.delays.append(delayMs);
        m_state.pending = std::move(fire);
    }
    void cancel() override
    {
        if (m_state.pending)
            ++m_state.cancels;
        m_state.pending = nullptr;
    }
    bool isActive() const override { return bool(m_state.pending); }

private:
    State &m_state;
};

// Fires the pending shot, as the real timer would.
inline void fire(ManualTimer::State &timer)
{
    auto fn = std::move(timer.pending);
    timer.pending = nullptr;
    if (fn)
        fn();
}
