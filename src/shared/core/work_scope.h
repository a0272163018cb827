#pragma once

#include "shared/core/cancel_token.h"
#include "shared/core/completer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What work belongs to: a page while it is on the router's stack, the signed-in session until
// its sign-out, one connect of a loudspeaker link until its disconnect, one preparation of the
// editor's preview until the next one. Work started within a scope takes its cancel token
// (requests, streams, uploads, downloads) or is stopped by `onEnd` (timers, players, polls);
// a coroutine waits through `within(scope, task)`, which resumes it with nothing as soon as the
// scope ends, whatever the task still does, so nothing of the work reaches a caller, a page or
// a store afterwards. An end is never a failure: work that ends with its owner says nothing.
//
// A scope is held by `shared_ptr`: the owner keeps one and ends it (its destructor ends it too);
// coroutines keep theirs to ask `isEnded()` safely after the owner has gone.
class WorkScope : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<WorkScope> create(QString name);
    // A scope that ends with this one, or before it by its own `end()`.
    std::shared_ptr<WorkScope> child(QString name);
    // Ends this scope when `other` ends too (at once when it has ended): work of two owners (a
    // page's press that is also the account's) ends with the first of them.
    void endWith(const std::shared_ptr<WorkScope> &other);
    ~WorkScope() override;

    const QString &name() const { return m_name; }
    bool isEnded() const { return m_ended; }
    // Cancels the token, ends the children, runs the `onEnd` steps and emits `ended`. Once only.
    void end();
    // Cancelled when the scope ends; give it to requests and transfers started within it.
    const CancelToken &token() const { return m_token; }
    // Runs `step` on the event loop's turn after the scope ends (at once when it has ended), unless
    // `context` is gone first. Never inside the code that ended it: a page's destructor ends its
    // scope, and a player stopped there must not call back into the half-destroyed page.
    void onEnd(QObject *context, std::function<void()> step);
    // A receiver for the scope's signal reactions: deleted as the scope ends, so a connection made
    // with it as the context ends with the scope as an await does. Asked of an ended scope, it goes
    // on the event loop's next turn (ask it while the scope lasts).
    QObject *context();

Q_SIGNALS:
    void ended();

private:
    explicit WorkScope(QString name);

    QString m_name;
    bool m_ended = false;
    CancelToken m_token;
    QObject *m_context = nullptr;
};

using WorkScopePtr = std::shared_ptr<WorkScope>;

namespace work_scope_detail {
template<typename T>
QCoro::Task<> feed(QCoro::Task<T> task, std::shared_ptr<Completer<std::optional<T>>> done)
{
    std::optional<T> value(co_await std::move(task));
    done->complete(std::move(value));
}

inline QCoro::Task<> feedVoid(QCoro::Task<> task, std::shared_ptr<Completer<bool>> done)
{
    co_await std::move(task);
    done->complete(true);
}
} // namespace work_scope_detail

// Waits for `task` within `scope`: its value, or none once the scope has ended (at once, not
// when the task comes back). The task itself is cancelled only through the scope's token or
// `onEnd`; what it still returns is dropped.
template<typename T>
QCoro::Task<std::optional<T>> within(WorkScopePtr scope, QCoro::Task<T> task)
{
    if (!scope || scope->isEnded())
        co_return std::nullopt;
    auto done = Completer<std::optional<T>>::create();
    QObject watch;
    QObject::connect(scope.get(), &WorkScope::ended, &watch, [done] { done->complete(std::nullopt); });
    QCoro::Task<> feeding = work_scope_detail::feed(std::move(task), done);
    std::optional<T> value = co_await done->wait();
    if (scope->isEnded())
        co_return std::nullopt;
    co_return value;
}

// The same for a task without a value: true when it ran to its end within the scope.
inline QCoro::Task<bool> within(WorkScopePtr scope, QCoro::Task<> task)
{
    if (!scope || scope->isEnded())
        co_return false;
    auto done = Completer<bool>::create();
    QObject watch;
    QObject::connect(scope.get(), &WorkScope::ended, &watch, [done] { done->complete(false); });
    QCoro::Task<> feeding = work_scope_detail::feedVoid(std::move(task), done);
    const bool ran = co_await done->wait();
    co_return ran && !scope->isEnded();
}
