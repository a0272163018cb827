#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

class ProviderContainer;
class QQmlComponent;
class QQmlEngine;
class QQuickWindow;
class Router;

// Uses the splash's idle time to prepare the first shell, so that going to /home does not pay for
// loading the shell's QML: the pages the router shows for /home are compiled in the background on
// the view's engine. The shell page itself is still made by the route. Nothing here can fail the
// start: an error is logged and ignored.
class ShellWarmUp : public QObject {
    Q_OBJECT
public:
    // Warms up once `window` has drawn its first frame, so the splash is not delayed.
    static void scheduleAfterFirstFrame(QQuickWindow &window, QQmlEngine &engine, ProviderContainer &container);

    // Starts the warm-up now. The object belongs to `owner`, which must go before the engine
    // does (the root window), and keeps the compiled components until the router shows the
    // shell, then lets them go with itself.
    static ShellWarmUp *run(QQmlEngine &engine, ProviderContainer &container, QObject *owner);

    // The QML files the router shows for `location`, bottom to top (for a tab: the shell, then
    // the tab's first page).
    static QList<QUrl> pageSources(const QString &location);

    // The components being compiled or compiled; empty once released.
    QList<QQmlComponent *> components() const;

private:
    ShellWarmUp(QQmlEngine &engine, std::shared_ptr<Router> router, QObject *owner);
    void compile(const QUrl &source);
    void onStatusChanged(QQmlComponent *component);
    void release();

    QPointer<QQmlEngine> m_engine;
    std::shared_ptr<Router> m_router;
    QList<QPointer<QQmlComponent>> m_components;
    QSet<const QQmlComponent *> m_settled; // status logged once
};
