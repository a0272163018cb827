#include "device/device_fixture.h"
#include "dubbing/player_fixture.h"
#include "orders/order_fixture.h"

#include "devsim/sim_vendor_plugin.h"
#include "features/device/pages/device_list_page_state.h"
#include "features/device/pages/device_manage_page_state.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/diagnostics/pages/jieli_native_test_page_state.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "features/diagnostics/services/vendor_plugin.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/orders/pages/purchase_package_page_state.h"
#include "features/orders/providers/purchase_package_notifier.h"
#include "shared/core/api_client.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

#include <QDir>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

using namespace std::chrono_literals;

// Each page that awaits the loudspeaker, the service or a dialog is destroyed while each of the
// steps it awaits is still out, and the clock then runs on until every answer has come: nothing
// may touch the destroyed page (the sanitizer build catches a read of it).

namespace {

// Answers and dialogs take this long on the clock, so a page destroyed right after a step went
// out is destroyed while that step is awaited.
constexpr int kLifeAnswerMs = 200;
constexpr auto kLifeWriteLatency = 40ms;
constexpr auto kLifeConnectLatency = 500ms;

// One page in its world. sent() counts what has gone out to the service, the loudspeaker and the
// user (requests, writes, dialogs, plugin calls): each count is the start of an awaited step.
struct LifeRun {
    virtual ~LifeRun() = default;
    virtual ManualClock &clock() = 0;
    virtual int sent() = 0;
    // A request to the stand-in service is out: the steps need turns of the real event loop for
    // its answer to come through the sockets. Always, unless every request of the world goes
    // through the app's client (apiRequestOut): a world without one and without timers has
    // nothing more to come.
    virtual bool requestOut() { return true; }
    // The page is built and has settled its opening.
    virtual void open() = 0;
    // From now on answers and dialogs take time (kLifeAnswerMs).
    virtual void slowDown() = 0;
    // Starts what the page awaits.
    virtual void act() = 0;
    virtual bool done() { return action && action->isReady(); }
    virtual void destroy() = 0;

    std::optional<QCoro::Task<>> action;
};

// ---- device pages: one simulated loudspeaker behind the shared connection ----

struct LifeDeviceRun : LifeRun {
    DeviceFixture f;
    QTemporaryDir dir;

    void slowDown() override
    {
        f.service.delayAll(kLifeAnswerMs);
        f.dialogs->answerAfter(f.clock, std::chrono::milliseconds(kLifeAnswerMs));
        f.speaker->device().writeLatency = kLifeWriteLatency;
        f.speaker->device().connectLatency = kLifeConnectLatency;
    }
    ManualClock &clock() override { return f.clock; }
    bool requestOut() override { return apiRequestOut(f.container); }
    int sent() override
    {
        return int(f.service.requests().size() + f.speaker->device().writes.size() + f.dialogs->shown.size());
    }
    QString file(qint64 bytes)
    {
        const QString path = dir.filePath(QStringLiteral("早安.mp3"));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(bytes, 'a'));
        return path;
    }
    void connectShared()
    {
        auto connecting = f.shared().connect(f.speaker->bleDevice(), true);
        if (!runWithEvents(f.clock, connecting, 60s))
            qFatal("the loudspeaker did not connect");
    }
};

struct LifeSendRun : LifeDeviceRun {
    std::unique_ptr<DeviceSendPageState> page;
    std::optional<QCoro::Task<QVariant>> shown;

    void open() override
    {
        f.speaker->addStorage(1);
        f.signedIn();
        const QVariantMap extra{{"filePath", file(3000)}, {"fileName", QStringLiteral("早安.mp3")}};
        shown.emplace(f.router().pushNamed(QStringLiteral("deviceSend"), extra));
        page = std::make_unique<DeviceSendPageState>();
        page->setArgs(f.router().rootStack().last().args);
        page->setContainer(&f.container);
        page->attach();
        settleWithEvents(f.clock, [this] { return page->deviceCount() > 0; }, 30s);
    }
    void act() override
    {
        page->toggleSelection(0);
        action = page->sendFile();
    }
    void destroy() override { page.reset(); }
};

struct LifeStorageRun : LifeDeviceRun {
    std::unique_ptr<DeviceManagePageState> page;

