/*
 * Drives a ManualClock and the Qt event loop together so coroutine flows in tests finish without
 * real waiting. advanceUntil moves the clock step by step and drains posted events after each
 * step. settleWithEvents also gives each step a short real event-loop turn so replies from sockets
 * can arrive. The value-less runOnClock and runWithEvents wait for a task with one of these and
 * then await it once it is ready.
 */
#include "support/clock_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace std::chrono_literals;

void pumpEvents(int rounds)
{
    // sendPostedEvents runs only the events already queued, so each round also runs the events
    // that the handlers of the round before posted.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::sendPostedEvents();
}

bool advanceUntil(ManualClock &clock, const std::function<bool()> &done, std::chrono::milliseconds limit,
                  std::chrono::milliseconds step)
{
    // Pumping before the first step lets already-queued work satisfy `done` without moving the
    // clock.
    pumpEvents(200);
    // `passed` counts clock time only; the defaults of 120 s in 10 ms steps allow at most 12000
    // steps.
    for (auto passed = 0ms; !done() && passed < limit; passed += step) {
        clock.advance(step);
        pumpEvents(200);
    }
    return done();
}

bool runOnClock(ManualClock &clock, QCoro::Task<> &task, std::chrono::milliseconds limit,
                std::chrono::milliseconds step)
{
    if (!advanceUntil(clock, [&task] { return task.isReady(); }, limit, step))
        return false;
    // Awaiting the finished task hands on anything it threw.
    bool finished = false;
    // The task is already ready, so the co_await resumes at once and `finished` is set before the
    // return; it stays false if the await does not complete normally.
    auto runner = [](QCoro::Task<> &t, bool &finished) -> QCoro::Task<> {
        co_await t;
        finished = true;
    };
    auto running = runner(task, finished);
    return finished;
}

bool settleWithEvents(ManualClock &clock, const std::function<bool()> &done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step, const std::function<bool()> &socketsBusy)
{
    auto turn = [&socketsBusy] {
        pumpEvents(200);
        // With no `socketsBusy`, every step takes the real turn.
        if (socketsBusy && !socketsBusy())
            return;
        QEventLoop loop;
        // The 1 ms single-shot ends the nested loop, so socket notifications get one real turn per
        // step.
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        pumpEvents(200);
    };
    turn();
    for (auto passed = 0ms; !done() && passed < limit; passed += step) {
        clock.advance(step);
        turn();
    }
    return done();
}

bool runWithEvents(ManualClock &clock, QCoro::Task<> &task, std::chrono::milliseconds limit)
{
    if (!settleWithEvents(clock, [&task] { return task.isReady(); }, limit))
        return false;
    bool finished = false;
    auto runner = [](QCoro::Task<> &t, bool &finished) -> QCoro::Task<> {
        co_await t;
        finished = true;
    };
    auto running = runner(task, finished);
    return finished;
}
