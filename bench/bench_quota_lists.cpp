// The consumption page under the offscreen platform with 1,000 records, loaded page by page from
// the stand-in service as the list is scrolled to its end. Per appended page of 20 rows: the main
// thread's CPU time from the rows' insertion to the end of the next frame (goal: median under
// 16 ms), and the number of live row delegates, those shown or kept ready in the list's cache
// margin (goal: bounded by two screens, not by the records). The list reuses its delegates: rows
// that left that area wait in its reuse pool for the next layouts, hidden; they are counted apart.
//
//   bench_quota_lists [records]          # default 1000

#include "page_bench.h"
#include "support/fake_order_routes.h"
#include "support/fake_profile_routes.h"

#include <QAbstractItemModel>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic"); // the frame's end on the main thread
    QGuiApplication app(argc, argv);
    const int total = argc > 1 ? std::max(20, QByteArray(argv[1]).toInt()) : 1000;

    RootViewHarness harness;
    FakeOrderRoutes *orders = nullptr;
    if (!benchStartSignedIn(harness, [&](FakeService &service) {
            FakeProfileRoutes::install(service);
            orders = FakeOrderRoutes::install(service);
        })) {
        std::fprintf(stderr, "the root view did not start signed in\n");
        return 1;
    }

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
    if (!benchSpinFor([&] {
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
    BenchChangeToFrame timing(model, harness.window);
    std::vector<double> &pageMs = timing.samples;
    int maxLive = 0;
    int maxItems = 0;

    QElapsedTimer wall;
    wall.start();
    benchScrollToRows(list, total, &maxLive, &timing, &maxItems);
    const int rows = list->property("count").toInt();
    const double rowHeight = 64;
    const int twoScreens = int(2 * list->height() / rowHeight) + 2;
    std::printf("records %d, pages appended %zu, wall %lld ms\n", rows, pageMs.size(), qint64(wall.elapsed()));
    std::printf("append a page: median %.2f ms, max %.2f ms main-thread CPU (goal: median < 16 ms)\n", benchMedian(pageMs),
                benchMax(pageMs));
    std::printf("live row delegates: at most %d with a view of %.0f px (two screens: %d rows); with the reuse "
                "pool: at most %d\n",
                maxLive, list->height(), twoScreens, maxItems);
    return rows >= total && maxLive <= twoScreens ? 0 : 1;
}
