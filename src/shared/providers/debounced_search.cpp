/*
 * Keeps at most one pending timer for a search: each schedule drops the previous timer and starts
 * a new one on the owner, so only the last run scheduled within the delay fires, and only once.
 */
#include "shared/providers/debounced_search.h"

#include "shared/services/clock.h"

DebouncedSearch::DebouncedSearch(Clock &clock, QObject *owner, std::chrono::milliseconds delay)
    : m_clock(clock), m_owner(owner), m_delay(delay)
{
}

DebouncedSearch::~DebouncedSearch()
{
    cancelPending();
}

void DebouncedSearch::cancelPending()
{
    if (m_timer) {
        m_timer->stop();
        // deleteLater rather than delete, because this also runs inside the timer's own timeout
        // handler when the search fires.
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

void DebouncedSearch::schedule(std::function<void()> run)
{
    cancelPending();
    m_timer = m_clock.startTimer(m_delay, false, m_owner);
    QObject::connect(m_timer, &ClockTimer::timeout, m_owner, [this, run = std::move(run)] {
        // The timer must be released before run: run may schedule a new search, and a cancel after
        // it would drop that search.
        cancelPending();
        run();
    });
}
