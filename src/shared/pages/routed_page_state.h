#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <vector>

class Router;

// What the sign-in pages share: their provider container, the router, and whether their page is
// still on the router's root stack. A page's reactions run only while it is there: a page that
// was replaced or popped may live on for its exit animation but no longer acts. In QML the
// container is the engine's and the page is the one on top when the view creates it; tests set
// both by hand.
class RoutedPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
public:
    explicit RoutedPageState(QObject *parent = nullptr);
    ~RoutedPageState() override;

    void setContainer(ProviderContainer *container) { m_container = container; }
    // Binds the state to a page of the root stack (0: the page on top now) and starts its
    // reactions. Once only.
    void attach(quint64 pageKey = 0);

    // On the root stack, covered by another page or not.
    bool isShown() const { return m_shown; }
    bool isOnTop() const;
    // Runs `step` now while the page is on top; while another page covers it, once the page is on
    // top again; never after the page left. What arrives while the page is covered waits for the
    // user to see the page again instead of acting under the page on top.
    void whenOnTop(std::function<void()> step);
    quint64 pageKey() const { return m_pageKey; }
    // The page's work (its requests, streams, timers, players, dialogs): ends when the page leaves
    // the root stack by any way, or when the state is destroyed first. Await through
    // `within(scope(), …)`; what ends with it says nothing. A step that stops shared work at the
    // end (`scope()->onEnd`) takes that work's object as its context, not the page: steps bound to
    // the page do not run when the state is destroyed.
    const WorkScopePtr &scope() const { return m_scope; }

    ProviderContainer *container() const { return m_container; }
    Router *router() const;
    void toast(const QString &text);
    void toastFor(const QString &text, std::chrono::milliseconds duration);
    // Pops this page when it is the one on top.
    void close();
    // A step that takes this page away (closes or replaces it) runs now while the page is on top;
    // while others cover it, once they have gone, after the router's change that showed it again,
    // so it never takes a page above in its place. Never after the page left.
    void navigateWhenOnTop(std::function<void()> step);
    // Pops this page with `value`, now or once it is on top again.
    void closeWhenOnTop(const QVariant &value = {});
    // Replaces this page by the named route, now or once it is on top again.
    void replaceWhenOnTop(const QString &name, const QVariant &extra = {});
    // Pops every page the router can pop, down to the first one of the root stack.
    void popToFirst();

    void classBegin() override {}
    void componentComplete() override;

protected:
    virtual void onAttached() {}
    // The page left the root stack (its scope has ended); the state stays quiet from now on.
    virtual void onLeft() {}

private:
    void runWhenOnTop();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    quint64 m_pageKey = 0;
    bool m_attached = false;
    bool m_shown = false;
    std::vector<std::function<void()>> m_whenOnTop;
    WorkScopePtr m_scope = WorkScope::create(QStringLiteral("page"));
};
