/*
 * A three-state holder: exactly one of Loading, Data or Error lives in the variant. It is built
 * only through the static makers or the default constructor, and compared by state and payload.
 */
#pragma once

#include <QString>

#include <variant>

// A value that is computed or fetched once: still loading, there, or failed with a message
// shown to the user.
template<typename T>
class AsyncValue {
public:
    struct Loading {
        friend bool operator==(const Loading &, const Loading &) = default;
    };
    struct Data {
        T value;
        friend bool operator==(const Data &, const Data &) = default;
    };
    struct Error {
        QString message;
        friend bool operator==(const Error &, const Error &) = default;
    };

    // Default construction puts the variant on its first alternative, so a fresh value is Loading.
    AsyncValue() = default;
    static AsyncValue loading() { return AsyncValue(Loading{}); }
    static AsyncValue data(T value) { return AsyncValue(Data{std::move(value)}); }
    static AsyncValue error(QString message) { return AsyncValue(Error{std::move(message)}); }

    bool isLoading() const { return std::holds_alternative<Loading>(m_case); }
    bool hasValue() const { return std::holds_alternative<Data>(m_case); }
    bool hasError() const { return std::holds_alternative<Error>(m_case); }
    // Only meaningful when hasValue().
    const T &value() const { return std::get<Data>(m_case).value; }
    // Returns an empty text for the loading and data states instead of throwing.
    QString errorMessage() const { return hasError() ? std::get<Error>(m_case).message : QString(); }

    // Two values are equal only in the same state, with equal value or message; any two loading
    // values match.
    friend bool operator==(const AsyncValue &, const AsyncValue &) = default;

private:
    explicit AsyncValue(std::variant<Loading, Data, Error> c) : m_case(std::move(c)) {}

    std::variant<Loading, Data, Error> m_case;
};
