#include "shared/pages/leave_question.h"

#include "shared/core/router.h"
#include "shared/pages/routed_page_state.h"
#include "shared/services/window_closer.h"

LeaveQuestion::LeaveQuestion(RoutedPageState &page, Rules rules) : m_page(&page), m_rules(std::move(rules)) {}

bool LeaveQuestion::interceptWindowClose()
{
    if (m_letGo)
        return false;
    if (m_flow) {
        // One question at a time: the close waits for its answer.
        m_flow->windowWaits = true;
        return true;
    }
    if (m_rules.refuseOrCancelWork && m_rules.refuseOrCancelWork())
        return true;
    if (!m_rules.hasSomethingToLose())
        return false;
    // Asked over the page it is about, wherever it sits: the pages above it would go with the
    // window anyway.
    if (Router *router = m_page ? m_page->router() : nullptr)
        router->popAbove(m_page->pageKey());
    [[maybe_unused]] auto asking = ask(true);
    return true;
}

QCoro::Task<> LeaveQuestion::requestLeave()
{
    if (m_flow) {
        const std::shared_ptr<Completer<bool>> done = m_flow->done;
        co_await done->wait();
        co_return;
    }
    if (m_rules.refuseOrCancelWork && m_rules.refuseOrCancelWork())
        co_return;
    co_await ask(false);
}

QCoro::Task<> LeaveQuestion::ask(bool windowWaits)
{
    auto flow = std::make_shared<Flow>();
    flow->windowWaits = windowWaits;
    m_flow = flow;
    // The page (and this, its member) may go while the question is open or the answer's work runs.
    const QPointer<RoutedPageState> page = m_page;
    const std::function<bool()> hasSomethingToLose = m_rules.hasSomethingToLose;
    if (page && page->container())
        m_closer = page->container()->handle(windowCloserProvider);
    const std::shared_ptr<WindowCloser> closer = m_closer;
    const bool letGo = co_await m_rules.ask();
    const bool nothingLeft = letGo || !page || !hasSomethingToLose();
    if (page) {
        if (m_flow == flow)
            m_flow.reset();
        m_letGo = m_letGo || letGo;
    }
    flow->done->complete(letGo);
    if (nothingLeft && std::exchange(flow->windowWaits, false) && closer)
        closer->closeWindow();
}

void LeaveQuestion::workEnded()
{
    if (!m_flow || !m_flow->windowWaits || m_rules.hasSomethingToLose())
        return;
    m_flow->windowWaits = false;
    // The question stays until answered or its page goes; the window goes now.
    m_letGo = true;
    if (m_closer)
        m_closer->closeWindow();
}
