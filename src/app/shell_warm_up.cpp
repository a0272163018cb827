#include "app/shell_warm_up.h"

#include "shared/core/app_router.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "utils/logger.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <exception>

namespace {
const QString kHome = QStringLiteral("/home");

void logFailure(const QString &what)
{
    appLog().w(QStringLiteral("[WarmUp] %1; the shell is built without it").arg(what));
}

} // namespace

ShellWarmUp::ShellWarmUp(QQmlEngine &engine, std::shared_ptr<Router> router, QObject *owner)
    : QObject(owner), m_engine(&engine), m_router(std::move(router))
{
}

void ShellWarmUp::scheduleAfterFirstFrame(QQuickWindow &window, QQmlEngine &engine, ProviderContainer &container)
{
    QPointer<QQmlEngine> engineAlive(&engine);
    QPointer<ProviderContainer> containerAlive(&container);
    QPointer<QQuickWindow> windowAlive(&window);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto done = std::make_shared<bool>(false);
    // Queued: a render thread may report the frame; the warm-up runs on the window's thread.
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [engineAlive, containerAlive, windowAlive, connection, done] {
            if (std::exchange(*done, true))
                return;
            QObject::disconnect(*connection);
            if (engineAlive && containerAlive && windowAlive)
                run(*engineAlive, *containerAlive, windowAlive);
        },
        Qt::QueuedConnection);
}

ShellWarmUp *ShellWarmUp::run(QQmlEngine &engine, ProviderContainer &container, QObject *owner)
{
    std::shared_ptr<Router> router;
    try {
        router = container.handle(routerProvider);
    } catch (...) {
        logFailure(QStringLiteral("no router: ") + exceptionText(std::current_exception()));
    }
    auto *warmUp = new ShellWarmUp(engine, router, owner);

    // Only while the shell is not shown yet; the compiled pages go once the route has made it.
    if (router && router->currentTab() < 0) {
        connect(router.get(), &Router::currentTabChanged, warmUp, [warmUp] {
            if (warmUp->m_router->currentTab() >= 0)
                warmUp->release();
        });
        try {
            const QList<QUrl> sources = pageSources(kHome);
            for (const QUrl &source : sources)
                warmUp->compile(source);
        } catch (...) {
            logFailure(QStringLiteral("the pages of /home were not compiled: ") + exceptionText(std::current_exception()));
        }
    }

    // The shared music player is left to the shell: it is cheap to make, and its platform player
    // (the media framework and the sound server) waits for the first playback.

    if (!warmUp->m_router || warmUp->m_router->currentTab() >= 0)
        warmUp->release();
    return warmUp;
}

QList<QUrl> ShellWarmUp::pageSources(const QString &location)
{
    // A router of its own, without observers, resolves the location exactly as the app's would.
    Router preview(location, {});
    QList<QUrl> sources;
    auto add = [&sources](const RoutePage &page) {
        sources << QUrl(AppRouter::pageToVariant(page).value(QStringLiteral("source")).toString());
    };
    for (const RoutePage &page : preview.rootStack()) {
        add(page);
        if (page.isShell && preview.currentTab() >= 0) {
            for (const RoutePage &tabPage : preview.tabStack(preview.currentTab()))
                add(tabPage);
        }
    }
    return sources;
}

QList<QQmlComponent *> ShellWarmUp::components() const
{
    QList<QQmlComponent *> list;
    for (const QPointer<QQmlComponent> &component : m_components) {
        if (component)
            list << component.data();
    }
    return list;
}

void ShellWarmUp::compile(const QUrl &source)
{
    if (!m_engine)
        return;
    auto *component = new QQmlComponent(m_engine, this);
    m_components << component;
    connect(component, &QQmlComponent::statusChanged, this, [this, component] { onStatusChanged(component); });
    component->loadUrl(source, QQmlComponent::Asynchronous);
    // A file the engine has already loaded is ready at once, without a status change.
    onStatusChanged(component);
}

void ShellWarmUp::onStatusChanged(QQmlComponent *component)
{
    const QQmlComponent::Status status = component->status();
    if (status == QQmlComponent::Loading || status == QQmlComponent::Null)
        return;
    if (m_settled.contains(component))
        return;
    m_settled.insert(component);
    if (status == QQmlComponent::Error)
        logFailure(component->url().toString() + QStringLiteral(" did not compile: ")
                   + component->errorString().trimmed());
}

void ShellWarmUp::release()
{
    // The router has made the shell from the engine's type cache by now.
    for (const QPointer<QQmlComponent> &component : std::as_const(m_components)) {
        if (component)
            component->deleteLater();
    }
    m_components.clear();
    deleteLater();
}
