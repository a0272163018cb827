#pragma once

#include <utility>
#include <variant>

// The outcome of an operation that can fail without throwing: Ok with a value or Err with an
// error. ApiResult (network calls) and the device link's Result are both built on it.
// Two Err values are equal when their errors are equal (for ApiError: same kind).
template<typename T, typename E>
class Result {
public:
    struct OkTag {};
    struct ErrTag {};

    static Result ok(T value) { return Result(OkTag{}, std::move(value)); }
    static Result err(E error) { return Result(ErrTag{}, std::move(error)); }

    bool isOk() const { return m_value.index() == 0; }
    bool isErr() const { return m_value.index() == 1; }

    const T &value() const & { return std::get<0>(m_value); }
    T &value() & { return std::get<0>(m_value); }
    T &&value() && { return std::get<0>(std::move(m_value)); }
    const E &error() const { return std::get<1>(m_value); }

    // Calls onOk with the value or onErr with the error and returns what the called one returns.
    template<typename OnOk, typename OnErr>
    auto when(OnOk &&onOk, OnErr &&onErr) const
    {
        if (isOk())
            return std::forward<OnOk>(onOk)(value());
        return std::forward<OnErr>(onErr)(error());
    }

    // Maps the value of an Ok, keeping an Err as it is.
    template<typename F>
    auto map(F &&f) const -> Result<decltype(f(std::declval<const T &>())), E>
    {
        using U = decltype(f(std::declval<const T &>()));
        if (isOk())
            return Result<U, E>::ok(f(value()));
        return Result<U, E>::err(error());
    }

    friend bool operator==(const Result &a, const Result &b)
    {
        if (a.isOk() != b.isOk())
            return false;
        return a.isOk() ? a.value() == b.value() : a.error() == b.error();
    }

private:
    Result(OkTag, T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(ErrTag, E error) : m_value(std::in_place_index<1>, std::move(error)) {}

    std::variant<T, E> m_value;
};

// A value type for operations that give nothing back on success.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};
