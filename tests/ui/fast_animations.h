#pragma once

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QTimerEvent>

// Runs Qt Quick's animations (page slides, dialog fades, a drawer's opening) `speed` times as fast
// as the wall clock, for the window checks that look at places at rest, not on their way there,
// and would otherwise wait for two slides a row. `install()` while the window lives.
class FastAnimations final : public QAnimationDriver {
public:
    explicit FastAnimations(int speed) : m_speed(speed) {}
    qint64 elapsed() const override { return QAnimationDriver::elapsed() * m_speed; }

protected:
    void start() override
    {
        QAnimationDriver::start();
        m_ticks.start(16, this);
    }
    void stop() override
    {
        m_ticks.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == m_ticks.timerId())
            advance();
    }

private:
    int m_speed;
    QBasicTimer m_ticks;
};
