#pragma once

#include "shared/core/back_key.h"
#include "shared/core/provider_container.h"
#include "shared/core/route_observer.h"
#include "shared/core/route_table.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <array>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// One page on one of the router's stacks.
struct RoutePage {
    quint64 key = 0;
    std::optional<QString> name; // none for the shell's own page and the error page of an unknown location
    QString location;            // what the page was opened with; empty for the shell's own page
    QString pageName;            // "HelpPage", "ErrorPage", "MainShell"
    QString pageFile;            // QML file relative to the module; empty: placeholder
    QVariantMap args;
    RouteTransition transition = RouteTransition::slideRight;
    int navigator = -1; // -1 root, 0-3 tab
    bool acceptsBack = true;
    bool isError = false;
    bool isShell = false;

    ObservedRoute observed() const { return {name, location, key, navigator}; }
};

// The application's navigation: the route table, the root stack and one stack per tab of the
// shell. Pages of the table's root routes are pushed on the root stack; the four tab routes
// live in the shell, which sits on the root stack while one of them is the location. A tab's
// stack is built (and its first page reported as a push) the first time the tab is shown, and
// kept while the shell stays on the root stack.
class Router : public QObject {
    Q_OBJECT
public:
    static constexpr int tabCount = 4;

    // `platformDefaultLocation` "/" or empty starts at "/splash". Observers are told of every
    // change in their order, starting with the first page.
    Router(const QString &platformDefaultLocation, std::vector<std::shared_ptr<RouteObserver>> observers,
           QObject *parent = nullptr);
    ~Router() override;

    static QString startLocation(const QString &platformDefaultLocation);

    // The location of the page on top: a text such as "/login" or "/help?tab=tallibox". While
    // the shell is on top it is the location of the current tab.
    QString location() const;

    const QList<RoutePage> &rootStack() const { return m_root; }
    const QList<RoutePage> &tabStack(int tab) const;
    // The page the user sees: the root stack's top, or the current tab's top while the shell is it
    // (the shell's own page while its tab has none); none before the first page.
    const RoutePage *topPage() const;
    // Whether the page of this key is on the root stack or on a tab's stack.
    bool hasPage(quint64 key) const;
    // The shell's current tab; -1 while the shell is not on the root stack.
    int currentTab() const { return m_currentTab; }
    bool canPop() const;

    // Replaces the whole location (every pushed page closes without a value).
    void go(const QString &location, const QVariant &extra = {});
    void goNamed(const QString &name, const QVariant &extra = {}, const QMap<QString, QString> &pathParameters = {},
                 const QMap<QString, QString> &query = {});
    // Shows a tab of the shell with the stack it had.
    void goBranch(int tab);

    // Pushes a page on the root stack; completes with the value it is popped with (invalid when
    // popped without one or closed otherwise). A tab route is shown with `go` instead and
    // completes at once.
    QCoro::Task<QVariant> push(const QString &location, const QVariant &extra = {});
    QCoro::Task<QVariant> pushNamed(const QString &name, const QVariant &extra = {},
                                    const QMap<QString, QString> &pathParameters = {},
                                    const QMap<QString, QString> &query = {});
    // Pushes a location the service handed out: only routes open to the service; any other
    // location shows the error page, as an unknown one does.
    QCoro::Task<QVariant> pushFromService(const QString &location);
    // Replaces the page on top of the root stack; the replaced page's caller gets no value.
    QCoro::Task<QVariant> pushReplacementNamed(const QString &name, const QVariant &extra = {});

    // Pops the top page; false when there is nothing to pop.
    bool pop(const QVariant &value = {});
    // Pops every page it can, down to the first one of the root stack.
    void popToFirst();
    // Pops the pages above the page of `pageKey` (their callers get no value), which is then on
    // top; nothing when that page is not on the root stack.
    void popAbove(quint64 pageKey);

    // A page with something a navigation would drop (an editor's unsaved text). A navigation that
    // would remove it, whoever asks for it (a popup, a banner, a link of the service, a sign-in
    // reaction), closes the pages above it and runs its leave flow instead, and goes on once the
    // page has left; it is dropped when the user stays.
    struct LeaveGuard {
        // The page holds something now (the page's own leaving answers false).
        std::function<bool()> holds;
        // The page's leave flow: completes when it has ended, the page gone or still there.
        std::function<QCoro::Task<>()> leave;
    };
    // Guards the page of `pageKey` while `owner` lives.
    void setLeaveGuard(quint64 pageKey, QObject *owner, LeaveGuard guard);
    void removeLeaveGuard(quint64 pageKey);

