#include "shared/pages/tab_page_scope.h"

#include "features/auth/providers/auth_notifier.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"

#include <utility>

TabPageScope::TabPageScope(QObject *parent) : QObject(parent) {}

TabPageScope::~TabPageScope()
{
    m_scope->end();
}

void TabPageScope::attach(ProviderContainer &container, int tab)
{
    if (m_router)
        return;
    m_container = &container;
    m_tab = tab;
    Router &router = container.read(routerProvider);
    m_router = &router;
    for (const RoutePage &page : router.rootStack()) {
        if (page.isShell)
            m_shellKey = page.key;
    }
    m_shown = m_shellKey != 0;
    // The shell's leaving ends the scope; any change may put the page on top again.
    connect(&router, &Router::rootStackChanged, this,
            [this](int, const QList<RoutePage> &removed, const QList<RoutePage> &) {
                if (!m_shown)
                    return;
                for (const RoutePage &page : removed) {
                    if (page.key == m_shellKey) {
                        m_shown = false;
                        m_steps.clear();
                        m_scope->end();
                        return;
                    }
                }
                runWhenOnTop();
            });
    connect(&router, &Router::currentTabChanged, this, &TabPageScope::runWhenOnTop);
    connect(&router, &Router::tabStackChanged, this, &TabPageScope::runWhenOnTop);
    if (!m_shown) {
        m_scope->end();
        return;
    }
    begin();
}

void TabPageScope::begin()
{
    std::exchange(m_scope, m_container->read(authProvider).session()->child(QStringLiteral("tab page")))->end();
}

const WorkScopePtr &TabPageScope::scope()
{
    // Ended by a sign-out: the next session's scope begins with the next work asked for (not at
    // the end itself, which may be the container's own teardown).
    if (m_scope->isEnded() && m_shown && m_container)
        begin();
    return m_scope;
}

bool TabPageScope::isOnTop() const
{
    if (!m_shown || !m_router || m_router->rootStack().isEmpty() || m_router->rootStack().last().key != m_shellKey)
        return false;
    if (m_tab == shell)
        return true;
    return m_router->currentTab() == m_tab && m_router->tabStack(m_tab).size() <= 1;
}

void TabPageScope::whenOnTop(const WorkScopePtr &work, std::function<void()> step)
{
    if (!work || work->isEnded() || !m_shown)
        return;
    m_steps.push_back({work, std::move(step)});
    runWhenOnTop();
}

QCoro::Task<bool> TabPageScope::onTop(WorkScopePtr work)
{
    auto shown = Completer<bool>::create();
    whenOnTop(work, [shown] { shown->complete(true); });
    co_return (co_await within(work, shown->wait())).has_value();
}

void TabPageScope::runWhenOnTop()
{
    if (m_steps.empty() || !isOnTop())
        return;
    // A step may open a page over this one: the later ones wait for the next time it is on top.
    std::vector<Step> steps = std::exchange(m_steps, {});
    QPointer<TabPageScope> self(this);
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (!self || !m_shown)
            return;
        const WorkScopePtr work = step->work.lock();
        if (!work || work->isEnded())
            continue;
        if (!isOnTop()) {
            m_steps.insert(m_steps.begin(), std::make_move_iterator(step), std::make_move_iterator(steps.end()));
            return;
        }
        step->step();
    }
}
