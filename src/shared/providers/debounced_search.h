#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class Clock;
class ClockTimer;

// The timing of a keyword search that runs a while after the last keystroke, and the counter
// that tells the answers of the latest search from those of a superseded or cleared one.
class DebouncedSearch {
public:
    DebouncedSearch(Clock &clock, QObject *owner, std::chrono::milliseconds delay);
    ~DebouncedSearch();
    DebouncedSearch(const DebouncedSearch &) = delete;
    DebouncedSearch &operator=(const DebouncedSearch &) = delete;

    // Replaces the pending search by `run`, called once after the delay.
    void schedule(std::function<void()> run);
    // Drops the pending search, if any; searches on the way are untouched.
    void cancelPending();
    // Answers of every search started so far are dropped from now on.
    void supersede() { ++m_generation; }
    // A search starts now: the generation its answers must still match.
    quint64 begin() { return ++m_generation; }
    quint64 generation() const { return m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

private:
    Clock &m_clock;
    QObject *m_owner;
    std::chrono::milliseconds m_delay;
    QPointer<ClockTimer> m_timer;
    quint64 m_generation = 0;
};
