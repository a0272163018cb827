#pragma once

#include "shared/core/work_scope.h"

#include <QObject>

#include <functional>
#include <memory>

// The end of a page's flow, run once: when the flow returns while its scope lasts (the destructor,
// at its last `co_return`) or calls `finish` early, or else when its scope ends first (with `page`
// as the context, so never once the page has gone). What a flow shows while it runs (a busy flag,
// a progress dialog) goes with it either way, and never the next flow's.
class FlowEnd {
public:
    FlowEnd(QObject *page, WorkScopePtr scope, std::function<void()> done)
        : m_scope(std::move(scope)), m_state(std::make_shared<State>(State{false, std::move(done)}))
    {
        m_scope->onEnd(page, [state = m_state] { run(*state); });
    }
    ~FlowEnd()
    {
        if (!m_scope->isEnded())
            finish();
    }
    FlowEnd(const FlowEnd &) = delete;
    FlowEnd &operator=(const FlowEnd &) = delete;

    void finish() { run(*m_state); }
    bool isFinished() const { return m_state->finished; }

private:
    struct State {
        bool finished;
        std::function<void()> done;
    };
    static void run(State &state)
    {
        if (state.finished)
            return;
        state.finished = true;
        state.done();
    }

    WorkScopePtr m_scope;
    std::shared_ptr<State> m_state;
};
