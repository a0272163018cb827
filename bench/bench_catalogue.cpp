// The catalogue's figures, in a Release build under the offscreen platform:
// - paging: appending page k of 20 rows to a template list of 20(k-1) rows, k up to 100, through
//   the list holder (state published), its row model (rows inserted) and a ListView attached to
//   it. Goals: at most 0.5 ms a page, and pages 91-100 on average within 2x of pages 2-11;
// - home: from the home route's push to the first frame showing the category grid and the first
//   featured card with data (goal <= 300 ms), and to the frame where every banner image shows
//   (goal <= 600 ms), against the seeded stand-in in-process (on a thread of its own, answering
//   at once);
// - images: from the first content frame until banners and icons show, the longest GUI-thread
//   stall (lateness of a 5 ms repeating timer; goal <= 30 ms), and the cost of decoding one
//   banner on the GUI thread (well above 30 ms, or the stall figure proves nothing);
// - streaming: uploading 64 MB (a track of 我的音乐) and downloading 64 MB into the download
//   cache each raise the client's peak resident memory by less than 16 MB, against the stand-in
//   program in its own process.
// Each home run is a fresh process (nothing cached); the medians of five runs are printed.
//
//   bench_catalogue [paging|home|streaming]...          # all three by default

#include "features/auth/providers/auth_notifier.h"
#include "features/home/pages/home_page_state.h"
#include "features/music/services/bgm_api_service.h"
#include "features/template/models/template_list_model.h"
#include "page_bench.h"
#include "shared/core/cancel_token.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/features/share/audio_file_download.h"
#include "shared/providers/global_providers.h"
#include "shared/providers/paged_list_holder.h"
#include "support/await_task.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_platform.h"
#include "support/fake_profile_routes.h"
#include "utils/logger.h"
#include "utils/storage_manager.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// Paging: page k of 20 rows onto a template list of 20(k-1) rows.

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
    out.items.resize(kPageSize);
    for (int i = 0; i < kPageSize; ++i) {
        const int n = page * kPageSize + i;
        Template &item = out.items[i];
        item.id = QStringLiteral("t%1").arg(n);
        item.useCount = n;
        item.param = benchParam(n);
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
    if (model->rowCount() != kPages * kPageSize) {
        std::fprintf(stderr, "unexpected row count %d\n", model->rowCount());
        return {};
    }
    return us;
}

double average(const std::vector<double> &v, int from, int to)
{
    double sum = 0;
    for (int k = from; k <= to; ++k)
        sum += v[k - 2];
    return sum / (to - from + 1);
}

bool runPaging()
{
    QQmlEngine engine;
    oneRun(engine); // warm up

    std::vector<double> early, late, worst;
    for (int run = 0; run < 5; ++run) {
        const std::vector<double> us = oneRun(engine);
        if (us.empty())
            return false;
        early.push_back(average(us, 2, 11));
        late.push_back(average(us, 91, 100));
        worst.push_back(*std::max_element(us.begin(), us.end()));
    }
    const double e = benchMedian(early);
    const double l = benchMedian(late);
    std::printf("append page (20 rows), median of 5 runs:\n");
    std::printf("  pages 2-11:   %.1f us a page\n", e);
    std::printf("  pages 91-100: %.1f us a page (%.2fx of pages 2-11)\n", l, l / e);
    std::printf("  slowest page: %.1f us\n", benchMedian(worst));
    const bool met = std::max(e, l) <= 500 && l <= 2 * e;
    std::printf("goal: <= 500 us a page and <= 2x: %s\n", met ? "met" : "NOT met");
    return met;
}

// Home: one load in this process. Prints "key=value" lines for the parent.

// Every Image under `root` that has a source: all ready?
bool homeBenchImagesReady(QQuickItem *root, int *count = nullptr)
{
    int seen = 0;
    bool ready = true;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->inherits("QQuickImage") && !item->property("source").toUrl().isEmpty()) {
            ++seen;
            ready = ready && item->property("status").toInt() == 1; // Image.Ready
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    if (count)
        *count = seen;
    return root && ready && seen > 0;
}

