/*
 * Schedules one-shot callbacks on clock timers of frameMs, keyed by increasing ids in m_pending. A
 * callback runs only while its id is still pending; both the timeout and cancel remove the entry,
 * so each callback fires at most once and a late or repeated cancel does nothing.
 */
#include "app/frame_ticker.h"

#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

ClockFrameTicker::~ClockFrameTicker()
{
    // Stopping keeps any pending callback from firing as the ticker goes away.
    for (auto &[id, timer] : m_pending)
        timer->stop();
}

int ClockFrameTicker::schedule(std::function<void()> fn)
{
    // Ids start at 1 and only grow, so 0 is never handed out.
    const int id = m_nextId++;
    ClockTimer *timer = m_clock.startTimer(std::chrono::milliseconds(frameMs), false, this);
    m_pending.emplace(id, timer);
    connect(timer, &ClockTimer::timeout, this, [this, id, fn = std::move(fn)] {
        const auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        // The entry is erased before fn runs, so fn may schedule again, and cancelling its own id
        // then finds nothing.
        it->second->deleteLater();
        m_pending.erase(it);
        fn();
    });
    return id;
}

void ClockFrameTicker::cancel(int id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_pending.erase(it);
}

const Provider<FrameTicker> frameTickerProvider{"frameTickerProvider", [](ProviderContainer &c) {
    return std::shared_ptr<FrameTicker>(std::make_shared<ClockFrameTicker>(c.read(clockProvider)));
}};
