#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <optional>

// Runs the event loop until `task` completes and gives its value. Unlike QCoro::waitFor it does
// not need a default-constructible value (ApiResult has no empty state).
template<typename T>
T awaitTask(QCoro::Task<T> &task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> &t, std::optional<T> &out, QEventLoop &loop) -> QCoro::Task<> {
        out.emplace(co_await t);
        loop.quit();
    };
    auto running = runner(task, out, loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

template<typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    QCoro::Task<T> local = std::move(task);
    return awaitTask(local);
}

// The same for a task without a value.
inline void awaitTask(QCoro::Task<> &task)
{
    bool done = false;
    QEventLoop loop;
    auto runner = [](QCoro::Task<> &t, bool &done, QEventLoop &loop) -> QCoro::Task<> {
        co_await t;
        done = true;
        loop.quit();
    };
    auto running = runner(task, done, loop);
    if (!done)
        loop.exec();
}

inline void awaitTask(QCoro::Task<> &&task)
{
    QCoro::Task<> local = std::move(task);
    awaitTask(local);
}

// The wall-clock bound of a wait for a state: it only ends a test that would otherwise hang. A busy
// machine (a load of 80, the sanitizers) stretches a page's slide or a cold editor's opening to
// seconds, so no wait for a state may fail within a time such a run can take.
inline constexpr int kStateWaitMs = 60000;

// Runs the event loop until `done` holds and says whether it does. The wall-clock limit only ends
// a test that would otherwise hang; nothing waits on it to pass.
inline bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline{std::chrono::milliseconds(kStateWaitMs)};
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}
