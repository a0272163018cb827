// The consumption page under the offscreen platform with 1,000 records, loaded page by page from
// the stand-in service as the list is scrolled to its end. Per appended page of 20 rows: the main
// thread's CPU time from the rows' insertion to the end of the next frame (goal: median under
// 16 ms), and the number of live row delegates (goal: bounded by two screens, not by the records).
//
//   bench_quota_lists [records]          # default 1000

#include "features/auth/providers/auth_notifier.h"
#include "support/fake_auth_routes.h"
#include "support/fake_order_routes.h"
#include "support/fake_profile_routes.h"
#include "ui/root_view_harness.h"

#include <QAbstractItemModel>
#include <QCoroFuture>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool spinFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int liveDelegates(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    int live = 0;
    for (QQuickItem *child : content->childItems())
        live += child->isVisible() ? 1 : 0;
    return live;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int total = argc > 1 ? std::max(20, QByteArray(argv[1]).toInt()) : 1000;

    RootViewHarness harness;
    FakeAuthRoutes::install(harness.service);
    FakeProfileRoutes::install(harness.service);
    FakeOrderRoutes *orders = FakeOrderRoutes::install(harness.service);
    if (!harness.start(QStringLiteral("light"))) {
        std::fprintf(stderr, "the root view did not start\n");
        return 1;
    }
    harness.window->resize(1280, 800);
    harness.window->show();
    AuthNotifier &auth = harness.container->read(authProvider);
    QCoro::waitFor(auth.initialized());
    QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));

    const QString user = QStringLiteral("u13800138000");
    const QString package = QStringLiteral("up-%1-1").arg(user);
    orders->seedAccount(user);
    QList<QJsonObject> &records = orders->consumptions[package];
    records.clear();
    for (int i = 0; i < total; ++i) {
        records.append(QJsonObject{{"id", QStringLiteral("c-%1").arg(i + 1)},
                                   {"work_id", QStringLiteral("w%1").arg(i + 1)},
                                   {"source_type", "export"},
                                   {"package_id", package},
                                   {"text_length", 120 + i % 300},
                                   {"deducted_count", 1 + i % 2},
                                   {"created_at", QStringLiteral("2026-01-%1T%2:05:00+08:00")
                                                      .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                                      .arg(8 + i % 12, 2, 10, QLatin1Char('0'))}});
    }

    [[maybe_unused]] auto page = harness.router().pushNamed(QStringLiteral("dubbingConsumption"), package);
    QQuickItem *list = nullptr;
    if (!spinFor([&] {
            list = harness.currentRootPage() ? qmltest::findItem(harness.currentRootPage(), QStringLiteral("consumptionList"))
                                             : nullptr;
            return list && list->property("count").toInt() > 0;
        }, 10000)) {
        std::fprintf(stderr, "the consumption page did not load\n");
        return 1;
    }
    auto *model = list->property("model").value<QAbstractItemModel *>();

    // One sample per appended page: CPU time of the main thread from the insertion to the end of
    // the next frame.
    std::vector<double> pageMs;
    int maxLive = 0;
    qint64 insertStart = -1;
    bool frameAfterInsert = false;
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model, [&] {
        insertStart = threadCpuNs();
        frameAfterInsert = false;
    });
    QObject::connect(harness.window, &QQuickWindow::afterRendering, harness.window, [&] {
        if (insertStart < 0)
            return;
        pageMs.push_back((threadCpuNs() - insertStart) / 1e6);
        insertStart = -1;
        frameAfterInsert = true;
    }, Qt::DirectConnection);

    QElapsedTimer wall;
    wall.start();
    int rows = list->property("count").toInt();
    while (rows < total) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        if (!spinFor([&] { return list->property("count").toInt() > rows && frameAfterInsert; }, 10000)) {
            std::fprintf(stderr, "no page after %d rows\n", rows);
            break;
        }
        rows = list->property("count").toInt();
        spinFor([] { return false; }, 20); // let the view settle and pool what left the screen
        maxLive = std::max(maxLive, liveDelegates(list));
    }
    const double rowHeight = 64;
    const int twoScreens = int(2 * list->height() / rowHeight) + 2;
    std::printf("records %d, pages appended %zu, wall %lld ms\n", rows, pageMs.size(), qint64(wall.elapsed()));
    std::printf("append a page: median %.2f ms, max %.2f ms main-thread CPU (goal: median < 16 ms)\n", median(pageMs),
                pageMs.empty() ? 0.0 : *std::max_element(pageMs.begin(), pageMs.end()));
    std::printf("live row delegates: at most %d with a view of %.0f px (two screens: %d rows)\n", maxLive,
                list->height(), twoScreens);
    return rows >= total && maxLive <= twoScreens ? 0 : 1;
}
