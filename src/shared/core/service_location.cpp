#include "shared/core/service_location.h"

#include "shared/core/route_table.h"
#include "shared/core/router.h"

#include <QPointer>

QCoro::Task<> openServiceLocation(Router &router, QString location)
{
    QPointer<Router> alive(&router);
    const std::optional<RouteMatch> match = matchLocation(router.routes(), location);
    const QString answerOpens = match && match->route->openFromService ? match->route->answerOpens : QString();
    QCoro::Task<QVariant> opening = router.pushFromService(location);
    const QVariant answer = co_await opening;
    // Each such page gives back only its own kind of choice, or nothing when left without one.
    if (!alive || answerOpens.isEmpty() || !answer.isValid())
        co_return;
    alive->pushNamed(answerOpens, answer);
}
