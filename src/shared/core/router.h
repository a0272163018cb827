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
#include <unordered_set>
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
    // Replaces the page of `pageKey` (its caller gets no value) while it is the top of the root
    // stack. A page that is covered or gone is not replaced (a page replaces itself, never what
    // was opened over it): nothing changes and the new page's caller gets no value.
    QCoro::Task<QVariant> pushReplacementNamed(quint64 pageKey, const QString &name, const QVariant &extra = {});
    // The same, telling a refusal: none when the page is covered or gone (nothing changes).
    std::optional<QCoro::Task<QVariant>> replacePage(quint64 pageKey, const QString &name, const QVariant &extra = {});

    // Pops the top page; false when there is nothing to pop.
    bool pop(const QVariant &value = {});
    // Pops the page of `pageKey` with `value` while it is the top of the root stack; false (and
    // nothing changes) when it is covered or gone.
    bool popPage(quint64 pageKey, const QVariant &value = {});
    // Pops every page it can, down to the first one of the root stack.
    void popToFirst();
    // A page with something to lose (an editor's unsaved text, a send under way) may refuse a
    // navigation that would remove it, whoever asks for it (a back key, a popup, a link of the
    // service, a sign-in's end), and the window's close. The router asks it over whatever is on
    // top and removes nothing first; "stay" leaves every stack as it was; "leave" makes the whole
    // navigation at once, and what leaving starts runs on by itself. A navigation whose pages
    // changed while it was asked about is dropped, never run over pages opened since.
    struct LeaveAnswer {
        bool leave = false;
        // What leaving starts (the save of what the page held): it runs on its own once the page has
        // let go, and a window's close waits for it. May be empty.
        std::function<QCoro::Task<>()> work;
        // What the window says while its close waits for that work.
        QString workText;
    };
    struct LeaveGuard {
        // The page has something to lose now, or work that refuses to be left (its own leaving
        // answers false).
        std::function<bool()> holds;
        // Asks (or refuses with a word) and answers; removes no page.
        std::function<QCoro::Task<LeaveAnswer>()> ask;
    };
    // Guards the page of `pageKey` while `owner` lives and the page is on the root stack.
    void setLeaveGuard(quint64 pageKey, QObject *owner, LeaveGuard guard);
    void removeLeaveGuard(quint64 pageKey);
    // A page is being asked about leaving (one question at a time).
    bool isAsking() const { return m_departure != nullptr; }

    // The window is closing: true when the close must wait, while the pages on the root stack are
    // asked, or while what their leaving started still runs. A close that waited goes through by
    // `closeWindow`, once the pages let go and their work has ended (whether it succeeded or not).
    bool interceptWindowClose();
    // A close that the pages let go waits for their work: the window says so and takes no input.
    bool isClosingWindow() const { return m_windowClosing; }
    QString closingWindowText() const;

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
    void askingChanged();
    void windowClosingChanged();
    // The window's close that waited may go through now.
    void closeWindow();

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
    // A navigation asked for by someone else (a question, the window).
    struct Departure {
        std::vector<quint64> pages;     // the guarded pages to ask, top first
        QList<quint64> rootKeys;        // the root stack as it was asked about
        std::function<void()> navigate; // empty: the window's close
        quint64 replacementKey = 0;     // a replacement's new page: its caller learns of a drop
        bool windowWaits = false;       // a window's close came while it was asked
    };
    struct LeaveWork {
        quint64 id;
        QString text;
    };
    // The guarded pages holding something from `from` up, top first (those that let go excepted).
    std::vector<quint64> pagesToAsk(qsizetype from) const;
    // The root stack's pages from `from` up are to go: when one of them holds something, the pages
    // are asked and `navigate` runs once they let go. True when the navigation waits (or was
    // dropped while another question is open).
    bool askFirst(qsizetype from, std::function<void()> navigate, quint64 replacementKey = 0);
    void startDeparture(std::vector<quint64> pages, std::function<void()> navigate, quint64 replacementKey);
    QCoro::Task<> depart(std::shared_ptr<Departure> departure);
    // Asks what is left for the window's close; true when it may close now.
    bool continueWindowClose();
    void startLeaveWork(std::vector<LeaveAnswer> answers);
    QCoro::Task<> runLeaveWork(quint64 id, std::function<QCoro::Task<>()> work);
    void leaveWorkEnded(quint64 id);
    void setWindowClosing(bool closing);
    QList<quint64> rootKeys() const;
    // Pages that left the root stack take their guards with them.
    void forgetPages(const QList<RoutePage> &removed);
    bool isRootTop(quint64 pageKey) const;
    void replaceTop(const RoutePage &page);
    // The page of a one-at-a-time route already on the root stack, for `page` of that route; -1.
    qsizetype onlyOneAt(const RoutePage &page) const;
    // `page` takes the place of the root stack's pages from `from` up.
    void replaceFrom(qsizetype from, const RoutePage &page);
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
    std::unordered_set<quint64> m_letGo; // pages that answered "leave" and have not gone yet
    std::shared_ptr<Departure> m_departure;
    std::vector<LeaveWork> m_leaveWork;
    quint64 m_nextWorkId = 1;
    bool m_windowClosing = false;
    bool m_windowMayClose = false;
    int m_nextInterceptorId = 1;
    QString m_lastLocation;
};

// Page analytics of the run, read by nobody else; kept for the run like the router.
extern const Provider<PageControl> pageControlProvider;
// The application's one router, created on first read.
extern const Provider<Router> routerProvider;
