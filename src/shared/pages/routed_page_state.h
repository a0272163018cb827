#pragma once

#include "shared/core/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>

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

    bool isShown() const { return m_shown; }
    bool isOnTop() const;
    quint64 pageKey() const { return m_pageKey; }

    ProviderContainer *container() const { return m_container; }
    Router *router() const;
    void toast(const QString &text);
    void toastFor(const QString &text, std::chrono::milliseconds duration);
    // Pops this page when it is the one on top.
    void close();
    // Pops every page the router can pop, down to the first one of the root stack.
    void popToFirst();

    void classBegin() override {}
    void componentComplete() override;

protected:
    virtual void onAttached() {}
    // The page left the root stack; the state stays quiet from now on.
    virtual void onLeft() {}
    // The pages above this one have gone: it is on top again.
    virtual void onBackOnTop() {}

private:
    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    quint64 m_pageKey = 0;
    bool m_attached = false;
    bool m_shown = false;
};
