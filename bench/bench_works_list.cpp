// The works page (配音作品) under the offscreen platform with 500 works on the stand-in service,
// loaded page by page as the list is scrolled to its end. Figures, main-thread CPU time from the
// model's change to the end of the next frame:
// - appending one page of 20 cards (rows inserted, delegates made): median, goal under 16 ms;
// - a refresh with 200 cards on the list (pulled at the top), median of five: goal under 50 ms.
//   Two refreshes are timed: one that brings a new work in front (every card replaced) and one
//   that finds the list unchanged (the 180 cards past the first page leave).
//
//   bench_works_list [works]          # default 500

#include "features/works/pages/work_list_page_state.h"
#include "page_bench.h"
#include "support/fake_dubbing_routes.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QJsonObject>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

QJsonObject benchWorkParam(int n)
{
    const QString text = QStringLiteral("欢迎光临本店，今日全场商品八折优惠，会员再享九五折，"
                                        "满两百元送精美礼品一份，活动仅限本周末，先到先得。第%1条")
                             .arg(n);
    return QJsonObject{{"dubbing_name", QStringLiteral("周末促销广播%1").arg(n)},
                       {"text", text},
                       {"text_len", text.size()},
                       {"speaker_id", 1 + n % 5},
                       {"audio_url", QStringLiteral("http://127.0.0.1:9/static/works/w%1.mp3").arg(n)}};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic"); // the frame's end on the main thread
    QGuiApplication app(argc, argv);
    const int total = argc > 1 ? std::max(220, QByteArray(argv[1]).toInt()) : 500;

    RootViewHarness harness;
    std::shared_ptr<FakeWorks> works;
    if (!benchStartSignedIn(harness, [&](FakeService &service) {
            works = addWorkRoutes(service);
            addSpeakerRoutes(service)->seedSamples();
        })) {
        std::fprintf(stderr, "the root view did not start signed in\n");
        return 1;
    }
    int serial = 0;
    for (; serial < total; ++serial)
        works->add(QStringLiteral("completed"), benchWorkParam(serial + 1));

    [[maybe_unused]] auto shown = harness.router().pushNamed(QStringLiteral("myWorks"));
    QQuickItem *page = nullptr;
    QQuickItem *list = nullptr;
    if (!benchSpinFor([&] {
            page = harness.currentRootPage();
            list = page ? qmltest::findItem(page, QStringLiteral("workList")) : nullptr;
            return list && list->property("count").toInt() > 0;
        }, 10000)) {
        std::fprintf(stderr, "the works page did not load\n");
        return 1;
    }
    auto *state = static_cast<WorkListPageState *>(benchFindByClass(page, "WorkListPageState"));
    auto *model = list->property("model").value<QAbstractItemModel *>();
    if (!state || !model) {
        std::fprintf(stderr, "the works page has no state or model\n");
        return 1;
    }
    benchSpinFor([] { return false; }, 200); // avatars and the first frame out of the way

    BenchChangeToFrame timing(model, harness.window);
    int maxLive = 0;
    QElapsedTimer wall;
    wall.start();
    const bool all = benchScrollToRows(list, total, &maxLive);
    const std::vector<double> appendMs = timing.samples;
    const qint64 appendWall = wall.elapsed();

    // Refreshes with 200 cards on the list, pulled at the top.
    auto refreshOnce = [&](bool newWork) -> double {
        if (newWork)
            works->add(QStringLiteral("completed"), benchWorkParam(++serial));
        if (!benchScrollToRows(list, 200))
            return -1;
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        benchSpinFor([] { return false; }, 50);
        timing.samples.clear();
        const int before = list->property("count").toInt();
        [[maybe_unused]] auto refreshed = state->refresh();
        if (!benchSpinFor([&] { return !timing.samples.empty() && list->property("count").toInt() < before; },
                          10000)) {
            std::fprintf(stderr, "the refresh did not replace the cards\n");
            return -1;
        }
        benchSpinFor([] { return false; }, 20);
        return timing.samples.front();
    };
    std::vector<double> replacedMs, unchangedMs;
    for (int run = 0; run < 5; ++run) {
        replacedMs.push_back(refreshOnce(true));
        unchangedMs.push_back(refreshOnce(false));
    }

    std::printf("works %d, pages appended %zu, wall %lld ms\n", all ? total : -1, appendMs.size(), appendWall);
    std::printf("append a page of 20 cards: median %.2f ms, max %.2f ms main-thread CPU (goal: median < 16 ms)\n",
                benchMedian(appendMs), benchMax(appendMs));
    std::printf("refresh over 200 cards, a new work in front (all replaced): median %.2f ms, max %.2f ms "
                "(goal < 50 ms)\n",
                benchMedian(replacedMs), benchMax(replacedMs));
    std::printf("refresh over 200 cards, list unchanged (180 leave): median %.2f ms, max %.2f ms (goal < 50 ms)\n",
                benchMedian(unchangedMs), benchMax(unchangedMs));
    std::printf("live card delegates: at most %d with a view of %.0f px\n", maxLive, list->height());
    const bool met = all && benchMedian(appendMs) < 16 && benchMedian(replacedMs) < 50 && benchMedian(unchangedMs) < 50
        && *std::min_element(replacedMs.begin(), replacedMs.end()) >= 0;
    return met ? 0 : 1;
}
