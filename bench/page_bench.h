#pragma once

// What the page benches share beyond app_bench.h: the live delegates of a list and a scroll
// through its pages, the first object of a class, the sign-in, the root view signed in against
// the in-process stand-in, and the model-change-to-frame timer.

#include "app_bench.h"
#include "features/auth/providers/auth_notifier.h"
#include "support/fake_auth_routes.h"
#include "ui/root_view_harness.h"

#include <QCoroFuture>
#include <QQuickItem>

// Every item a list holds for its rows (header and footer included), the reuse pool's too: a list
// that reuses delegates keeps those that left its area for the next layouts, hidden by culling,
// which leaves them visible items.
inline int benchDelegateItems(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    int items = 0;
    for (QQuickItem *child : content->childItems())
        items += child->isVisible() ? 1 : 0;
    return items;
}

// The delegates a list shows or keeps ready: those within its view and its cache margin
// (`cacheBuffer`) on either side, header and footer included. Pooled delegates lie outside.
inline int benchLiveDelegates(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const qreal cache = list->property("cacheBuffer").toReal();
    const qreal top = list->property("contentY").toReal() - cache;
    const qreal bottom = list->property("contentY").toReal() + list->height() + cache;
    int live = 0;
    for (QQuickItem *child : content->childItems())
        live += child->isVisible() && child->y() + child->height() > top && child->y() < bottom ? 1 : 0;
    return live;
}

// The first object under `root` (itself included) whose class is `className`.
inline QObject *benchFindByClass(QObject *root, const char *className)
{
    if (!root)
        return nullptr;
    if (root->inherits(className))
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = benchFindByClass(child, className))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = benchFindByClass(child, className))
                return found;
        }
    }
    return nullptr;
}

// Signs in by phone with the stand-in's code (its sign-in routes must be installed).
inline bool benchSignIn(ProviderContainer &container, const QString &phone = QStringLiteral("13800138000"))
{
    AuthNotifier &auth = container.read(authProvider);
    QCoro::waitFor(auth.initialized());
    QCoro::waitFor(auth.loginWithPhoneCode(phone, QLatin1String(FakeAuthRoutes::devCode)));
    return auth.isAuthenticated();
}

// The root view in a 1280×800 window, signed in with the stand-in's phone and code. `install`
// adds the routes the bench needs before the view starts (the sign-in routes are always there).
inline bool benchStartSignedIn(RootViewHarness &harness, const std::function<void(FakeService &)> &install = {})
{
    FakeAuthRoutes::install(harness.service);
    if (install)
        install(harness.service);
    if (!harness.start(QStringLiteral("light")))
        return false;
    harness.window->resize(1280, 800);
    harness.window->show();
    return benchSignIn(*harness.container);
}

// Main-thread CPU time from the model's change to the end of the next frame, one sample a change.
class BenchChangeToFrame {
public:
    BenchChangeToFrame(QAbstractItemModel *model, QQuickWindow *window)
    {
        auto begin = [this] {
            if (m_start < 0)
                m_start = benchThreadCpuNs();
            framed = false;
        };
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model, begin);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model, begin);
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model, begin);
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] {
            if (m_start < 0)
                return;
            samples.push_back((benchThreadCpuNs() - m_start) / 1e6);
            m_start = -1;
            framed = true;
        }, Qt::DirectConnection);
    }

    std::vector<double> samples;
    bool framed = false; // a frame ended since the last change

private:
    qint64 m_start = -1;
};

// Scrolls `list` to its end until it holds `rows` rows, letting the view settle and pool what left
// the screen after each page; with `timing`, each page also waits for its frame. `maxLive`: the
// most live delegates after a page; `maxItems`: the most delegate items, the pooled ones too.
// False when no page came.
inline bool benchScrollToRows(QQuickItem *list, int rows, int *maxLive = nullptr,
                              const BenchChangeToFrame *timing = nullptr, int *maxItems = nullptr)
{
    while (list->property("count").toInt() < rows) {
        const int before = list->property("count").toInt();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        if (!benchSpinFor([&] { return list->property("count").toInt() > before && (!timing || timing->framed); },
                          10000)) {
            std::fprintf(stderr, "no page after %d rows\n", before);
            return false;
        }
        benchSpinFor([] { return false; }, 20);
        if (maxLive)
            *maxLive = std::max(*maxLive, benchLiveDelegates(list));
        if (maxItems)
            *maxItems = std::max(*maxItems, benchDelegateItems(list));
    }
    return true;
}