int runHomeChild(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    appLog().setSink([](const QString &) {});
    appLog().setConsoleSink([](const QString &) {});

    // The stand-in on its own thread, its pictures painted before the clock starts: what is
    // timed is the client.
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    FakeService *service = nullptr;
    QByteArray bannerPng;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            service = new FakeService();
            FakeAuthRoutes::install(*service);
            FakeProfileRoutes::install(*service);
            addSpeakerRoutes(*service)->seedSamples();
            std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(*service);
            catalogue->seedSamples();
            for (const QString &path : catalogue->mediaMakers.keys())
                catalogue->media(path);
            bannerPng = catalogue->media(QStringLiteral("/static/banners/1.png"));
            if (!service->start())
                qFatal("the stand-in service did not start");
        },
        Qt::BlockingQueuedConnection);

    int code = 1;
    {
        RootViewHarness harness;
        harness.serviceUrl = service->baseUrl();
        if (!harness.start(QStringLiteral("light"))) {
            std::fprintf(stderr, "the root view did not start\n");
            return 1;
        }
        harness.window->resize(1280, 800);
        harness.window->show();
        benchSpinFor([] { return false; }, 100);

        qint64 pushNs = 0, contentNs = 0, bannerListNs = 0, bannersNs = 0, imagesNs = 0;
        double worstLateMs = 0; // between the first content frame and every image shown
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double late = sinceTick.nsecsElapsed() / 1e6 - 5;
            sinceTick.restart();
            if (contentNs && !imagesNs)
                worstLateMs = std::max(worstLateMs, late);
        });

        Router &router = harness.router();
        QObject::connect(&router, &Router::locationChanged, &router, [&] {
            if (router.location() == QLatin1String("/home") && !pushNs)
                pushNs = benchMonotonicNs();
        });
        // Looked up once each, so the checks cost little on the thread being timed.
        QPointer<HomePageState> home;
        QPointer<QQuickItem> list, banners, pager;
        auto find = [&harness](QPointer<QQuickItem> &item, const char *name) {
            if (!item)
                item = qmltest::findItem(harness.window->contentItem(), QLatin1String(name));
            return item.data();
        };
        QObject::connect(harness.window, &QQuickWindow::frameSwapped, harness.window, [&] {
            if (!pushNs || imagesNs)
                return;
            if (!home)
                home = static_cast<HomePageState *>(benchFindByClass(harness.window->contentItem(), "HomePageState"));
            if (!home)
                return;
            const qint64 now = benchMonotonicNs();
            if (!bannerListNs && home->bannerStatus() == HomePageState::Status::Loaded)
                bannerListNs = now;
            if (!contentNs && find(list, "homeList")) {
                QQuickItem *first = nullptr;
                if (list->property("count").toInt() > 0)
                    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
                if (home->categoryStatus() == HomePageState::Status::Loaded && first && first->isVisible()
                    && first->mapToScene(QPointF(0, 0)).y() < harness.window->height())
                    contentNs = now;
            }
            if (!bannersNs && find(banners, "homeBanners") && banners->isVisible() && homeBenchImagesReady(banners))
                bannersNs = now;
            if (contentNs && bannersNs && homeBenchImagesReady(find(pager, "homeCategoryPager")))
                imagesNs = now;
        });

        sinceTick.start();
        ticker.start();
        router.go(QStringLiteral("/home"));
        const bool shown = benchSpinFor([&] { return imagesNs != 0; }, 10000);
        ticker.stop();

        int bannerCount = 0;
        homeBenchImagesReady(banners, &bannerCount);
        std::printf("content_ms=%.1f\nbanner_list_ms=%.1f\nbanners_ms=%.1f\nimages_ms=%.1f\nstall_ms=%.1f\n"
                    "banner_count=%d\n",
                    contentNs ? (contentNs - pushNs) / 1e6 : -1.0, bannerListNs ? (bannerListNs - pushNs) / 1e6 : -1.0,
                    bannersNs ? (bannersNs - pushNs) / 1e6 : -1.0,
                    imagesNs ? (imagesNs - pushNs) / 1e6 : -1.0, worstLateMs, bannerCount);

        // One banner decoded here, as the carousel asks for it.
        const QSize box(harness.window->width(), home ? int(home->bannerHeight(harness.window->width())) : 720);
        std::vector<double> decodeMs;
        for (int i = 0; i < 5; ++i) {
            QBuffer buffer(&bannerPng);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Cropped to the box: scaled to cover it, as the carousel's image asks.
            reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatioByExpanding));
            const qint64 start = benchMonotonicNs();
            const QImage image = reader.read();
            decodeMs.push_back((benchMonotonicNs() - start) / 1e6);
            if (image.isNull())
                std::fprintf(stderr, "the banner does not decode\n");
        }
        std::printf("decode_ms=%.1f\nbanner_box=%dx%d\n", benchMedian(decodeMs), box.width(), box.height());
        std::fflush(stdout);
        code = shown ? 0 : 1;
    }
    QMetaObject::invokeMethod(&anchor, [&] { delete service; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return code;
}

// The child's "key=value" lines.
QHash<QByteArray, double> homeBenchRead(const QByteArray &output)
{
    QHash<QByteArray, double> values;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed().toDouble());
    }
    return values;
}

