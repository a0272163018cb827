/*
 * Turns pushes and pops of three named pages into popup checks on the manager. Each check is
 * deferred to the event loop. When it fires, it builds a fresh PopupContext for the navigator from
 * the router's current stacks, so a navigator that vanished in between yields an unmounted context
 * that the manager skips.
 */
#include "shared/popup/popup_route_observer.h"

#include "shared/core/router.h"
#include "shared/popup/popup_manager.h"

#include <QTimer>

PopupRouteObserver::PopupRouteObserver(std::shared_ptr<PopupManager> manager) : m_manager(std::move(manager)) {}

void PopupRouteObserver::setRouter(Router *router)
{
    m_router = router;
}

QString PopupRouteObserver::popupPage(const std::optional<QString> &routeName)
{
    if (!routeName)
        return {};
    // Only these three route names lead to a check; every other name, and an unnamed route, gives
    // an empty page.
    if (*routeName == QLatin1String("home") || *routeName == QLatin1String("dubbing")
        || *routeName == QLatin1String("profile"))
        return *routeName;
    return {};
}

void PopupRouteObserver::didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &)
{
    const QString page = popupPage(route.name);
    if (!page.isEmpty())
        checkLater(route.navigator, page, QStringLiteral("enter"));
}

void PopupRouteObserver::didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous)
{
    const QString page = popupPage(route.name);
    // Without a page below there is no navigator to show over.
    if (!page.isEmpty() && previous)
        checkLater(previous->navigator, page, QStringLiteral("exit"));
}

void PopupRouteObserver::checkLater(int navigator, const QString &page, const QString &event)
{
    // Weak copies, so the deferred call neither keeps the manager alive nor touches a destroyed
    // router.
    std::weak_ptr<PopupManager> manager = m_manager;
    QPointer<Router> router = m_router;
    // After the next frame: the page is built first, and the shell has run its first-frame steps.
    QTimer::singleShot(0, m_manager.get(), [manager, router, navigator, page, event] {
        std::shared_ptr<PopupManager> alive = manager.lock();
        if (!alive || !router)
            return;
        alive->check(PopupContext::of(router.data(), navigator), page, event);
    });
}