    void open() override
    {
        f.container.overrideWith(storagePathsProvider,
                                 std::make_shared<StoragePaths>(StoragePaths{dir.path(), dir.filePath("Music")}));
        f.speaker->addStorage(1, std::nullopt, true, 100 * 1024, 0);
        f.speaker->addFile(1, QStringLiteral("old.mp3"), QByteArray(3000, 'o'));
        f.signedIn();
        connectShared();
        const QVariantMap extra{{"rcspService", QVariant::fromValue(static_cast<QObject *>(&f.shared()))},
                                {"deviceDisplayName", "店门口"}, {"vid", 0x05D6}, {"pid", 0x03E8}};
        [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("deviceManage"), extra);
        page = std::make_unique<DeviceManagePageState>();
        page->setArgs(f.router().rootStack().last().args);
        page->setContainer(&f.container);
        page->attach();
        settleWithEvents(f.clock, [this] { return !page->loading(); }, 30s);
    }
    void act() override
    {
        // Confirmed: the storage is cleaned, then everything is read again.
        f.dialogs->answerNext(QVariant(true));
        action = page->formatStorage();
    }
    void destroy() override { page.reset(); }
};

struct LifeScanBindRun : LifeDeviceRun {
    std::unique_ptr<ScanBindPageState> page;
    std::optional<QCoro::Task<QVariant>> popped;

    void open() override
    {
        f.speaker->addStorage(1);
        f.signedIn();
        popped.emplace(f.router().pushNamed(QStringLiteral("deviceBind"),
                                            QVariantMap{{QStringLiteral("boundDeviceIds"), QStringList()}}));
        page = std::make_unique<ScanBindPageState>();
        page->setArgs(f.router().rootStack().last().args);
        page->setContainer(&f.container);
        page->attach();
        settleWithEvents(f.clock, [this] { return page->deviceCount() > 0; }, 30s);
    }
    void act() override { page->bind(0); }
    bool done() override { return popped->isReady(); }
    void destroy() override { page.reset(); }
};

struct LifeDeviceListRun : LifeDeviceRun {
    std::unique_ptr<DeviceListPageState> page;

    void open() override
    {
        f.speaker->addStorage(1);
        f.signedIn();
        f.bindings->add(DeviceFixture::user,
                        QJsonObject{{"device_mac", SimAdvertising().macText()}, {"device_name", "Tallibox-S1"},
                                    {"device_uuid", QString::fromLatin1(f.speaker->uuid.toHex().toUpper())},
                                    {"vid", 0x05D6}, {"pid", 0x03E8}});
        // The tab lives in the shell.
        f.router().go(QStringLiteral("/device"));
        page = std::make_unique<DeviceListPageState>();
        page->setContainer(&f.container);
        page->start();
        settleWithEvents(f.clock, [this] { return page->status() == DeviceListPageState::Status::Data; }, 30s);
    }
    // Manage: scan, connect, verify and read the storage, then open the storage page.
    void act() override { action = page->runManageDevice(0); }
    bool done() override { return f.router().location().startsWith(QStringLiteral("/device-manage")); }
    void destroy() override { page.reset(); }
};

// ---- the diagnostic pages ----

// The plugin, counting its calls.
class LifeCountingPlugin final : public VendorPlugin {
public:
    explicit LifeCountingPlugin(std::shared_ptr<VendorPlugin> inner) : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &VendorPlugin::eventArrived, this, &VendorPlugin::eventArrived);
    }
    QCoro::Task<Result<QVariant, ChannelError>> invoke(QString method, std::optional<QVariantMap> args) override
    {
        ++calls;
        std::shared_ptr<VendorPlugin> inner = m_inner;
        QCoro::Task<Result<QVariant, ChannelError>> calling = inner->invoke(std::move(method), std::move(args));
        co_return co_await calling;
    }
    void listen() override { m_inner->listen(); }
    void cancel() override { m_inner->cancel(); }
    int calls = 0;

private:
    std::shared_ptr<VendorPlugin> m_inner;
};

struct LifeRcspRun : LifeDeviceRun {
    std::unique_ptr<JieliRcspTestPageState> page;

    void open() override
    {
        f.speaker->addStorage(1, std::nullopt, true, 2048, 0);
        f.speaker->addFile(1, QStringLiteral("old.mp3"), QByteArray(3000, 'o'));
        [[maybe_unused]] auto pushed = f.router().pushNamed(QStringLiteral("rcspTest"));
        page = std::make_unique<JieliRcspTestPageState>();
        page->setContainer(&f.container);
        page->attach();
        pumpEvents();
    }
    // Scan, connect, authenticate, read the storage and list its files.
    void act() override { action = page->runQuickTest(); }
    void destroy() override { page.reset(); }
};

