#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class WorkScope;

// The source of time for everything that waits or measures: time-outs, retries, countdowns,
// polling. Production uses SystemClock (QTimer, QElapsedTimer); tests use ManualClock from
// tests/support and advance it by hand, so no test ever sleeps.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
Q_SIGNALS:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time (for expiries and dates).
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start (for durations).
    virtual qint64 elapsedMs() const = 0;

    // A one-shot (or periodic) timer owned by `parent`. It starts at once.
    virtual ClockTimer *startTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent) = 0;

    // Calls `fn` once after `delay` unless `context` has been destroyed by then.
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn);

    // Completes after `delay`.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The same for work that has an owner: `fn` runs after `delay` unless `scope` has ended (or
    // `context` is gone) by then, and a pause is false as soon as its scope ends.
    void later(std::shared_ptr<WorkScope> scope, std::chrono::milliseconds delay, QObject *context,
               std::function<void()> fn);
    QCoro::Task<bool> pause(std::shared_ptr<WorkScope> scope, std::chrono::milliseconds delay);
};

class SystemClock final : public Clock {
public:
    SystemClock();
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    ClockTimer *startTimer(std::chrono::milliseconds interval, bool periodic, QObject *parent) override;

private:
    qint64 m_startNs;
};
