/*
 * Each ManualTimer holds an absolute deadline on the clock's elapsed count, and the clock keeps
 * the list of timers still waiting. advance fires them in deadline order, moving elapsed and wall
 * time to each deadline first. A timer leaves the list when stopped, destroyed or fired once.
 */
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <algorithm>

class ManualTimer final : public ClockTimer {
public:
    ManualTimer(ManualClock *clock, qint64 interval, bool periodic, QObject *parent)
        : ClockTimer(parent), clock(clock), interval(interval), periodic(periodic),
          deadline(clock->elapsedMs() + interval)
    {
    }
    ~ManualTimer() override
    {
        if (clock)
            clock->remove(this);
    }
    void stop() override
    {
        if (clock)
            clock->remove(this);
        active = false;
    }
    bool isActive() const override { return active; }

    ManualClock *clock;
    qint64 interval;
    bool periodic;
    qint64 deadline;
    bool active = true;
};

ManualClock::ManualClock(QDateTime start)
    : m_wall(std::move(start))
{
}

ManualClock::~ManualClock()
{
    // Timers may outlive the clock: clearing their pointer keeps their stop() and destructor from
    // reaching it.
    for (ManualTimer *t : std::as_const(m_timers))
        t->clock = nullptr;
}

QDateTime ManualClock::now() const
{
    return m_wall;
}

qint64 ManualClock::elapsedMs() const
{
    return m_elapsed;
}

ClockTimer *ManualClock::startTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent)
{
    auto *timer = new ManualTimer(this, interval.count(), periodic, parent);
    m_timers.append(timer);
    return timer;
}

void ManualClock::remove(ManualTimer *timer)
{
    m_timers.removeAll(timer);
    timer->clock = nullptr;
}

int ManualClock::pendingTimers() const
{
    return int(m_timers.size());
}

int ManualClock::pendingTimers(std::chrono::milliseconds interval) const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(),
                             [&](const ManualTimer *timer) { return timer->interval == interval.count(); }));
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_elapsed + by.count();
    // Posted events run first, so timers they start are seen by this advance.
    QCoreApplication::sendPostedEvents();
    for (;;) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const ManualTimer *a, const ManualTimer *b) { return a->deadline < b->deadline; });
        if (next == m_timers.end() || (*next)->deadline > target)
            break;
        QPointer<ManualTimer> timer = *next;
        m_wall = m_wall.addMSecs(timer->deadline - m_elapsed);
        m_elapsed = timer->deadline;
        if (timer->periodic) {
            // The step is at least 1 so a zero-interval periodic timer cannot fire forever at one
            // instant. For example, deadline 0 and advance(5) fire it at 0, 1, 2, 3, 4 and 5, six
            // times.
            timer->deadline += std::max<qint64>(timer->interval, 1);
        } else {
            remove(timer);
            timer->active = false;
        }
        Q_EMIT timer->timeout();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Time still reaches the target when no timer is left due.
    m_wall = m_wall.addMSecs(target - m_elapsed);
    m_elapsed = target;
}

void ManualClock::setNow(const QDateTime &now)
{
    m_wall = now;
}
