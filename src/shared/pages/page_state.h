#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class Router;

// What every page's State is on the router's stacks, root pages and tab pages alike: where it
// stands (a page of the root stack, or the shell with one of its tabs), whether it is on top,
// its work's owner, its navigation of itself, its toasts and its container.
//
// A root page is shown while its page is on the root stack; its scope ends when the page leaves
// by any way. A tab page (or the shell's own state) lives as long as the shell does, across tab
// switches: its scope is within the signed-in session, ends when the shell leaves the root stack,
// when the state goes, and at a sign-out; the next session's scope begins with the next work
// asked for. A tab page is covered while another tab shows, a page lies on its tab's stack or a
// root page lies over the shell.
//
// A page acts on itself only: it pops itself (`close`), replaces itself, or pushes over itself
// when it is on top; what arrives while it is covered waits until it is on top again, and is
// dropped with the work that asked for it.
class PageState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    // The shell's own state: on top whenever the shell is on top of the root stack.
    static constexpr int shell = -1;

    explicit PageState(QObject *parent = nullptr);
    ~PageState() override;

    void setContainer(ProviderContainer *container) { m_container = container; }
    // Binds the state to a page of the root stack (0: the page on top now). Once only.
    void attach(quint64 pageKey = 0);
    // Binds the state to the shell's tab `tab` (0-3), or to the shell itself (`shell`). Once only.
    void attachTab(int tab);

    bool isOnTop() const;
    quint64 pageKey() const { return m_pageKey; }

    // The page's work (its requests, streams, timers, players, dialogs): ends when the page leaves
    // by any way, or when the state is destroyed first (a tab page's at a sign-out too). It is a
    // child of the page's stay: work ended early (`scope()->endWith(session)`) leaves the page
    // standing, followed by the base as before (its moves, its leave). Await
    // through `within(scope(), …)`; what ends with it says nothing. A step that stops shared work
    // at the end (`scope()->onEnd`) takes that work's object as its context, not the page: steps
    // bound to the page do not run when the state is destroyed.
    const WorkScopePtr &scope() const;
    // The page's stay on its stack: a root page's ends when it leaves; a tab page's outlasts
    // sign-outs (it ends with the shell). Reactions that end with the page connect with
    // `stay()->context()`; reactions that are the page's work (what ends with the account on a
    // page that shows the account's things) with `scope()->context()`. No check in the handler.
    const WorkScopePtr &stay() const { return m_stay; }
    // Work that is the page's and the account's (an upload, a send that binds): ends with the first
    // of the page's end and the session's.
    WorkScopePtr accountWork(const QString &name) const;

    ProviderContainer *container() const { return m_container; }
    Router *router() const;
    void toast(const QString &text) const;
    void toastFor(const QString &text, std::chrono::milliseconds duration) const;

    // Runs `step` now while the page is on top; while it is covered, once it is on top again,
    // unless `work` (the page's scope by default) has ended meanwhile.
    void whenOnTop(std::function<void()> step);
    void whenOnTop(const WorkScopePtr &work, std::function<void()> step);
    // Completes once the page is on top: true, or false once `work` has ended first.
    QCoro::Task<bool> onTop(WorkScopePtr work);

    // Pops this page with `value` while it is on top; nothing otherwise (never what covers it).
    void close(const QVariant &value = {});
    // A step that takes this page away (closes or replaces it) runs now while the page is on top;
    // while others cover it, once they have gone, after the router's change that showed it again,
    // so it never takes a page above in its place. Never after the page left.
    void navigateWhenOnTop(std::function<void()> step);
    // Pops this page with `value`, now or once it is on top again (a page that closes at a
    // sign-out while another covers it closes when that one goes).
    void closeWhenOnTop(const QVariant &value = {});
    // Replaces this page by the named route, now or once it is on top again.
    void replaceWhenOnTop(const QString &name, const QVariant &extra = {});
    // Pops every page the router can pop, down to the first one of the root stack.
    void popToFirst();

protected:
    virtual void onAttached() {}
    // The page left (its scope has ended); the state stays quiet from now on.
    virtual void onLeft() {}

private:
    // Still on its stack (the shell still on the root stack for a tab page), covered or not. What
    // a page does once it left ends with its scope: nothing outside the base asks this.
    bool isShown() const { return m_attached && !m_stay->isEnded(); }
    void bind(quint64 watchedKey);
    // A move of this page by its key (a pop, a replacement): the router's answer is the one check
    // of whether the page is on top. Refused, it is asked again after the stacks change.
    void moveWhenOnTop(std::function<bool()> move);
    void retryMoves();
    void leave();
    void runWhenOnTop();
    WorkScopePtr session() const;
    // A tab page's scope: within the session now signed in and the page's stay.
    WorkScopePtr tabScope() const;

    struct Step {
        std::weak_ptr<WorkScope> work;
        std::function<void()> step;
    };
    // A root page's own tab value: no tab.
    static constexpr int rootPage = -2;

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    // The watched page on the root stack: the page itself, or the shell for a tab page.
    quint64 m_pageKey = 0;
    int m_tab = rootPage;
    bool m_attached = false;
    std::vector<Step> m_steps;
    std::vector<std::pair<std::weak_ptr<WorkScope>, std::function<bool()>>> m_moves;
    bool m_retryQueued = false;
    WorkScopePtr m_stay = WorkScope::create(QStringLiteral("page"));
    mutable WorkScopePtr m_scope = m_stay->child(QStringLiteral("page work"));
};
