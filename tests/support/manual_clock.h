#pragma once

#include "shared/services/clock.h"

#include <QList>

// A clock that moves only when the test advances it. Timers fire in deadline order while
// advancing; each firing is followed by a drain of posted events so coroutines resumed by
// the timer run before the next deadline is examined.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    ClockTimer *startTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent) override;

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &now);
    // Number of timers that are still waiting.
    int pendingTimers() const;
    // Only those started with this interval (a wait of a known length among others).
    int pendingTimers(std::chrono::milliseconds interval) const;

private:
    friend class ManualTimer;
    void remove(class ManualTimer *timer);

    QDateTime m_wall;
    qint64 m_elapsed = 0;
    QList<class ManualTimer *> m_timers;
};
