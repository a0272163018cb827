/*
 * Turns the router's stack events into PageControl updates and writes one debug line for each
 * event. A push starts a page, a pop ends the top page and resumes the page below it, a replace
 * ends the old page and starts the new one, and a remove only ends a page. PageControl keeps a
 * list of started names, with nameless pages listed as none, and a current name that is cleared
 * when its page ends or when another page starts.
 */
#include "shared/core/route_observer.h"

#include "utils/logger.h"

QString routeNameText(const std::optional<QString> &name)
{
    return name ? *name : QStringLiteral("null");
}

QString routeNameText(const std::optional<ObservedRoute> &route)
{
    return route ? routeNameText(route->name) : QStringLiteral("null");
}

void PageControl::onPageStart(const std::optional<QString> &name)
{
    // The name is listed before the current page is ended. A nameless push therefore clears the
    // current name without setting a new one.
    m_pageList.append(name);
    if (m_currentPageName)
        endPage();
    if (name)
        m_currentPageName = name;
}

void PageControl::onPageEnd(const std::optional<QString> &name)
{
    // Only the last entry equal to the name is removed, so a page pushed twice leaves one entry. A
    // none name removes a nameless entry.
    const qsizetype index = m_pageList.lastIndexOf(name);
    if (index >= 0)
        m_pageList.removeAt(index);
    if (m_currentPageName && name && *m_currentPageName == *name)
        endPage();
}

void PageControl::onPageResume(const std::optional<QString> &name)
{
    // A nameless page below leaves the current name unchanged. After a pop of the current page,
    // that name stays none.
    if (name)
        m_currentPageName = name;
}

void RouteNavigatorObserver::didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &previous)
{
    appLog().d(QStringLiteral("NavObserverDidPush-From:") + routeNameText(previous) + QStringLiteral("  To:")
               + routeNameText(route.name));
    m_pageControl.onPageStart(route.name);
}

void RouteNavigatorObserver::didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous)
{
    appLog().d(QStringLiteral("NavObserverDidPop-From:") + routeNameText(route.name) + QStringLiteral("  To:")
               + routeNameText(previous));
    m_pageControl.onPageEnd(route.name);
    // When the popped page had nothing below it, none is passed and the current name is left as it
    // is.
    m_pageControl.onPageResume(previous ? previous->name : std::nullopt);
}

void RouteNavigatorObserver::didReplace(const ObservedRoute &newRoute, const ObservedRoute &oldRoute)
{
    appLog().d(QStringLiteral("NavObserverDidReplace-From:") + routeNameText(oldRoute.name)
               + QStringLiteral("  To:") + routeNameText(newRoute.name));
    m_pageControl.onPageEnd(oldRoute.name);
    m_pageControl.onPageStart(newRoute.name);
}

void RouteNavigatorObserver::didRemove(const ObservedRoute &route, const std::optional<ObservedRoute> &)
{
    appLog().d(QStringLiteral("NavObserverDidRemove-Route:") + routeNameText(route.name));
    m_pageControl.onPageEnd(route.name);
}
