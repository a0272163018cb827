#pragma once

#include "support/await_task.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// Runs posted events (queued resumptions of coroutines, simulated notifications) until chains of
// a few hops have settled. Tests call it after an action instead of waiting.
void pumpEvents(int rounds = 20);

// Advances `clock` in steps of `step`, pumping events after each, until `done` holds or `limit`
// has passed; gives done(). For flows that mix event-loop hops and clock waits.
bool advanceUntil(ManualClock &clock, const std::function<bool()> &done,
                  std::chrono::milliseconds limit = std::chrono::seconds(120),
                  std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Drives `task` on the manual clock (advanceUntil) and gives its value, or none when it has not
// finished within `limit`.
template<typename T>
std::optional<T> runOnClock(ManualClock &clock, QCoro::Task<T> &task,
                            std::chrono::milliseconds limit = std::chrono::seconds(120),
                            std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    if (!advanceUntil(clock, [&task] { return task.isReady(); }, limit, step))
        return std::nullopt;
    return awaitTask(task);
}

// The same for a task without a value: true once it has finished within `limit`.
bool runOnClock(ManualClock &clock, QCoro::Task<> &task,
                std::chrono::milliseconds limit = std::chrono::seconds(120),
                std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Like advanceUntil, for flows that also wait on sockets (the in-process stand-in service): each
// step runs the event loop for a turn of about a millisecond before the clock moves on, so
// answers from the network arrive between clock steps. Given `socketsBusy`, a step takes that
// real turn only while it holds (a request is out) and otherwise runs posted events alone.
bool settleWithEvents(ManualClock &clock, const std::function<bool()> &done,
                      std::chrono::milliseconds limit = std::chrono::seconds(120),
                      std::chrono::milliseconds step = std::chrono::milliseconds(10),
                      const std::function<bool()> &socketsBusy = {});

template<typename T>
std::optional<T> runWithEvents(ManualClock &clock, QCoro::Task<T> &task,
                               std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    if (!settleWithEvents(clock, [&task] { return task.isReady(); }, limit))
        return std::nullopt;
    return awaitTask(task);
}

bool runWithEvents(ManualClock &clock, QCoro::Task<> &task, std::chrono::milliseconds limit = std::chrono::seconds(120));