    // The desktop back request (`BackKey::back`: Alt+Left, mouse back; `BackKey::dismiss`: Esc).
    // Asks the back interceptors (newest first), then the page on top, then pops. True when the
    // request was taken, including a page that refuses it; false when nothing could take it.
    bool handleBack(BackKey key = BackKey::back);
    // An interceptor (an open dialog, a page with its own back rule) sees back requests first
    // while `owner` lives; returning true takes the request. The first form treats both keys
    // alike.
    int addBackInterceptor(QObject *owner, std::function<bool()> interceptor);
    int addBackInterceptor(QObject *owner, std::function<bool(BackKey)> interceptor);
    void removeBackInterceptor(int id);

    const std::vector<RouteDefinition> &routes() const { return m_routes; }
    const RouteDefinition *routeNamed(const QString &name) const;

Q_SIGNALS:
    // The root stack kept its first `kept` pages, lost `removed` (bottom to top) and gained
    // `added` (bottom to top).
    void rootStackChanged(int kept, const QList<RoutePage> &removed, const QList<RoutePage> &added);
    void tabStackChanged(int tab);
    void currentTabChanged();
    void locationChanged();

private:
    struct PendingResult {
        bool done = false;
        QVariant value;
        std::coroutine_handle<> waiter;
    };
    struct ResultAwaiter;
    static QCoro::Task<QVariant> awaitResult(std::shared_ptr<PendingResult> result);

    struct BackInterceptor {
        int id;
        QPointer<QObject> owner;
        bool hasOwner;
        std::function<bool(BackKey)> fn;
    };

    // Resolves a location to the page it shows: the route's page, or the error page.
    RoutePage resolve(const QString &location, const QVariant &extra, const RouteDefinition **route);
    // A named route resolved: the page it shows (the error page for an unknown name or a missing
    // path parameter), or, for a tab route, only the location the shell goes to.
    struct NamedTarget {
        RoutePage page;
        std::optional<QString> tabLocation;
    };
    NamedTarget resolveNamed(const QString &name, const QVariant &extra, const QMap<QString, QString> &pathParameters,
                             const QMap<QString, QString> &query);
    // A push of a tab route: the tab is shown with `go`, and the caller's wait ends at once.
    QCoro::Task<QVariant> pushTabRoute(const QString &location);
    // The tab stacks end with the shell; their pages are not reported one by one.
    void dropTabStacks();
    RoutePage pageFor(const RouteDefinition &route, const QString &location, const RouteInput &input);
    RoutePage errorPage(const QString &location, const RouteDefinition *route);
    RoutePage shellPage();

    void setRoot(QList<RoutePage> pages, int tab);
    // The root stack's pages from `from` up are to go: when one of them holds something, the
    // pages above the topmost such page go, its leave flow runs, and `retry` once it has left.
    // True when the navigation waits so.
    bool deferForLeave(qsizetype from, std::function<void()> retry);
    QCoro::Task<> leaveThen(quint64 pageKey, std::function<QCoro::Task<>()> leave, std::function<void()> retry);
    void popTop(const QVariant &value);
    QCoro::Task<QVariant> pushPage(RoutePage page);
    void ensureTabBuilt(int tab);
    void setCurrentTab(int tab);
    void complete(quint64 key, const QVariant &value);
    void notifyLocation();

    template<typename Fn>
    void notify(Fn &&fn)
    {
        for (const auto &observer : m_observers)
            fn(*observer);
    }

    std::vector<RouteDefinition> m_routes;
    std::vector<std::shared_ptr<RouteObserver>> m_observers;
    QList<RoutePage> m_root;
    std::array<QList<RoutePage>, tabCount> m_tabs;
    int m_currentTab = -1;
    quint64 m_nextKey = 1;
    std::unordered_map<quint64, std::shared_ptr<PendingResult>> m_pending;
    std::vector<BackInterceptor> m_backInterceptors;
    std::unordered_map<quint64, LeaveGuard> m_leaveGuards;
    int m_nextInterceptorId = 1;
    QString m_lastLocation;
};

// Page analytics of the run, read by nobody else; kept for the run like the router.
extern const Provider<PageControl> pageControlProvider;
// The application's one router, created on first read.
extern const Provider<Router> routerProvider;
