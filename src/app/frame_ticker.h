#pragma once

#include "shared/core/provider_container.h"

#include <QObject>

#include <functional>
#include <map>

class Clock;
class ClockTimer;

// Calls a function at the next frame. The preview's position updater runs on it, so tests move
// frames with the manual clock.
class FrameTicker {
public:
    virtual ~FrameTicker() = default;
    // The id of the scheduled call (never 0).
    virtual int schedule(std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;
};

// Frames at 60 per second on the injected clock.
class ClockFrameTicker final : public QObject, public FrameTicker {
public:
    static constexpr int frameMs = 16;

    explicit ClockFrameTicker(Clock &clock, QObject *parent = nullptr) : QObject(parent), m_clock(clock) {}
    ~ClockFrameTicker() override;

    int schedule(std::function<void()> fn) override;
    void cancel(int id) override;

private:
    Clock &m_clock;
    std::map<int, ClockTimer *> m_pending;
    int m_nextId = 1;
};

extern const Provider<FrameTicker> frameTickerProvider;
