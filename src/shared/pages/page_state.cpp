#include "shared/pages/page_state.h"

#include "shared/core/completer.h"
#include "shared/core/router.h"
#include "shared/core/token_source.h"
#include "shared/providers/global_providers.h"
#include "shared/services/toaster.h"

#include <iterator>
#include <utility>

Router *PageState::router() const
{
    return m_router;
}

PageState::PageState(QObject *parent) : QObject(parent) {}

PageState::~PageState()
{
    m_stay->end();
}

void PageState::attach(quint64 pageKey)
{
    if (m_attached || !m_container)
        return;
    const Router &router = m_container->read(routerProvider);
    if (pageKey == 0 && !router.rootStack().isEmpty())
        pageKey = router.rootStack().last().key;
    bind(pageKey);
}

void PageState::attachTab(int tab)
{
    if (m_attached || !m_container)
        return;
    m_tab = tab;
    quint64 shellKey = 0;
    for (const RoutePage &page : m_container->read(routerProvider).rootStack()) {
        if (page.isShell)
            shellKey = page.key;
    }
    bind(shellKey);
}

void PageState::bind(quint64 watchedKey)
{
    m_attached = true;
    Router &router = m_container->read(routerProvider);
    m_router = &router;
    m_pageKey = watchedKey;
    if (watchedKey == 0) {
        m_stay->end();
        return;
    }
    if (m_tab != rootPage)
        m_scope = tabScope();
    connect(&router, &Router::rootStackChanged, this,
            [this](int, const QList<RoutePage> &removed, const QList<RoutePage> &) {
                if (!isShown())
                    return;
                for (const RoutePage &page : removed) {
                    if (page.key == m_pageKey) {
                        leave();
                        return;
                    }
                }
                runWhenOnTop();
                // After the router's change, never inside it.
                if (!m_moves.empty() && !m_retryQueued) {
                    m_retryQueued = true;
                    QMetaObject::invokeMethod(this, &PageState::retryMoves, Qt::QueuedConnection);
                }
            });
    if (m_tab != rootPage) {
        connect(&router, &Router::currentTabChanged, this, &PageState::runWhenOnTop);
        connect(&router, &Router::tabStackChanged, this, &PageState::runWhenOnTop);
    }
    onAttached();
}

void PageState::leave()
{
    m_steps.clear();
    m_moves.clear();
    m_stay->end();
    onLeft();
}

WorkScopePtr PageState::session() const
{
    return m_container->read(tokenSourceProvider).session();
}

WorkScopePtr PageState::tabScope() const
{
    WorkScopePtr scope = session()->child(QStringLiteral("tab page"));
    scope->endWith(m_stay);
    return scope;
}

const WorkScopePtr &PageState::scope() const
{
    // A tab page's scope ended by a sign-out: the next session's begins with the next work asked
    // for (not at the end itself, which may be the container's own teardown).
    if (m_tab != rootPage && isShown() && m_scope->isEnded() && m_container)
        m_scope = tabScope();
    return m_scope;
}

WorkScopePtr PageState::accountWork(const QString &name) const
{
    WorkScopePtr work = scope()->child(name);
    if (m_container)
        work->endWith(session());
    else
        work->end();
    return work;
}

bool PageState::isOnTop() const
{
    if (!isShown() || !m_router || m_router->rootStack().isEmpty() || m_router->rootStack().last().key != m_pageKey)
        return false;
    if (m_tab == rootPage || m_tab == shell)
        return true;
    return m_router->currentTab() == m_tab && m_router->tabStack(m_tab).size() <= 1;
}

void PageState::whenOnTop(std::function<void()> step)
{
    whenOnTop(scope(), std::move(step));
}

void PageState::whenOnTop(const WorkScopePtr &work, std::function<void()> step)
{
    if (!work || work->isEnded() || !isShown())
        return;
    m_steps.push_back({work, std::move(step)});
    runWhenOnTop();
}

QCoro::Task<bool> PageState::onTop(WorkScopePtr work)
{
    auto shown = Completer<bool>::create();
    whenOnTop(work, [shown] { shown->complete(true); });
    co_return (co_await within(work, shown->wait())).has_value();
}

void PageState::runWhenOnTop()
{
    if (m_steps.empty() || !isOnTop())
        return;
    // A step may open or close pages, which comes back here: each step runs once, and a step that
    // covers the page leaves the later ones waiting.
    std::vector<Step> steps = std::exchange(m_steps, {});
    // A step may take the page away, or destroy its State: the stay, held here, says both.
    const WorkScopePtr stay = m_stay;
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (stay->isEnded())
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

void PageState::toast(const QString &text) const
{
    if (m_container)
        m_container->read(toasterProvider).show(text);
}

void PageState::toastFor(const QString &text, std::chrono::milliseconds duration) const
{
    if (m_container)
        m_container->read(toasterProvider).showFor(text, duration);
}

void PageState::close(const QVariant &value)
{
    // The router pops a page by its key only while it is on top: that is the one check.
    if (m_tab == rootPage && isShown() && m_router)
        m_router->popPage(m_pageKey, value);
}

void PageState::navigateWhenOnTop(std::function<void()> step)
{
    if (isOnTop()) {
        step();
        return;
    }
    whenOnTop([this, step = std::move(step)] {
        QMetaObject::invokeMethod(this, [this, step] { navigateWhenOnTop(step); }, Qt::QueuedConnection);
    });
}

void PageState::moveWhenOnTop(std::function<bool()> move)
{
    if (m_tab != rootPage || !isShown() || !m_router)
        return;
    // The page's own move is its standing's, not its work's: a page whose work ended (a sign-out
    // on a page of the account's things) still closes once it is on top.
    if (!move())
        m_moves.emplace_back(m_stay, std::move(move));
}

void PageState::retryMoves()
{
    m_retryQueued = false;
    auto moves = std::exchange(m_moves, {});
    // A step may take the page away, or destroy its State: the stay, held here, says both.
    const WorkScopePtr stay = m_stay;
    for (auto &[work, move] : moves) {
        const WorkScopePtr owner = work.lock();
        if (stay->isEnded())
            return;
        if (!owner || owner->isEnded())
            continue;
        if (!move())
            m_moves.emplace_back(owner, std::move(move));
    }
}

void PageState::closeWhenOnTop(const QVariant &value)
{
    moveWhenOnTop([this, value] { return m_router->popPage(m_pageKey, value); });
}

void PageState::replaceWhenOnTop(const QString &name, const QVariant &extra)
{
    moveWhenOnTop([this, name, extra] {
        std::optional<QCoro::Task<QVariant>> replaced = m_router->replacePage(m_pageKey, name, extra);
        return replaced.has_value();
    });
}

void PageState::popToFirst()
{
    if (m_router)
        m_router->popToFirst();
}
