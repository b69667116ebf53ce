#include "RetryTimer.h"

QtRetryTimer::QtRetryTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback may start the timer again; hand it over before running it.
        auto fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire)
            fire();
    });
}

void QtRetryTimer::start(int delayMs, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer.start(delayMs);
}

void QtRetryTimer::cancel()
{
    m_timer.stop();
    m_fire = nullptr;
}
