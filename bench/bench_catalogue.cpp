// Times appending pages to a template list: page k of 20 rows onto a list of 20(k-1) rows, k up
// to 100, through the list holder (state published), its row model (rows inserted) and a
// ListView attached to it. Goals: at most 0.5 ms a page, and pages 91-100 on average within 2x
// of pages 2-11. The median of five runs is printed.

#include "features/template/models/template_list_model.h"
#include "shared/providers/paged_list_holder.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPages = 100;
constexpr int kPageSize = 20;

TemplateParam benchParam(int n)
{
    TemplateParam param;
    param.dubbingName = QStringLiteral("开业大吉%1").arg(n);
    param.text = QStringLiteral("<speak>欢迎光临，本店今日全场八折优惠。</speak>");
    param.speakerId = 1 + n % 25;
    param.audioUrl = QStringLiteral("https://cdn.miravo.example/audio/%1.mp3").arg(n);
    return param;
}

// Answers at once: the cursor is the number of the page asked for.
QCoro::Task<ApiResult<ListPage<Template>>> benchPage(std::optional<QString> cursor)
{
    const int page = cursor ? cursor->toInt() : 0;
    ListPage<Template> out;
    for (int i = 0; i < kPageSize; ++i) {
        const int n = page * kPageSize + i;
        out.items.append(Template{QStringLiteral("t%1").arg(n), n, benchParam(n)});
    }
    if (page + 1 < kPages)
        out.nextCursor = QString::number(page + 1);
    co_return ApiOk(out);
}

// A category's list as the template page holds one, over the page above.
class BenchHolder : public PagedListHolder<Template> {
public:
    BenchHolder() : PagedListHolder<Template>(&benchPage) {}
    QCoro::Task<> refresh() { return loadFirst(true); }
};

// Microseconds for each page k = 2..kPages (index k-2).
std::vector<double> oneRun(QQmlEngine &engine)
{
    auto holder = std::make_shared<BenchHolder>();
    std::unique_ptr<TemplateListModel> model(TemplateListModel::forHolder(holder, nullptr));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "ListView { width: 400; height: 800\n"
                      "  delegate: Text { required property string templateId; width: 400; height: 120; text: templateId } }",
                      QUrl());
    std::unique_ptr<QObject> view(component.create());
    view->setProperty("model", QVariant::fromValue(static_cast<QObject *>(model.get())));
    holder->loadFirst(false);
    QCoreApplication::processEvents();

    std::vector<double> us;
    for (int k = 2; k <= kPages; ++k) {
        const auto start = std::chrono::steady_clock::now();
        holder->loadMore();
        const auto end = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        QCoreApplication::processEvents(); // the view lays out between two pages, as on screen
    }
    if (model->rowCount() != kPages * kPageSize)
        std::fprintf(stderr, "unexpected row count %d\n", model->rowCount());
    return us;
}

double average(const std::vector<double> &v, int from, int to)
{
    double sum = 0;
    for (int k = from; k <= to; ++k)
        sum += v[k - 2];
    return sum / (to - from + 1);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    oneRun(engine); // warm up

    std::vector<double> early, late, worst;
    for (int run = 0; run < 5; ++run) {
        const std::vector<double> us = oneRun(engine);
        early.push_back(average(us, 2, 11));
        late.push_back(average(us, 91, 100));
        worst.push_back(*std::max_element(us.begin(), us.end()));
    }
    const double e = median(early);
    const double l = median(late);
    std::printf("append page (20 rows), median of 5 runs:\n");
    std::printf("  pages 2-11:   %.1f us a page\n", e);
    std::printf("  pages 91-100: %.1f us a page (%.2fx of pages 2-11)\n", l, l / e);
    std::printf("  slowest page: %.1f us\n", median(worst));
    std::printf("goal: <= 500 us a page and <= 2x: %s\n", (std::max(e, l) <= 500 && l <= 2 * e) ? "met" : "NOT met");
    return 0;
}