std::optional<QHash<QByteArray, double>> runChildProcess(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return homeBenchRead(child.readAllStandardOutput());
}

bool runHome()
{
    std::vector<double> content, banners, images, stall, decode;
    for (int run = 1; run <= 5; ++run) {
        const std::optional<QHash<QByteArray, double>> v = runChildProcess({QStringLiteral("--home-child")});
        if (!v) {
            std::fprintf(stderr, "home run %d failed\n", run);
            return false;
        }
        std::printf("home run %d: content %.1f ms, banner list %.1f ms, banners %.1f ms (%d), banners and icons "
                    "%.1f ms, longest stall %.1f ms, one banner decoded %.1f ms\n",
                    run, v->value("content_ms"), v->value("banner_list_ms"), v->value("banners_ms"),
                    int(v->value("banner_count")),
                    v->value("images_ms"), v->value("stall_ms"), v->value("decode_ms"));
        content.push_back(v->value("content_ms"));
        banners.push_back(v->value("banners_ms"));
        images.push_back(v->value("images_ms"));
        stall.push_back(v->value("stall_ms"));
        decode.push_back(v->value("decode_ms"));
    }
    std::printf("home, median of 5: first content frame %.1f ms (goal <= 300), every banner shown %.1f ms "
                "(goal <= 600), banners and icons %.1f ms\n",
                benchMedian(content), benchMedian(banners), benchMedian(images));
    std::printf("images, median of 5: longest GUI-thread stall %.1f ms (goal <= 30; worst run %.1f ms); one banner "
                "decoded on the GUI thread %.1f ms (must be well above 30)\n",
                benchMedian(stall), benchMax(stall), benchMedian(decode));
    // Without a banner decode dearer than the stall goal, a short stall proves nothing.
    return benchMedian(content) <= 300 && benchMedian(banners) <= 600 && benchMedian(stall) <= 30
        && benchMedian(decode) > 30;
}

// Streaming: the client in this process against the stand-in program.

