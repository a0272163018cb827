/*
 * Wraps the shared Router for QML: navigation calls pass through after JS values are turned into
 * plain variants, and router signals are emitted again, with root stack changes turned into lists
 * of page maps. The constructor also watches every stack change for a new page on top, and then
 * asks PressBursts to hold the current burst for as long as that page stays on top. Pages become
 * maps through pageToVariant, which points pages with no QML file at a placeholder under the
 * module root.
 */
#include "shared/core/app_router.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/press_bursts.h"

#include <QJSValue>
#include <QQmlEngine>

namespace {
const QString kModuleRoot = QStringLiteral("qrc:/qt/qml/Miravo/");
const QString kPlaceholderFile = QStringLiteral("shared/pages/PlaceholderPage.qml");

// JS objects reach C++ as QJSValue inside a QVariant; pages read plain maps and lists.
QVariant plain(const QVariant &value)
{
    // Example: a JS object {id: 3} arrives as a QJSValue and leaves as a QVariantMap; any other
    // variant is returned unchanged.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

QVariantList toVariantList(const QList<RoutePage> &pages)
{
    QVariantList list;
    for (const RoutePage &page : pages)
        list << AppRouter::pageToVariant(page);
    return list;
}
} // namespace

AppRouter::AppRouter(std::shared_ptr<Router> router, QObject *parent) : QObject(parent), m_router(std::move(router))
{
    connect(m_router.get(), &Router::locationChanged, this, &AppRouter::locationChanged);
    connect(m_router.get(), &Router::currentTabChanged, this, &AppRouter::currentTabChanged);
    connect(m_router.get(), &Router::tabStackChanged, this, &AppRouter::tabStackChanged);
    connect(m_router.get(), &Router::rootStackChanged, this,
            [this](int kept, const QList<RoutePage> &removed, const QList<RoutePage> &added) {
                Q_EMIT rootStackChanged(kept, toVariantList(removed), toVariantList(added));
            });
    connect(m_router.get(), &Router::windowClosingChanged, this, &AppRouter::closingWindowChanged);
    const RoutePage *top = m_router->topPage();
    // Seeded before the burst slots are connected, so the first stack change is compared with the
    // page shown at start; 0 stands for no page.
    m_topKey = top ? top->key : 0;
    // Any of the three stack signals can change the top page, so each one triggers the check.
    connect(m_router.get(), &Router::rootStackChanged, this, &AppRouter::holdBurstOnNewTop);
    connect(m_router.get(), &Router::currentTabChanged, this, &AppRouter::holdBurstOnNewTop);
    connect(m_router.get(), &Router::tabStackChanged, this, &AppRouter::holdBurstOnNewTop);
}

void AppRouter::holdBurstOnNewTop()
{
    const RoutePage *top = m_router->topPage();
    const quint64 key = top ? top->key : 0;
    // A change that leaves the same page on top holds nothing.
    if (key == m_topKey)
        return;
    m_topKey = key;
    // The predicate is true only while the router still exists and the page with this key is on
    // top; the QPointer keeps a destroyed router from being read.
    PressBursts::holdCurrentBurst([router = QPointer<Router>(m_router.get()), key] {
        const RoutePage *now = router ? router->topPage() : nullptr;
        return now && now->key == key;
    });
}

AppRouter *AppRouter::create(QQmlEngine *engine, QJSEngine *)
{
    ProviderContainer *container = ProviderContainer::fromEngine(engine);
    Q_ASSERT_X(container, "AppRouter", "the engine has no provider container attached");
    // The engine must carry a ProviderContainer; the router comes from its routerProvider.
    return new AppRouter(container->handle(routerProvider));
}

QVariantMap AppRouter::pageToVariant(const RoutePage &page)
{
    const QString &file = page.pageFile;
    // An empty pageFile marks a page with no QML yet: source becomes kModuleRoot plus the
    // placeholder file, and pageName is added to properties so the placeholder can show it.
    const bool placeholder = file.isEmpty();
    QVariantMap properties{{QStringLiteral("args"), page.args}};
    if (placeholder)
        properties.insert(QStringLiteral("pageName"), page.pageName);
    return {
        {QStringLiteral("key"), page.key},
        {QStringLiteral("name"), page.name ? QVariant(*page.name) : QVariant::fromValue(nullptr)},
        {QStringLiteral("location"), page.location},
        {QStringLiteral("pageName"), page.pageName},
        {QStringLiteral("source"), kModuleRoot + (placeholder ? kPlaceholderFile : file)},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("transition"), transitionName(page.transition)},
        {QStringLiteral("isShell"), page.isShell},
    };
}

QString AppRouter::location() const
{
    return m_router->location();
}

int AppRouter::currentTab() const
{
    return m_router->currentTab();
}

bool AppRouter::canPop() const
{
    return m_router->canPop();
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    m_router->go(location, plain(extra));
}

void AppRouter::goNamed(const QString &name, const QVariant &extra)
{
    m_router->goNamed(name, plain(extra));
}

void AppRouter::goBranch(int tab)
{
    m_router->goBranch(tab);
}

void AppRouter::push(const QString &location, const QVariant &extra)
{
    // A QML caller does not wait for the popped value; the task finishes on its own.
    [[maybe_unused]] auto task = m_router->push(location, plain(extra));
}

void AppRouter::pushNamed(const QString &name, const QVariant &extra)
{
    [[maybe_unused]] auto task = m_router->pushNamed(name, plain(extra));
}

void AppRouter::pop(const QVariant &value)
{
    m_router->pop(plain(value));
}

bool AppRouter::handleBack()
{
    return m_router->handleBack();
}

bool AppRouter::handleDismiss()
{
    // Passes BackKey::dismiss, where handleBack uses the router's default key.
    return m_router->handleBack(BackKey::dismiss);
}

bool AppRouter::interceptWindowClose()
{
    return m_router->interceptWindowClose();
}

bool AppRouter::closingWindow() const
{
    return m_router->isClosingWindow();
}

QString AppRouter::closingWindowText() const
{
    return m_router->closingWindowText();
}

QVariantList AppRouter::rootPages() const
{
    return toVariantList(m_router->rootStack());
}

QVariantList AppRouter::tabPages(int tab) const
{
    // Example: tab -1 or Router::tabCount lies outside 0..tabCount-1 and gives an empty list
    // without reaching the router.
    if (tab < 0 || tab >= Router::tabCount)
        return {};
    return toVariantList(m_router->tabStack(tab));
}
