#pragma once

#include "shared/core/completer.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// An answer of the service or the system that a holder keeps for the run, asked for by the first
// reader that needs it. Readers that come while it is being asked join that asking. Only an answer
// is kept: an asking that ends without one (a failure, a refusal, a cancel) leaves nothing behind,
// so the next reader asks again, once for all who wait with it.
template<typename T>
class KeptAnswer {
public:
    // Gives the answer, or none when there is none this time.
    using Ask = std::function<QCoro::Task<std::optional<T>>()>;

    const std::optional<T> &value() const { return m_shared->value; }
    bool isAsking() const { return m_shared->asking != nullptr; }

    // The kept answer, else the asking on its way, else a new asking by `ask`.
    QCoro::Task<std::optional<T>> get(Ask ask)
    {
        if (m_shared->value)
            co_return std::as_const(m_shared->value);
        std::shared_ptr<Completer<std::optional<T>>> joined = m_shared->asking;
        if (!joined) {
            joined = Completer<std::optional<T>>::create();
            m_shared->asking = joined;
            [[maybe_unused]] QCoro::Task<> asking = run(m_shared, joined, std::move(ask));
        }
        co_return co_await joined->wait();
    }

    // An answer learned another way (a reload): kept, and given to those who wait for an asking.
    void keep(T value)
    {
        m_shared->value = std::move(value);
        if (const auto asking = std::exchange(m_shared->asking, nullptr))
            asking->complete(m_shared->value);
    }

    // The truth it stood for changed (a sign-out): nothing is kept, those who wait get none and
    // the asking on its way is dropped when it answers.
    void forget()
    {
        m_shared->value.reset();
        if (const auto asking = std::exchange(m_shared->asking, nullptr))
            asking->complete(std::nullopt);
    }

private:
    struct Shared {
        std::optional<T> value;
        std::shared_ptr<Completer<std::optional<T>>> asking;
    };

    // Holds the shared part, not the holder: the holder may go while the asking is out.
    static QCoro::Task<> run(std::shared_ptr<Shared> shared, std::shared_ptr<Completer<std::optional<T>>> asking,
                             Ask ask)
    {
        QCoro::Task<std::optional<T>> answering = ask();
        std::optional<T> answer = co_await std::move(answering);
        if (shared->asking == asking) {
            shared->asking.reset();
            if (answer)
                shared->value = answer;
        }
        asking->complete(std::move(answer));
    }

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