int runStreamChild(int argc, char **argv, const QString &serviceUrl)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    configureApplication();
    appLog().setSink([](const QString &) {});
    appLog().setConsoleSink([](const QString &) {});
    AppConfig::setApiBaseUrlOverride(QUrl(serviceUrl));

    QTemporaryDir files;
    StorageManager::setTemporaryDirectory(files.filePath(QStringLiteral("cache")));
    std::unique_ptr<ProviderContainer> container = benchRootContainer(files);
    if (!benchSignIn(*container)) {
        std::fprintf(stderr, "not signed in\n");
        return 1;
    }

    // 64 MB of noise, written a mebibyte at a time so the file never sits in this process.
    constexpr qint64 size = 64 * 1024 * 1024;
    const QString source = files.filePath(QStringLiteral("long-track.mp3"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray piece(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(7);
        for (qint64 written = 0; written < size; written += piece.size()) {
            rng.generate(reinterpret_cast<quint32 *>(piece.data()), reinterpret_cast<quint32 *>(piece.data() + piece.size()));
            file.write(piece);
        }
    }

    const bool resets = benchResetPeakResident();
    qint64 before = benchResidentKb("VmRSS:");
    QElapsedTimer wall;
    wall.start();
    const ApiResult<UserBgm> uploaded = awaitTask(
        container->read(bgmApiServiceProvider).upload(QStringLiteral("长音轨"), QStringLiteral("long-track.mp3"), source,
                                                      [](double) {}));
    const qint64 uploadMs = wall.elapsed();
    const qint64 uploadPeak = benchResidentKb("VmHWM:");
    if (!uploaded.isOk()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(uploaded.error().message().value_or(QStringLiteral("?"))));
        return 1;
    }
    std::printf("upload_rise_kb=%lld\nupload_ms=%lld\n", uploadPeak - before, uploadMs);

    benchResetPeakResident();
    before = benchResidentKb("VmRSS:");
    const QString url = uploaded.value().audioUrl;
    const QString target = AudioDownloadService::cachedFilePath(url);
    qint64 maxChunk = 0, lastGot = 0;
    wall.restart();
    const AudioFileDownloadResult downloaded = QCoro::waitFor(
        downloadAudioFile(container->read(clockProvider), url, target, CancelToken(), [&](qint64 got, qint64) {
            maxChunk = std::max(maxChunk, got - lastGot);
            lastGot = got;
        }));
    const qint64 downloadMs = wall.elapsed();
    const qint64 downloadPeak = benchResidentKb("VmHWM:");
    if (downloaded.kind != AudioFileDownloadResult::Kind::Saved || QFileInfo(target).size() != size) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(downloaded.message));
        return 1;
    }
    std::printf("download_rise_kb=%lld\ndownload_ms=%lld\ndownload_piece_kb=%lld\npeak_reset=%d\n",
                downloadPeak - before, downloadMs, maxChunk / 1024, resets ? 1 : 0);
    std::fflush(stdout);
    container.reset();
    return 0;
}

bool runStreaming()
{
    const BenchStandInProgram standIn(QStringLiteral(MIRAVO_DEV_SERVICE_PATH));
    const QString serviceUrl = standIn.url();
    if (serviceUrl.isEmpty()) {
        std::fprintf(stderr, "the stand-in program did not start\n");
        return false;
    }
    std::vector<double> upload, download;
    bool ok = true;
    for (int run = 1; run <= 3 && ok; ++run) {
        const std::optional<QHash<QByteArray, double>> v =
            runChildProcess({QStringLiteral("--stream-child"), serviceUrl});
        ok = v.has_value() && v->value("peak_reset") == 1;
        if (!ok) {
            std::fprintf(stderr, "streaming run %d failed\n", run);
            break;
        }
        std::printf("streaming run %d: upload 64 MB in %.0f ms, peak +%.1f MB; download 64 MB in %.0f ms, peak +%.1f MB "
                    "(largest piece handed on %.0f kB)\n",
                    run, v->value("upload_ms"), v->value("upload_rise_kb") / 1024, v->value("download_ms"),
                    v->value("download_rise_kb") / 1024, v->value("download_piece_kb"));
        upload.push_back(v->value("upload_rise_kb") / 1024);
        download.push_back(v->value("download_rise_kb") / 1024);
    }
    if (ok)
        std::printf("streaming, worst of 3: upload raises the peak by %.1f MB, download by %.1f MB (goal < 16 each)\n",
                    benchMax(upload), benchMax(download));
    return ok && benchMax(upload) < 16 && benchMax(download) < 16;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--home-child") == 0)
        return runHomeChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--stream-child") == 0)
        return runStreamChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("paging"), QStringLiteral("home"), QStringLiteral("streaming")};
    bool ok = true;
    if (parts.contains(QLatin1String("paging")))
        ok = runPaging() && ok;
    if (parts.contains(QLatin1String("home")))
        ok = runHome() && ok;
    if (parts.contains(QLatin1String("streaming")))
        ok = runStreaming() && ok;
    return ok ? 0 : 1;
}
