#pragma once

#include "shared/core/route_observer.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PopupManager;
class Router;

// Turns the appearance of the home and profile tabs and the editor's arrival and departure
// into popup checks. Reacts to pushes and pops only; it must come first among the router's
// observers.
class PopupRouteObserver final : public RouteObserver {
public:
    explicit PopupRouteObserver(std::shared_ptr<PopupManager> manager);

    // The router whose navigators the checks belong to (it is built after its observers).
    void setRouter(Router *router);

    void didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override;
    void didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override;
    void didReplace(const ObservedRoute &, const ObservedRoute &) override {}
    void didRemove(const ObservedRoute &, const std::optional<ObservedRoute> &) override {}

    // home → "home", dubbing → "dubbing", profile → "profile"; empty for other routes.
    static QString popupPage(const std::optional<QString> &routeName);

private:
    void checkLater(int navigator, const QString &page, const QString &event);

    std::shared_ptr<PopupManager> m_manager;
    QPointer<Router> m_router;
};