struct LifeNativeRun : LifeDeviceRun {
    std::shared_ptr<LifeCountingPlugin> plugin;
    std::unique_ptr<JieliNativeTestPageState> page;

    void open() override
    {
        f.speaker->addStorage(1, std::nullopt, true, 4096, 0);
        f.speaker->addFile(1, QStringLiteral("old.mp3"), QByteArray(3000, 'o'));
        plugin = std::make_shared<LifeCountingPlugin>(
            std::make_shared<SimulatedVendorPlugin>(*f.central, QList<SimLoudspeaker *>{f.speaker}));
        f.container.overrideWith<VendorPlugin>(vendorPluginProvider, plugin);
        [[maybe_unused]] auto pushed = f.router().pushNamed(QStringLiteral("bluetoothTest"));
        page = std::make_unique<JieliNativeTestPageState>();
        page->setContainer(&f.container);
        page->attach();
        pumpEvents();
    }
    int sent() override { return LifeDeviceRun::sent() + (plugin ? plugin->calls : 0); }
    void act() override { action = page->runQuickTest(); }
    void destroy() override { page.reset(); }
};

// ---- the service's pages ----

struct LifeUploadRun : LifeRun {
    struct World : AppFixture {
        std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
        std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
        std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
        QTemporaryDir dir;
    } f;
    std::unique_ptr<UploadLocalMusicPageState> page;

    ManualClock &clock() override { return f.clock; }
    int sent() override { return int(f.service.requests().size()); }
    void open() override
    {
        f.container.overrideWith<Toaster>(toasterProvider, f.toaster);
        f.container.overrideWith<FileDialogs>(fileDialogsProvider, f.files);
        f.container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider,
                                                     std::make_shared<FakeMediaPlayerBackend>());
        f.container.overrideWith(storagePathsProvider, std::make_shared<StoragePaths>(StoragePaths{
                                                           f.dir.filePath("cache"), f.dir.filePath("Music")}));
        QDir().mkpath(f.dir.filePath("Music"));
        f.signedIn();
        Router &router = f.container.read(routerProvider);
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto pushed = router.pushNamed(QStringLiteral("uploadMusic"));
        QStringList picked;
        for (const char *name : {"a.mp3", "b.mp3"}) {
            QFile out(f.dir.filePath(QStringLiteral("Music/") + QLatin1String(name)));
            out.open(QIODevice::WriteOnly);
            out.write("ID3 audio");
            picked << out.fileName();
        }
        f.files->answerNext(picked);
        page = std::make_unique<UploadLocalMusicPageState>();
        page->setContainer(&f.container);
        page->attach();
        auto picking = page->pickFiles();
        runWithEvents(f.clock, picking, 10s);
    }
    void slowDown() override { f.service.delayAll(kLifeAnswerMs); }
    void act() override { action = page->uploadFiles(); }
    void destroy() override { page.reset(); }
};

struct LifePurchaseRun : LifeRun {
    OrderFixture f;
    std::unique_ptr<PurchaseDubbingPackagePageState> page;
    std::optional<QCoro::Task<QVariant>> popped;

    ManualClock &clock() override { return f.clock; }
    int sent() override { return int(f.service.requests().size()); }
    void open() override
    {
        f.payAnswers(0, 300ms);
        f.statuses({"pending", "completed"});
        popped.emplace(f.router().pushNamed(QStringLiteral("purchasePackage")));
        page = std::make_unique<PurchaseDubbingPackagePageState>();
        page->setContainer(&f.container);
        page->attach();
        PurchaseDubbingPackageNotifier &offer = f.container.read(purchaseDubbingPackageProvider);
        settleWithEvents(f.clock, [&] { return offer.status() == PurchaseDubbingPackageNotifier::Status::Loaded; },
                         30s);
    }
    void slowDown() override { f.service.delayAll(kLifeAnswerMs); }
    // Order, pay, then ask for the order's state until it is final.
    void act() override { page->purchase(); }
    bool done() override { return popped->isReady(); }
    void destroy() override { page.reset(); }
};

struct LifeEditorRun : LifeRun {
    struct World : PlayerFixture {
        std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    } f;
    std::unique_ptr<DubbingPageState> page;

