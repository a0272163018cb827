/*
 * Keeps the application's navigation state: a root stack of pages, where the shell page carries
 * one page stack per tab, and turns locations and route names into pages through the route table.
 * Root stack changes go through setRoot, pushPage, replaceFrom, replaceTop or popTop. Each of
 * these informs the observers, emits rootStackChanged and then completes the pending result of
 * every removed page, so a caller awaiting its push resumes. Before a page whose leave guard holds
 * is removed, askFirst runs a departure that asks each guarded page in turn and only then runs the
 * stored navigation. A window close asks the same questions and waits for leave work to end before
 * closeWindow is emitted.
 */
#include "shared/core/router.h"

#include "shared/popup/popup_manager.h"
#include "shared/popup/popup_route_observer.h"

#include "utils/logger.h"

#include <algorithm>

namespace {
const QString kErrorPageFile = QStringLiteral("shared/pages/ErrorPage.qml");
const QString kShellPageFile = QStringLiteral("features/shell/MainShell.qml");

// Used by setRoot to count how many bottom pages of the old and new stacks can stay. Any two shell
// pages count as the same whatever their keys, so the shell and its tab stacks survive a switch
// between tab routes. Other pages are compared on name, location, error flag and args, never on
// key, because every page is made with a fresh key.
bool samePage(const RoutePage &a, const RoutePage &b)
{
    if (a.isShell || b.isShell)
        return a.isShell && b.isShell;
    return a.name == b.name && a.location == b.location && a.isError == b.isError && a.args == b.args;
}
} // namespace

const Provider<PageControl> pageControlProvider{
    "pageControlProvider", [](ProviderContainer &) { return std::make_shared<PageControl>(); }};

// The constructor already navigates to the start location, so the popup observer sees that first
// push before setRouter gives it the router.
const Provider<Router> routerProvider{"routerProvider", [](ProviderContainer &container) {
    std::vector<std::shared_ptr<RouteObserver>> observers;
    // The popup observer sees every event first.
    auto popups = std::make_shared<PopupRouteObserver>(container.handle(popupManagerProvider));
    observers.push_back(popups);
    observers.push_back(std::make_shared<RouteNavigatorObserver>(container.read(pageControlProvider)));
    // A desktop platform names no start route of its own.
    auto router = std::make_shared<Router>(QStringLiteral("/"), std::move(observers));
    popups->setRouter(router.get());
    return router;
}};

