/*
 * Tracks drag and wheel pull distances against a trigger distance and derives the header's phase
 * and progress from the larger of the two; every setter notifies only on a real change.
 */
#include "shared/widgets/pull_to_refresh_state.h"

#include <algorithm>

void PullToRefreshState::setPullDistance(qreal distance)
{
    distance = std::max<qreal>(0, distance);
    // Adding 1 keeps qFuzzyCompare usable near zero, where comparing raw values would treat only
    // exact equality as equal.
    if (qFuzzyCompare(1 + m_pullDistance, 1 + distance))
        return;
    m_pullDistance = distance;
    Q_EMIT stateChanged();
}

void PullToRefreshState::setTriggerDistance(qreal distance)
{
    // Non-positive triggers are ignored, which keeps the division in progress() defined.
    if (distance <= 0 || qFuzzyCompare(m_triggerDistance, distance))
        return;
    m_triggerDistance = distance;
    Q_EMIT stateChanged();
}

void PullToRefreshState::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT stateChanged();
}

PullToRefreshState::Phase PullToRefreshState::phase() const
{
    if (m_refreshing)
        return Phase::Refreshing;
    if (shownDistance() >= m_triggerDistance)
        return Phase::Armed;
    return shownDistance() > 0 ? Phase::Pulling : Phase::Idle;
}

qreal PullToRefreshState::progress() const
{
    // For example, 40 of 80 pixels gives 0.5, and a pull past the trigger stays at 1.
    return std::clamp<qreal>(shownDistance() / m_triggerDistance, 0, 1);
}

bool PullToRefreshState::wheel(qreal distance, bool atTop)
{
    if (m_refreshing || !atTop || distance <= 0) {
        setWheelDistance(0);
        return false;
    }
    // With a trigger of 80, steps of 30 accumulate to 30 and 60; the third reaches 90, so the
    // distance resets and this returns true.
    if (m_wheelDistance + distance < m_triggerDistance) {
        setWheelDistance(m_wheelDistance + distance);
        return false;
    }
    setWheelDistance(0);
    return true;
}

void PullToRefreshState::setWheelDistance(qreal distance)
{
    if (qFuzzyCompare(1 + m_wheelDistance, 1 + distance))
        return;
    m_wheelDistance = distance;
    Q_EMIT stateChanged();
}
