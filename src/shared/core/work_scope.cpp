/*
 * Creates scopes only through the private constructor behind shared_ptr, links children and
 * partner scopes to the `ended` signal, and ends each scope once: it frees the context object,
 * cancels the token, then emits.
 */
#include "shared/core/work_scope.h"

#include <utility>

WorkScope::WorkScope(QString name) : m_name(std::move(name)) {}

std::shared_ptr<WorkScope> WorkScope::create(QString name)
{
    return std::shared_ptr<WorkScope>(new WorkScope(std::move(name)));
}

std::shared_ptr<WorkScope> WorkScope::child(QString name)
{
    auto scope = create(std::move(name));
    // A child of an ended scope is born ended, because `ended` will never be emitted again to
    // reach it.
    if (m_ended) {
        scope->end();
        return scope;
    }
    // The parent holds its child weakly: a child that nobody holds any more is gone already.
    std::weak_ptr<WorkScope> weak = scope;
    connect(this, &WorkScope::ended, scope.get(), [weak] {
        if (const auto alive = weak.lock())
            alive->end();
    });
    return scope;
}

void WorkScope::endWith(const std::shared_ptr<WorkScope> &other)
{
    if (!other || other->isEnded()) {
        end();
        return;
    }
    connect(other.get(), &WorkScope::ended, this, &WorkScope::end);
}

WorkScope::~WorkScope()
{
    end();
}

void WorkScope::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The context goes first, so connections made with it are cut before any reaction to `ended`
    // runs.
    delete std::exchange(m_context, nullptr);
    m_token.cancel(QStringLiteral("scope ended: %1").arg(m_name));
    Q_EMIT ended();
}

QObject *WorkScope::context()
{
    if (m_ended) {
        // This throwaway receiver deletes itself on the next loop turn, so connections made with
        // it die soon.
        auto *gone = new QObject(this);
        gone->deleteLater();
        return gone;
    }
    if (!m_context)
        m_context = new QObject(this);
    return m_context;
}

void WorkScope::onEnd(QObject *context, std::function<void()> step)
{
    if (m_ended) {
        step();
        return;
    }
    connect(this, &WorkScope::ended, context, std::move(step), Qt::QueuedConnection);
}
