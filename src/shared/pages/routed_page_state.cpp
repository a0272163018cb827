#include "shared/pages/routed_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <iterator>
#include <utility>

RoutedPageState::RoutedPageState(QObject *parent) : QObject(parent) {}

RoutedPageState::~RoutedPageState()
{
    m_scope->end();
}

void RoutedPageState::componentComplete()
{
    m_container = ProviderContainer::of(this, m_container);
    if (!m_container) {
        appLog().w(QStringLiteral("[AuthPage] no provider container"));
        return;
    }
    attach();
}

void RoutedPageState::attach(quint64 pageKey)
{
    if (m_attached || !m_container)
        return;
    m_attached = true;
    Router &router = m_container->read(routerProvider);
    m_router = &router;
    if (pageKey == 0 && !router.rootStack().isEmpty())
        pageKey = router.rootStack().last().key;
    m_pageKey = pageKey;
    m_shown = true;
    connect(&router, &Router::rootStackChanged, this,
            [this](int, const QList<RoutePage> &removed, const QList<RoutePage> &) {
                if (!m_shown)
                    return;
                for (const RoutePage &page : removed) {
                    if (page.key == m_pageKey) {
                        m_shown = false;
                        m_whenOnTop.clear();
                        m_scope->end();
                        onLeft();
                        return;
                    }
                }
                runWhenOnTop();
            });
    onAttached();
}

bool RoutedPageState::isOnTop() const
{
    return m_shown && m_router && !m_router->rootStack().isEmpty() && m_router->rootStack().last().key == m_pageKey;
}

void RoutedPageState::whenOnTop(std::function<void()> step)
{
    if (!m_shown)
        return;
    m_whenOnTop.push_back(std::move(step));
    runWhenOnTop();
}

void RoutedPageState::runWhenOnTop()
{
    if (m_whenOnTop.empty() || !isOnTop())
        return;
    // A step may open or close pages, which comes back here: each step runs once, and a step that
    // covers the page leaves the later ones waiting.
    std::vector<std::function<void()>> steps = std::exchange(m_whenOnTop, {});
    QPointer<RoutedPageState> self(this);
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (!self || !m_shown)
            return;
        if (!isOnTop()) {
            m_whenOnTop.insert(m_whenOnTop.begin(), std::make_move_iterator(step), std::make_move_iterator(steps.end()));
            return;
        }
        (*step)();
    }
}

Router *RoutedPageState::router() const
{
    return m_router;
}

void RoutedPageState::toast(const QString &text)
{
    if (m_container)
        m_container->read(toasterProvider).show(text);
}

void RoutedPageState::toastFor(const QString &text, std::chrono::milliseconds duration)
{
    if (m_container)
        m_container->read(toasterProvider).showFor(text, duration);
}

void RoutedPageState::close()
{
    if (isOnTop())
        m_router->popPage(m_pageKey);
}

void RoutedPageState::navigateWhenOnTop(std::function<void()> step)
{
    if (isOnTop()) {
        step();
        return;
    }
    whenOnTop([this, step = std::move(step)] {
        QMetaObject::invokeMethod(this, [this, step] { navigateWhenOnTop(step); }, Qt::QueuedConnection);
    });
}

void RoutedPageState::closeWhenOnTop(const QVariant &value)
{
    navigateWhenOnTop([this, value] { m_router->popPage(m_pageKey, value); });
}

void RoutedPageState::replaceWhenOnTop(const QString &name, const QVariant &extra)
{
    navigateWhenOnTop([this, name, extra] {
        [[maybe_unused]] auto replaced = m_router->pushReplacementNamed(m_pageKey, name, extra);
    });
}

void RoutedPageState::popToFirst()
{
    if (m_router)
        m_router->popToFirst();
}
