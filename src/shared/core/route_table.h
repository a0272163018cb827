#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

enum class RouteTransition { slideRight, slideBottom, fade, none };

// The name QML knows a transition by ("slideRight", "slideBottom", "fade", "none").
QString transitionName(RouteTransition transition);

// What a route is given: path parameters, query parameters and the caller's extra value.
struct RouteInput {
    QMap<QString, QString> pathParameters;
    QMap<QString, QString> query;
    QVariant extra;
};

// Turns a route's input into the page's `args`; none when a required argument is missing or
// of the wrong kind (the router then shows the error page instead of the page).
using RouteArgsParser = std::function<std::optional<QVariantMap>(const RouteInput &)>;

struct RouteDefinition {
    QString path;     // "/markdown/:name"
    QString name;     // "markdown"
    QString pageName; // class name of the page, shown by the placeholder while the page is missing
    QString pageFile; // QML file relative to the module ("shared/pages/HelpPage.qml"); empty: placeholder
    int tab = -1;     // -1: pushed on the root stack; 0-3: the page of that tab of the shell
    RouteTransition transition = RouteTransition::slideRight;
    bool acceptsBack = true; // false: a back request is refused while this page is on top
    RouteArgsParser parseArgs; // empty: the route takes no arguments
    // A location the service hands out (a banner's or a popup's "jump_page@") may open this
    // route. Only pages that need nothing but their location, and none that signs in, picks or
    // diagnoses.
    bool openFromService = false;
    // The route a choice this page gives back opens when a service link opened the page (a
    // template page's template opens the editor); empty: nothing.
    QString answerOpens = {};
    // One page of this route on the root stack at a time: a new one takes the place of the one
    // there, and of every page above it, once that page let go (its leave question).
    bool onlyOneOnStack = false;
};

// The application's routes in matching order.
std::vector<RouteDefinition> buildRouteTable();

// The address of the product's web site, opened by the web page when it is given none.
QString defaultWebPage();

struct RouteMatch {
    const RouteDefinition *route = nullptr;
    RouteInput input; // extra left empty
};

// A location split into its path (trailing slash removed) and its decoded query parameters
// ("+" reads as a space, the last value of a repeated key wins, a key without "=" has the
// empty value).
struct ParsedLocation {
    QString path;
    QMap<QString, QString> query;
};
ParsedLocation parseLocation(const QString &location);

std::optional<RouteMatch> matchLocation(const std::vector<RouteDefinition> &routes, const QString &location);

// The location of a route with its path parameters filled in and the query appended; none
// when a path parameter is missing.
std::optional<QString> buildLocation(const RouteDefinition &route, const QMap<QString, QString> &pathParameters,
                                     const QMap<QString, QString> &query);

// True for a value that can stand for a record handed between pages: a map, a registered
// gadget or a live object. Used for arguments that a route requires.
bool isRecordValue(const QVariant &value);
