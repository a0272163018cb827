#pragma once

#include <QObject>

#include <functional>
#include <utility>

// The signal half of DerivedValue (a template cannot carry Q_OBJECT).
class DerivedValueSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The value became unequal to the one before.
    void changed();
};

// A value computed from other state holders: recomputed whenever one of the followed signals
// fires, and `changed` only when the result differs from the previous value.
template<typename T>
class DerivedValue : public DerivedValueSignals {
public:
    explicit DerivedValue(std::function<T()> compute) : m_compute(std::move(compute)), m_value(m_compute()) {}

    const T &value() const { return m_value; }

    template<typename Sender, typename Signal>
    void follow(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, [this] { recompute(); });
    }

    void recompute()
    {
        T next = m_compute();
        if (next == m_value)
            return;
        m_value = std::move(next);
        Q_EMIT changed();
    }

private:
    std::function<T()> m_compute;
    T m_value;
};