// Suspends the awaiting coroutine until complete() marks the result done. A result that is already
// done, as pushTabRoute makes, is read without suspending. Only one waiter is stored, so each
// result is awaited once.
struct Router::ResultAwaiter {
    std::shared_ptr<PendingResult> result;
    bool await_ready() const noexcept { return result->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { result->waiter = waiter; }
    QVariant await_resume() const { return result->value; }
};

// The awaiter holds the shared result, so the result outlives its removal from m_pending until the
// waiting caller has read it.
QCoro::Task<QVariant> Router::awaitResult(std::shared_ptr<PendingResult> result)
{
    // A named awaiter: g++ 12 destroys a braced temporary inside `co_await` twice.
    ResultAwaiter awaiter{std::move(result)};
    co_return co_await awaiter;
}

// m_routes is filled before go() runs, and go() always leaves at least one page on the root stack
// (an error page when nothing matches), which canPop and topPage rely on.
Router::Router(const QString &platformDefaultLocation, std::vector<std::shared_ptr<RouteObserver>> observers,
               QObject *parent)
    : QObject(parent), m_routes(buildRouteTable()), m_observers(std::move(observers))
{
    go(startLocation(platformDefaultLocation));
}

// Callers still waiting for a page when the router goes away (the end of the run) are not
// resumed: their owners are being torn down with it.
Router::~Router() = default;

// "" and "/" both open "/splash"; any other location, such as "/home", is used as it is.
QString Router::startLocation(const QString &platformDefaultLocation)
{
    if (platformDefaultLocation.isEmpty() || platformDefaultLocation == QLatin1String("/"))
        return QStringLiteral("/splash");
    return platformDefaultLocation;
}

QString Router::location() const
{
    const RoutePage *top = topPage();
    return top ? top->location : QString();
}

// With the shell on top and a current tab that has pages, the visible page is the top of that
// tab's stack; otherwise it is the root top, including the bare shell when its tab stack is empty.
const RoutePage *Router::topPage() const
{
    if (m_root.isEmpty())
        return nullptr;
    const RoutePage &top = m_root.last();
    if (top.isShell && m_currentTab >= 0 && !m_tabs[m_currentTab].isEmpty())
        return &m_tabs[m_currentTab].last();
    return &top;
}

bool Router::hasPage(quint64 key) const
{
    const auto in = [key](const QList<RoutePage> &stack) {
        return std::any_of(stack.cbegin(), stack.cend(), [key](const RoutePage &page) { return page.key == key; });
    };
    return in(m_root) || std::any_of(std::cbegin(m_tabs), std::cend(m_tabs), in);
}

const QList<RoutePage> &Router::tabStack(int tab) const
{
    Q_ASSERT(tab >= 0 && tab < tabCount);
    return m_tabs[tab];
}

// The bottom root page is never popped, so a stack of one page refuses.
bool Router::canPop() const
{
    return m_root.size() > 1;
}

const RouteDefinition *Router::routeNamed(const QString &name) const
{
    for (const RouteDefinition &route : m_routes) {
        if (route.name == name)
            return &route;
    }
    return nullptr;
}

// A route without parseArgs gets empty args. A parser that returns none gives the error page for
// this location, keeping the route's transition. Keys come from m_nextKey, which only grows, so a
// key names one page across all stacks and in m_pending.
RoutePage Router::pageFor(const RouteDefinition &route, const QString &location, const RouteInput &input)
{
    std::optional<QVariantMap> args = route.parseArgs ? route.parseArgs(input) : QVariantMap{};
    if (!args) {
        appLog().w(QStringLiteral("[Router] missing or wrong argument for ") + location);
        return errorPage(location, &route);
    }
    RoutePage page;
    page.key = m_nextKey++;
    page.name = route.name;
    page.location = location;
    page.pageName = route.pageName;
    page.pageFile = route.pageFile;
    page.args = *args;
    page.transition = route.transition;
    page.navigator = route.tab;
    page.acceptsBack = route.acceptsBack;
    return page;
}

// Known routes lend their name to the error page, so onlyOneAt also finds error pages of that
// route.
RoutePage Router::errorPage(const QString &location, const RouteDefinition *route)
{
    RoutePage page;
    page.key = m_nextKey++;
    if (route)
        page.name = route->name;
    page.location = location;
    page.pageName = QStringLiteral("ErrorPage");
    page.pageFile = kErrorPageFile;
    // The error page of a known route keeps that route's slide; otherwise the default page change.
    page.transition = route ? route->transition : RouteTransition::fade;
    page.isError = true;
    return page;
}

// The shell has no name or location, so location() is empty while the bare shell is on top.
RoutePage Router::shellPage()
{
    RoutePage page;
    page.key = m_nextKey++;
    page.pageName = QStringLiteral("MainShell");
    page.pageFile = kShellPageFile;
    page.transition = RouteTransition::fade;
    page.isShell = true;
    return page;
}

// The out-parameter tells the caller whether the location belongs to a tab; for a tab route the
// returned page is empty and go/push do not use it. Only root-stack routes receive extra. For an
// unknown location the out-parameter stays null and the error page fades in.
RoutePage Router::resolve(const QString &location, const QVariant &extra, const RouteDefinition **route)
{
    *route = nullptr;
    std::optional<RouteMatch> match = matchLocation(m_routes, location);
    if (!match) {
        appLog().w(QStringLiteral("[Router] no route for ") + location);
        return errorPage(location, nullptr);
    }
    *route = match->route;
    if (match->route->tab >= 0)
        return {}; // shown inside the shell; its page is made when the tab is built
    match->input.extra = extra;
    return pageFor(*match->route, location, match->input);
}

// Returns either a page for the root stack or, for a tab route, the built location, which callers
// hand to go so the shell is shown. A missing path parameter, e.g. "/markdown/:name" without name,
// gives an error page at the pattern path.
Router::NamedTarget Router::resolveNamed(const QString &name, const QVariant &extra,
                                        const QMap<QString, QString> &pathParameters,
                                        const QMap<QString, QString> &query)
{
    const RouteDefinition *route = routeNamed(name);
    if (!route) {
        appLog().w(QStringLiteral("[Router] no route named ") + name);
        return {errorPage(name, nullptr), std::nullopt};
    }
    const std::optional<QString> location = buildLocation(*route, pathParameters, query);
    if (!location)
        return {errorPage(route->path, route), std::nullopt};
    if (route->tab >= 0)
        return {RoutePage{}, *location};
    return {pageFor(*route, *location, RouteInput{pathParameters, query, extra}), std::nullopt};
}

// A tab route cannot be pushed: the router switches to it as go does, and the caller gets a result
// that is already done with an empty value, so awaiting it returns at once.
QCoro::Task<QVariant> Router::pushTabRoute(const QString &location)
{
    go(location);
    return awaitResult(std::make_shared<PendingResult>(PendingResult{true, {}, {}}));
}

void Router::dropTabStacks()
{
    for (auto &stack : m_tabs)
        stack.clear();
}

// Replaces the whole root stack. For a tab route the new stack is only the shell. While a tab is
// current, the bottom page is reused, so samePage keeps it and its tab stacks. Example: root
// [shell, help] on tab 1, go to tab 2's path: one page kept, help removed, tab 2 shown.
void Router::go(const QString &location, const QVariant &extra)
{
    const RouteDefinition *route = nullptr;
    RoutePage page = resolve(location, extra, &route);
    if (route && route->tab >= 0) {
        QList<RoutePage> pages{m_currentTab >= 0 ? m_root.first() : shellPage()};
        setRoot(std::move(pages), route->tab);
    } else {
        setRoot({std::move(page)}, -1);
    }
}

void Router::goNamed(const QString &name, const QVariant &extra, const QMap<QString, QString> &pathParameters,
                     const QMap<QString, QString> &query)
{
    NamedTarget target = resolveNamed(name, extra, pathParameters, query);
    if (target.tabLocation) {
        go(*target.tabLocation);
        return;
    }
    setRoot({std::move(target.page)}, -1);
}

// Shows the first route in the table that belongs to the tab; an index out of range does nothing.
void Router::goBranch(int tab)
{
    if (tab < 0 || tab >= tabCount)
        return;
    for (const RouteDefinition &route : m_routes) {
        if (route.tab == tab) {
            go(route.path);
            return;
        }
    }
}

// The navigation is captured by value, so when a guarded page must answer first, setRoot runs
// again afterwards against the stack as it is then. On that run pagesToAsk skips pages already let
// go. Added pages are announced bottom-up, each with the page below it. Removed pages are
// announced top-down, each with the page below the changed range.
void Router::setRoot(QList<RoutePage> pages, int tab)
{
    qsizetype kept = 0;
    // Example: old [A, B, C], new [A, D]: kept is 1, so B and C are removed and D is added above
    // A.
    while (kept < m_root.size() && kept < pages.size() && samePage(m_root[kept], pages[kept]))
        ++kept;
    if (askFirst(kept, [this, pages, tab] { setRoot(pages, tab); }))
        return;
    const QList<RoutePage> removed = m_root.mid(kept);
    const QList<RoutePage> added = pages.mid(kept);
    m_root = m_root.mid(0, kept) + added;

    // Tab pages go with the shell and are not announced one by one.
    const bool shellGone = std::any_of(removed.begin(), removed.end(), [](const RoutePage &p) { return p.isShell; });
    if (shellGone)
        dropTabStacks();
    forgetPages(removed);

    for (qsizetype i = kept; i < m_root.size(); ++i) {
        const std::optional<ObservedRoute> previous =
            i > 0 ? std::optional<ObservedRoute>(m_root[i - 1].observed()) : std::nullopt;
        notify([&](RouteObserver &o) { o.didPush(m_root[i].observed(), previous); });
    }
    const std::optional<ObservedRoute> below =
        kept > 0 ? std::optional<ObservedRoute>(m_root[kept - 1].observed()) : std::nullopt;
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        notify([&](RouteObserver &o) { o.didRemove(it->observed(), below); });

    if (!removed.isEmpty() || !added.isEmpty())
        Q_EMIT rootStackChanged(int(kept), removed, added);

    // The tab is built before currentTabChanged fires, so listeners find a page on its stack.
    if (tab >= 0)
        ensureTabBuilt(tab);
    setCurrentTab(tab);
    notifyLocation();

    // Callers resume only after every signal, so they see the finished stack.
    for (const RoutePage &page : removed)
        complete(page.key, {});
}

// A tab stack is built once, from the first route of that tab at its own path with empty input. A
// tab route whose parser needs an argument therefore gets the error page.
void Router::ensureTabBuilt(int tab)
{
    if (!m_tabs[tab].isEmpty())
        return;
    for (const RouteDefinition &route : m_routes) {
        if (route.tab != tab)
            continue;
        RoutePage page = pageFor(route, route.path, {});
        m_tabs[tab].append(page);
        notify([&](RouteObserver &o) { o.didPush(page.observed(), std::nullopt); });
        Q_EMIT tabStackChanged(tab);
        return;
    }
}

void Router::setCurrentTab(int tab)
{
    if (m_currentTab == tab)
        return;
    m_currentTab = tab;
    Q_EMIT currentTabChanged();
}

// Error pages are pushed too, and their caller waits until they are popped.
QCoro::Task<QVariant> Router::push(const QString &location, const QVariant &extra)
{
    const RouteDefinition *route = nullptr;
    RoutePage page = resolve(location, extra, &route);
    if (route && route->tab >= 0)
        return pushTabRoute(location);
    return pushPage(std::move(page));
}

// Only a matched route without openFromService is refused, shown as an error page with no route. A
// location that matches nothing goes on to push, which shows its own error page.
QCoro::Task<QVariant> Router::pushFromService(const QString &location)
{
    const std::optional<RouteMatch> match = matchLocation(m_routes, location);
    if (match && !match->route->openFromService) {
        appLog().w(QStringLiteral("[Router] refused a location from the service: ") + location);
        return pushPage(errorPage(location, nullptr));
    }
    return push(location);
}

QCoro::Task<QVariant> Router::pushNamed(const QString &name, const QVariant &extra,
                                        const QMap<QString, QString> &pathParameters,
                                        const QMap<QString, QString> &query)
{
    NamedTarget target = resolveNamed(name, extra, pathParameters, query);
    if (target.tabLocation)
        return pushTabRoute(*target.tabLocation);
    return pushPage(std::move(target.page));
}

// The pending result is registered before any question, so a dropped navigation can still complete
// it through replacementKey. askFirst returns false only when no page needs asking; then the
// replacement happens now. Otherwise it happens after the departure, or never.
QCoro::Task<QVariant> Router::pushPage(RoutePage page)
{
    auto pending = std::make_shared<PendingResult>();
    m_pending.emplace(page.key, pending);
    if (const qsizetype earlier = onlyOneAt(page); earlier >= 0) {
        // The page there is asked to leave first; it and what lies above it give way to this one.
        if (!askFirst(earlier, [this, earlier, page] { replaceFrom(earlier, page); }, page.key))
            replaceFrom(earlier, page);
        return awaitResult(std::move(pending));
    }
    const std::optional<ObservedRoute> previous =
        m_root.isEmpty() ? std::nullopt : std::optional<ObservedRoute>(m_root.last().observed());
    m_root.append(page);
    notify([&](RouteObserver &o) { o.didPush(page.observed(), previous); });
    // The index of the first changed position is the new top.
    Q_EMIT rootStackChanged(int(m_root.size() - 1), {}, {page});
    notifyLocation();
    return awaitResult(std::move(pending));
}

bool Router::isRootTop(quint64 pageKey) const
{
    return !m_root.isEmpty() && m_root.last().key == pageKey;
}

// If the page is not the root top, the caller gets an empty result that is already done, and
// nothing changes.
QCoro::Task<QVariant> Router::pushReplacementNamed(quint64 pageKey, const QString &name, const QVariant &extra)
{
    std::optional<QCoro::Task<QVariant>> replaced = replacePage(pageKey, name, extra);
    if (!replaced) {
        appLog().w(QStringLiteral("[Router] a page that is not on top was not replaced by ") + name);
        return awaitResult(std::make_shared<PendingResult>(PendingResult{true, {}, {}}));
    }
    return std::move(*replaced);
}

// Only the root top can be replaced. A tab target ignores the page key and switches through go. As
// in pushPage, the pending result exists before the top page is asked.
std::optional<QCoro::Task<QVariant>> Router::replacePage(quint64 pageKey, const QString &name, const QVariant &extra)
{
    if (!isRootTop(pageKey))
        return std::nullopt;
    NamedTarget target = resolveNamed(name, extra, {}, {});
    if (target.tabLocation)
        return pushTabRoute(*target.tabLocation);
    const RoutePage page = std::move(target.page);
    auto pending = std::make_shared<PendingResult>();
    m_pending.emplace(page.key, pending);
    if (!askFirst(m_root.size() - 1, [this, page] { replaceTop(page); }, page.key))
        replaceTop(page);
    return awaitResult(std::move(pending));
}

// Replacing the shell drops its tab stacks and clears the current tab after the stack signal. The
// replaced page's caller resumes with an empty value.
void Router::replaceTop(const RoutePage &page)
{
    const RoutePage old = m_root.takeLast();
    m_root.append(page);
    if (old.isShell)
        dropTabStacks();
    forgetPages({old});
    notify([&](RouteObserver &o) { o.didReplace(page.observed(), old.observed()); });
    Q_EMIT rootStackChanged(int(m_root.size() - 1), {old}, {page});
    if (old.isShell)
        setCurrentTab(-1);
    notifyLocation();
    complete(old.key, {});
}

// Only the route name is compared, not location or args. Example: with root [home, editor(a)],
// pushing editor(b) of a route marked onlyOneOnStack returns 1. It returns -1 for unmarked routes
// and unnamed pages such as the shell.
qsizetype Router::onlyOneAt(const RoutePage &page) const
{
    const RouteDefinition *route = page.name ? routeNamed(*page.name) : nullptr;
    if (!route || !route->onlyOneOnStack)
        return -1;
    const auto same =
        std::find_if(m_root.cbegin(), m_root.cend(), [&](const RoutePage &p) { return p.name == page.name; });
    return same == m_root.cend() ? -1 : qsizetype(same - m_root.cbegin());
}

// The new page is announced as a push onto the page below from, before the removals, which are
// announced top-down.
void Router::replaceFrom(qsizetype from, const RoutePage &page)
{
    const QList<RoutePage> removed = m_root.mid(from);
    m_root = m_root.mid(0, from);
    m_root.append(page);
    forgetPages(removed);
    const std::optional<ObservedRoute> below =
        from > 0 ? std::optional<ObservedRoute>(m_root[from - 1].observed()) : std::nullopt;
    notify([&](RouteObserver &o) { o.didPush(page.observed(), below); });
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        notify([&](RouteObserver &o) { o.didRemove(it->observed(), below); });
    Q_EMIT rootStackChanged(int(from), removed, {page});
    notifyLocation();
    for (const RoutePage &gone : removed)
        complete(gone.key, {});
}

// Returns true also when the pop waits for the top page's answer, or when the pop is dropped
// because another question is open.
bool Router::pop(const QVariant &value)
{
    if (!canPop()) {
        appLog().w(QStringLiteral("[Router] nothing to pop"));
        return false;
    }
    if (!askFirst(m_root.size() - 1, [this, value] { popTop(value); }))
        popTop(value);
    return true;
}

// Lets a page pop only itself, and only while it is the root top.
bool Router::popPage(quint64 pageKey, const QVariant &value)
{
    if (!isRootTop(pageKey) || !canPop())
        return false;
    return pop(value);
}

// Pages from index 1 upward are asked once; the rerun after the departure finds them let go.
// popTop itself never asks, so the loop then empties the stack down to its bottom page.
void Router::popToFirst()
{
    if (m_root.size() > 1 && askFirst(1, [this] { popToFirst(); }))
        return;
    while (canPop())
        popTop({});
}

// Needs at least two pages, because the new top is handed to didPop. The value becomes the result
// of the popped page's awaited push.
void Router::popTop(const QVariant &value)
{
    const RoutePage page = m_root.takeLast();
    forgetPages({page});
    notify([&](RouteObserver &o) { o.didPop(page.observed(), m_root.last().observed()); });
    Q_EMIT rootStackChanged(int(m_root.size()), {page}, {});
    notifyLocation();
    complete(page.key, value);
}

// One guard per page key; a later call replaces the guard. The guard is removed when its owner is
// destroyed.
void Router::setLeaveGuard(quint64 pageKey, QObject *owner, LeaveGuard guard)
{
    m_leaveGuards[pageKey] = std::move(guard);
    connect(owner, &QObject::destroyed, this, [this, pageKey] { removeLeaveGuard(pageKey); });
}

void Router::removeLeaveGuard(quint64 pageKey)
{
    m_leaveGuards.erase(pageKey);
}

// Removed pages lose their guard and let-go mark, so a key never asks again once its page is gone.
void Router::forgetPages(const QList<RoutePage> &removed)
{
    for (const RoutePage &page : removed) {
        m_leaveGuards.erase(page.key);
        m_letGo.erase(page.key);
    }
}

QList<quint64> Router::rootKeys() const
{
    QList<quint64> keys;
    keys.reserve(m_root.size());
    for (const RoutePage &page : m_root)
        keys.append(page.key);
    return keys;
}

// Walks from the top down to from. Example: four pages and from 2 checks indices 3 then 2. It
// lists pages whose guard exists, still holds and has not let go.
std::vector<quint64> Router::pagesToAsk(qsizetype from) const
{
    std::vector<quint64> pages;
    for (qsizetype i = m_root.size() - 1; i >= from && i >= 0; --i) {
        const quint64 key = m_root[i].key;
        const auto guard = m_leaveGuards.find(key);
        if (guard != m_leaveGuards.end() && !m_letGo.contains(key) && guard->second.holds())
            pages.push_back(key);
    }
    return pages;
}

// A true result means the caller must not navigate now: either a departure started and will run
// navigate, or the request was dropped. A dropped request completes the waiting replacement page
// with an empty value.
bool Router::askFirst(qsizetype from, std::function<void()> navigate, quint64 replacementKey)
{
    std::vector<quint64> pages = pagesToAsk(from);
    if (pages.empty())
        return false;
    if (m_departure || m_windowClosing) {
        // One question at a time: what comes meanwhile is dropped, never held to run later.
        appLog().w(QStringLiteral("[Router] a navigation was dropped while a page is asked about leaving"));
        if (replacementKey != 0)
            complete(replacementKey, {});
        return true;
    }
    startDeparture(std::move(pages), std::move(navigate), replacementKey);
    return true;
}

// The root keys are saved to see later whether the stack changed during the questions. A departure
// without a navigation is a window close, so windowWaits starts true.
void Router::startDeparture(std::vector<quint64> pages, std::function<void()> navigate, quint64 replacementKey)
{
    auto departure = std::make_shared<Departure>();
    departure->pages = std::move(pages);
    departure->rootKeys = rootKeys();
    departure->navigate = std::move(navigate);
    departure->replacementKey = replacementKey;
    departure->windowWaits = !departure->navigate;
    m_departure = departure;
    Q_EMIT askingChanged();
    [[maybe_unused]] auto asking = depart(std::move(departure));
}

// Pages are asked in the order pagesToAsk gave, top first, and the first page that stays ends the
// questions. ask is copied because the guard may be replaced or erased while it runs. QPointer
// ends the coroutine quietly if the router is destroyed during a question.
QCoro::Task<> Router::depart(std::shared_ptr<Departure> departure)
{
    QPointer<Router> self(this);
    std::vector<LeaveAnswer> answers;
    bool leave = true;
    for (const quint64 key : departure->pages) {
        const auto guard = m_leaveGuards.find(key);
        if (guard == m_leaveGuards.end())
            continue; // gone meanwhile: nothing of it is left to lose
        const std::function<QCoro::Task<LeaveAnswer>()> ask = guard->second.ask;
        LeaveAnswer answer = co_await ask();
        if (!self)
            co_return;
        // A page that went while asked, or that holds nothing now (its send ended), lets go.
        const auto now = m_leaveGuards.find(key);
        if (!answer.leave && (now == m_leaveGuards.end() || !now->second.holds()))
            answer = LeaveAnswer{true, {}, {}};
        if (!answer.leave) {
            leave = false;
            break;
        }
        answers.push_back(std::move(answer));
    }
    m_departure.reset();
    Q_EMIT askingChanged();
    if (!leave) {
        // Stay: every stack is as it was; the navigation (and a close that waited) is dropped.
        if (departure->replacementKey != 0)
            complete(departure->replacementKey, {});
        co_return;
    }
    if (departure->navigate) {
        if (rootKeys() != departure->rootKeys) {
            appLog().w(QStringLiteral("[Router] the pages changed while asked about leaving: the navigation is dropped"));
            if (departure->replacementKey != 0)
                complete(departure->replacementKey, {});
            if (!departure->windowWaits)
                co_return;
        } else {
            // Marking the asked pages lets the rerun navigation pass askFirst without asking
            // again; pages it removes lose the mark in forgetPages.
            for (const quint64 key : departure->pages)
                m_letGo.insert(key);
            departure->navigate();
            // Only a page the navigation removed has let go.
            if (!departure->windowWaits) {
                for (const quint64 key : departure->pages)
                    m_letGo.erase(key);
            }
        }
    }
    // For a close, every asked page stays let go, so the following continueWindowClose does not
    // ask them again.
    if (departure->windowWaits) {
        for (const quint64 key : departure->pages)
            m_letGo.insert(key);
    }
    // Leave work starts only after the navigation, for every page that answered leave with work.
    startLeaveWork(std::move(answers));
    if (self && departure->windowWaits && continueWindowClose())
        Q_EMIT closeWindow();
}

// Returns true to hold the close. m_windowMayClose is a one-time pass set just before closeWindow
// and used up by the close it causes. A close that arrives during a question is marked to follow
// it, and one that arrives while leave work runs keeps waiting.
bool Router::interceptWindowClose()
{
    if (std::exchange(m_windowMayClose, false))
        return false;
    if (m_departure) {
        // One question at a time: the close waits for its answer.
        m_departure->windowWaits = true;
        return true;
    }
    if (m_windowClosing)
        return true;
    if (!continueWindowClose())
        return true;
    // This close goes ahead now, so the pass continueWindowClose just set is used up here.
    m_windowMayClose = false;
    return false;
}

// Steps in order: ask the remaining guarded pages, then wait for running leave work, then allow
// the close. Only the last step returns true.
bool Router::continueWindowClose()
{
    std::vector<quint64> pages = pagesToAsk(0);
    if (!pages.empty()) {
        startDeparture(std::move(pages), {}, 0);
        return false;
    }
    if (!m_leaveWork.empty()) {
        setWindowClosing(true);
        return false;
    }
    setWindowClosing(false);
    m_windowMayClose = true;
    return true;
}

// Each work gets an id and is listed before it starts, so closingWindowText and the close wait
// already see it.
void Router::startLeaveWork(std::vector<LeaveAnswer> answers)
{
    for (LeaveAnswer &answer : answers) {
        if (!answer.work)
            continue;
        const quint64 id = m_nextWorkId++;
        m_leaveWork.push_back({id, answer.workText});
        [[maybe_unused]] auto running = runLeaveWork(id, std::move(answer.work));
    }
}

QCoro::Task<> Router::runLeaveWork(quint64 id, std::function<QCoro::Task<>()> work)
{
    QPointer<Router> self(this);
    co_await work();
    if (self)
        self->leaveWorkEnded(id);
}

// While closing, each end that leaves more work emits windowClosingChanged, so the shown text
// moves to the next work.
void Router::leaveWorkEnded(quint64 id)
{
    std::erase_if(m_leaveWork, [id](const LeaveWork &work) { return work.id == id; });
    if (!m_windowClosing)
        return;
    if (!m_leaveWork.empty()) {
        Q_EMIT windowClosingChanged();
        return;
    }
    // Ended, saved or not: the user chose to leave, and the window goes.
    setWindowClosing(false);
    m_windowMayClose = true;
    Q_EMIT closeWindow();
}

void Router::setWindowClosing(bool closing)
{
    if (m_windowClosing == closing)
        return;
    m_windowClosing = closing;
    Q_EMIT windowClosingChanged();
}

// Shows the text of the oldest running work, or a fixed default when there is none or its text is
// empty.
QString Router::closingWindowText() const
{
    if (m_leaveWork.empty() || m_leaveWork.front().text.isEmpty())
        return QStringLiteral("正在保存…");
    return m_leaveWork.front().text;
}

// Interceptors whose owner was destroyed are skipped; hasOwner tells these apart from ones added
// without an owner. acceptsBack is read from the visible page, which may be a tab page, and the
// pop that follows acts on the root stack. False leaves the back key to the platform, as on a
// single root page.
bool Router::handleBack(BackKey key)
{
    // Newest first; an interceptor may add or remove interceptors while it runs.
    const std::vector<BackInterceptor> interceptors = m_backInterceptors;
    for (auto it = interceptors.rbegin(); it != interceptors.rend(); ++it) {
        if (it->hasOwner && !it->owner)
            continue;
        if (it->fn(key))
            return true;
    }
    const RoutePage *top = topPage();
    if (!top)
        return false;
    if (!top->acceptsBack)
        return true;
    if (!canPop())
        return false;
    pop();
    return true;
}

// Wraps an interceptor that ignores which back key was pressed.
int Router::addBackInterceptor(QObject *owner, std::function<bool()> interceptor)
{
    return addBackInterceptor(owner, std::function<bool(BackKey)>([fn = std::move(interceptor)](BackKey) {
                                  return fn();
                              }));
}

// Ids only grow. An interceptor with an owner is removed when the owner is destroyed; one without
// stays until removeBackInterceptor.
int Router::addBackInterceptor(QObject *owner, std::function<bool(BackKey)> interceptor)
{
    const int id = m_nextInterceptorId++;
    m_backInterceptors.push_back({id, owner, owner != nullptr, std::move(interceptor)});
    if (owner)
        connect(owner, &QObject::destroyed, this, [this, id] { removeBackInterceptor(id); });
    return id;
}

void Router::removeBackInterceptor(int id)
{
    std::erase_if(m_backInterceptors, [id](const BackInterceptor &i) { return i.id == id; });
}

// Keys with no waiting caller, such as tab pages and already finished results, are ignored. The
// entry is erased before resuming, so a caller that navigates at once cannot complete the same key
// twice.
void Router::complete(quint64 key, const QVariant &value)
{
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    std::shared_ptr<PendingResult> pending = it->second;
    m_pending.erase(it);
    pending->done = true;
    pending->value = value;
    if (auto waiter = std::exchange(pending->waiter, {}))
        waiter.resume();
}

// Emits only on a real change; replacing a page by one at the same location emits nothing.
void Router::notifyLocation()
{
    const QString current = location();
    if (current == m_lastLocation)
        return;
    m_lastLocation = current;
    Q_EMIT locationChanged();
}
