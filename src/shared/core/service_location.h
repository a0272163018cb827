#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class Router;

// Opens a location the service handed out (a banner's or a popup's "jump_page@") with
// `Router::pushFromService` and completes when its page has closed. A choice the page gives back
// opens the route its definition names (`RouteDefinition::answerOpens`): a template page's
// template opens the editor, whichever service link opened the page.
QCoro::Task<> openServiceLocation(Router &router, QString location);
