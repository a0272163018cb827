#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What an observer learns of a page on one of the router's stacks.
struct ObservedRoute {
    // The route's name; none for pages without one (the shell's own page, the error page of
    // an unknown location).
    std::optional<QString> name;
    QString location;
    quint64 key = 0;
    // -1 for the root stack, 0-3 for the stacks of the shell's tabs.
    int navigator = -1;
};

// Sees every push and pop of the root stack and of each tab stack. `previous` is the page
// below on the same stack; none when there is no such page.
class RouteObserver {
public:
    virtual ~RouteObserver() = default;
    virtual void didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) = 0;
    virtual void didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) = 0;
    virtual void didReplace(const ObservedRoute &newRoute, const ObservedRoute &oldRoute) = 0;
    virtual void didRemove(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) = 0;
};

// Which pages have been seen, for page analytics. Nothing reads it yet; it lives as long as
// the router that owns it.
class PageControl {
public:
    void onPageStart(const std::optional<QString> &name);
    void onPageEnd(const std::optional<QString> &name);
    void onPageResume(const std::optional<QString> &name);

    const QList<std::optional<QString>> &pageList() const { return m_pageList; }
    const std::optional<QString> &currentPageName() const { return m_currentPageName; }

private:
    void endPage() { m_currentPageName.reset(); }

    QList<std::optional<QString>> m_pageList;
    std::optional<QString> m_currentPageName;
};

// Feeds PageControl from the navigation events and writes one debug line per event.
class RouteNavigatorObserver final : public RouteObserver {
public:
    explicit RouteNavigatorObserver(PageControl &pageControl) : m_pageControl(pageControl) {}

    void didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override;
    void didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override;
    void didReplace(const ObservedRoute &newRoute, const ObservedRoute &oldRoute) override;
    void didRemove(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override;

private:
    PageControl &m_pageControl;
};

// A route name as the debug lines print it: the name, or "null" for none.
QString routeNameText(const std::optional<QString> &name);
QString routeNameText(const std::optional<ObservedRoute> &route);
