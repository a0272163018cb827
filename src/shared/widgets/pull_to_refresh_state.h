#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

// The header of a pull-to-refresh: how far the user pulled and whether letting go now asks
// for a refresh. A pull is a drag past the list's top or, on the desktop, a wheel turned
// towards the top while the list is already there.
class PullToRefreshState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal pullDistance READ pullDistance WRITE setPullDistance NOTIFY stateChanged)
    Q_PROPERTY(qreal triggerDistance READ triggerDistance WRITE setTriggerDistance NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing WRITE setRefreshing NOTIFY stateChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY stateChanged)
public:
    enum class Phase { Idle, Pulling, Armed, Refreshing };
    Q_ENUM(Phase)

    explicit PullToRefreshState(QObject *parent = nullptr) : QObject(parent) {}

    qreal pullDistance() const { return m_pullDistance; }
    void setPullDistance(qreal distance);
    qreal triggerDistance() const { return m_triggerDistance; }
    void setTriggerDistance(qreal distance);
    bool refreshing() const { return m_refreshing; }
    void setRefreshing(bool refreshing);

    // A running refresh wins; a pull that reached the trigger is armed.
    Phase phase() const;
    // How far towards the trigger the pull is, 0 to 1.
    qreal progress() const;

    // The user let go: true when that asks for a refresh.
    Q_INVOKABLE bool release() const { return phase() == Phase::Armed; }

    // A wheel step of `distance` pixels towards the top (negative: away from it). Steps count only
    // while the list is at its top and no refresh runs; any other step starts the pull over. True
    // when the steps reach the trigger: the pull is then spent and asks for a refresh.
    Q_INVOKABLE bool wheel(qreal distance, bool atTop);
    // The wheel came to rest short of the trigger: the header goes back.
    Q_INVOKABLE void endWheel() { setWheelDistance(0); }
    qreal wheelDistance() const { return m_wheelDistance; }

Q_SIGNALS:
    void stateChanged();

private:
    void setWheelDistance(qreal distance);
    // The header follows whichever pull is longer.
    qreal shownDistance() const { return std::max(m_pullDistance, m_wheelDistance); }

    qreal m_pullDistance = 0;
    qreal m_wheelDistance = 0;
    qreal m_triggerDistance = 80;
    bool m_refreshing = false;
};
