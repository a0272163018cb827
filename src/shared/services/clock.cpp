/*
 * Builds the delayed-call and waiting helpers of Clock only on its abstract startTimer, so a clock
 * that can make timers gets them all. SystemClock makes precise Qt timers. It measures elapsed
 * time against one process-wide monotonic timer, and each clock counts from its own construction.
 */
#include "shared/services/clock.h"

#include "shared/core/work_scope.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

namespace {
class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent)
        : ClockTimer(parent)
    {
        // A non-periodic timer fires once; the inner timeout is forwarded as the ClockTimer's own
        // signal.
        m_timer.setSingleShot(!periodic);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

QElapsedTimer &monotonic()
{
    // Started on first use and shared by every SystemClock, so their offsets come from one base.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

void Clock::singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    ClockTimer *timer = startTimer(delay, false, context);
    // `context` is the connection's context, so if it is destroyed first fn never runs; the timer
    // is parented to it and goes with it.
    QObject::connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    // The holder owns the timer and is destroyed when the coroutine ends, taking the timer with
    // it.
    auto holder = std::make_unique<QObject>();
    ClockTimer *timer = startTimer(delay, false, holder.get());
    co_await qCoro(timer, &ClockTimer::timeout);
}

void Clock::later(WorkScopePtr scope, std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    singleShot(delay, context, [scope = std::move(scope), fn = std::move(fn)] {
        // The scope is checked when the delay ends, not when later is called.
        if (!scope->isEnded())
            fn();
    });
}

QCoro::Task<bool> Clock::pause(WorkScopePtr scope, std::chrono::milliseconds delay)
{
    QCoro::Task<> sleeping = sleep(delay);
    co_return co_await within(std::move(scope), std::move(sleeping));
}

SystemClock::SystemClock()
    : m_startNs(monotonic().nsecsElapsed())
{
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::elapsedMs() const
{
    // Example: 2,500,000,000 ns since construction gives 2500 ms; the integer division drops any
    // partial millisecond.
    return (monotonic().nsecsElapsed() - m_startNs) / 1000000;
}

ClockTimer *SystemClock::startTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent)
{
    return new QtClockTimer(interval, periodic, parent);
}