    ManualClock &clock() override { return f.clock; }
    int sent() override { return int(f.service.requests().size() + f.dialogs->shown.size()); }
    void open() override
    {
        f.container.overrideWith<DialogService>(dialogServiceProvider, f.dialogs);
        f.container.overrideWith(mediaPlayerBackendProvider, std::shared_ptr<MediaPlayerBackend>(
                                                                 std::make_shared<FakeMediaPlayerBackend>()));
        Router &router = f.container.read(routerProvider);
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("dubbing"));
        page = std::make_unique<DubbingPageState>();
        page->setContainer(&f.container);
        page->setArgs(router.rootStack().last().args);
        page->attach();
        auto applying = page->initSpeaker();
        runWithEvents(f.clock, applying, 10s);
        page->setText(QStringLiteral("你好"));
        f.dialogs->answerNext(QStringLiteral("我的作品"));
        f.dialogs->answerNext(false);
    }
    void slowDown() override
    {
        f.service.delayAll(kLifeAnswerMs);
        f.dialogs->answerAfter(f.clock, std::chrono::milliseconds(kLifeAnswerMs));
    }
    // Synthesise and mix (the preview), mix again for 音频设置, then export under a name the
    // dialog asks for.
    void act() override { action = run(page.get()); }
    static QCoro::Task<> run(DubbingPageState *state)
    {
        QPointer<DubbingPageState> self(state);
        co_await state->startPlayback(false);
        if (!self)
            co_return;
        self->setBgmVolume(0.3);
        co_await self->remixAfterMixParamsChange();
        if (!self)
            co_return;
        co_await self->handleExportTask();
    }
    void destroy() override { page.reset(); }
};

std::unique_ptr<LifeRun> makeLifeRun(const QString &page)
{
    if (page == QLatin1String("send"))
        return std::make_unique<LifeSendRun>();
    if (page == QLatin1String("storage"))
        return std::make_unique<LifeStorageRun>();
    if (page == QLatin1String("scan and bind"))
        return std::make_unique<LifeScanBindRun>();
    if (page == QLatin1String("device list"))
        return std::make_unique<LifeDeviceListRun>();
    if (page == QLatin1String("rcsp diagnostics"))
        return std::make_unique<LifeRcspRun>();
    if (page == QLatin1String("native diagnostics"))
        return std::make_unique<LifeNativeRun>();
    if (page == QLatin1String("upload"))
        return std::make_unique<LifeUploadRun>();
    if (page == QLatin1String("purchase"))
        return std::make_unique<LifePurchaseRun>();
    if (page == QLatin1String("editor"))
        return std::make_unique<LifeEditorRun>();
    qFatal("no such page");
}

// Which steps to destroy the page in: all of them when there are few, else an even spread.
QList<int> lifeStepsToCut(int steps)
{
    constexpr int most = 16;
    QList<int> out;
    for (int i = 0; i <= std::min(steps, most); ++i)
        out << (steps <= most ? i : int(qint64(i) * steps / most));
    return out;
}

} // namespace

class TestPageLifetimes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void destroyedWhileAStepIsAwaited_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"send", "storage", "scan and bind", "device list", "editor", "purchase", "upload",
                                 "rcsp diagnostics", "native diagnostics"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void destroyedWhileAStepIsAwaited()
    {
        QFETCH(QString, page);
        // A whole run: how many steps go out after the action, and how long it takes.
        int steps = 0;
        qint64 took = 0;
        {
            std::unique_ptr<LifeRun> run = makeLifeRun(page);
            run->open();
            run->slowDown();
            const int before = run->sent();
            const qint64 start = run->clock().elapsedMs();
            run->act();
            QVERIFY2(settleWithEvents(run->clock(), [&] { return run->done(); }, 120s), "the action does not end");
            steps = run->sent() - before;
            took = run->clock().elapsedMs() - start;
        }
        QVERIFY(steps > 1);
        for (const int cut : lifeStepsToCut(steps)) {
            std::unique_ptr<LifeRun> run = makeLifeRun(page);
            run->open();
            run->slowDown();
            const int before = run->sent();
            run->act();
            // Only while a request is out does a step wait for the sockets (a millisecond of real
            // time); the loudspeaker, the dialogs and the service's held answers run on the clock.
            const auto requestOut = [&] { return run->requestOut(); };
            settleWithEvents(run->clock(), [&] { return run->sent() - before >= cut; }, 120s, 10ms, requestOut);
            run->destroy();
            // Every answer still due arrives and every timer fires, until no timer is left (each
            // request, held answer and dialog holds one while it is out).
            ManualClock &clock = run->clock();
            settleWithEvents(clock, [&] { return clock.pendingTimers() == 0; }, std::chrono::milliseconds(took) + 5s,
                             50ms, requestOut);
        }
    }
};

QTEST_GUILESS_MAIN(TestPageLifetimes)
#include "test_page_lifetimes.moc"
