#pragma once

#include "shared/services/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace completer_detail {
// Resumes `handle` on the next turn of the event loop: whoever completes a value never runs the
// waiting code inside its own call (a receive handler completing a waiter must not re-enter
// itself through the next command's write).
void resumeLater(std::coroutine_handle<> handle);

// One waiting coroutine, released by the value or by its time limit, whichever comes first.
struct Gate {
    std::coroutine_handle<> handle;
    bool released = false;

    void release()
    {
        if (released)
            return;
        released = true;
        if (handle)
            resumeLater(handle);
    }
};

// Holds a plain pointer on purpose: the caller keeps the gate alive, and GCC 12 may destroy a
// temporary awaiter twice, which a shared_ptr member would not survive.
struct GateAwaiter {
    Gate *gate;
    bool await_ready() const noexcept { return gate->released; }
    void await_suspend(std::coroutine_handle<> h) noexcept { gate->handle = h; }
    void await_resume() const noexcept {}
};
} // namespace completer_detail

// `co_await NextEventLoopTurn{}` (as a named local) lets the event loop run once: long work done
// in slices leaves room for input, timers and other coroutines between them.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { completer_detail::resumeLater(handle); }
    void await_resume() const noexcept {}
};

// A value that is set once and that coroutines can wait for, optionally with a limit on the
// injected clock. Held by shared_ptr so a waiter may outlive the table it was registered in.
template<typename T>
class Completer : public std::enable_shared_from_this<Completer<T>> {
public:
    static std::shared_ptr<Completer> create() { return std::shared_ptr<Completer>(new Completer); }

    bool isCompleted() const { return m_value.has_value(); }
    const std::optional<T> &value() const { return m_value; }

    // Sets the value and releases every waiter; false (and nothing changes) when already set.
    bool complete(T value)
    {
        if (m_value)
            return false;
        m_value = std::move(value);
        const auto gates = std::move(m_gates);
        m_gates.clear();
        for (const auto &gate : gates)
            gate->release();
        return true;
    }

    QCoro::Task<T> wait()
    {
        const auto self = this->shared_from_this();
        if (!m_value) {
            auto gate = std::make_shared<completer_detail::Gate>();
            m_gates.push_back(gate);
            completer_detail::GateAwaiter awaiter{gate.get()};
            co_await awaiter;
        }
        co_return std::as_const(*m_value); // a copy: every waiter gets the value, and it stays
    }

    // The value, or none when `limit` passes first.
    QCoro::Task<std::optional<T>> wait(Clock &clock, std::chrono::milliseconds limit)
    {
        const auto self = this->shared_from_this();
        if (m_value)
            co_return std::as_const(m_value);
        auto gate = std::make_shared<completer_detail::Gate>();
        m_gates.push_back(gate);
        QObject timerOwner;
        ClockTimer *timer = clock.startTimer(limit, false, &timerOwner);
        QObject::connect(timer, &ClockTimer::timeout, &timerOwner, [gate] { gate->release(); });
        completer_detail::GateAwaiter awaiter{gate.get()};
        co_await awaiter;
        std::erase(m_gates, gate);
        co_return std::as_const(m_value);
    }

private:
    Completer() = default;

    std::optional<T> m_value;
    std::vector<std::shared_ptr<completer_detail::Gate>> m_gates;
};
