/*
 * Drives the native diagnostic page state end to end over a scripted vendor plugin. Fakes for
 * toasts, dialogs, file pickers, clipboard, runtime permissions and the settings launcher are
 * swapped into the application container. Each test opens the page through the router, pushes
 * plugin events, queues answers, failures or held calls on the plugin, and runs page operations on
 * the manual clock. It then checks the oldest-first log lines, the page's exposed state and the
 * methods the plugin saw. Together the tests cover connecting and identity reading, scan
 * preparation, storage listing, capacity, upload, delete and format, delayed refreshes, and
 * answers from an ended connection changing nothing.
 */
#include "features/diagnostics/pages/jieli_native_test_page_state.h"
#include "features/diagnostics/services/jieli_native_service.h"
#include "features/diagnostics/services/runtime_permissions.h"
#include "shared/core/router.h"
#include "shared/services/clipboard.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/settings_launcher.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_clipboard.h"
#include "support/fake_dialog_service.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_toaster.h"
#include "support/scripted_vendor_plugin.h"

#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Answers every Bluetooth permission request with statuses, two grants by default; a test denies
// one to take the refused path.
class NativeFakePermissions final : public RuntimePermissions {
public:
    QCoro::Task<QList<PermissionStatus>> requestBluetooth() override { co_return std::as_const(statuses); }
    QList<PermissionStatus> statuses{PermissionStatus::granted, PermissionStatus::granted};
};

// Counts how often the page opens the Bluetooth settings and reports success each time.
class NativeFakeSettings final : public SettingsLauncher {
public:
    bool openBluetoothSettingsOutside() override
    {
        ++opened;
        return true;
    }
    int opened = 0;
};

// Builds the map the plugin pushes as an event: a type, plus a data key only when data is given,
// so an absent key can be told apart from an empty map.
QVariant nativePageEvent(const QString &type, std::optional<QVariantMap> data = std::nullopt)
{
    QVariantMap map{{QStringLiteral("type"), type}};
    if (data)
        map.insert(QStringLiteral("data"), *data);
    return map;
}

// The native page over a scripted plugin.
struct NativePageFixture : AppFixture {
    std::shared_ptr<ScriptedVendorPlugin> plugin = std::make_shared<ScriptedVendorPlugin>();
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<NativeFakePermissions> permissions = std::make_shared<NativeFakePermissions>();
    std::shared_ptr<NativeFakeSettings> settings = std::make_shared<NativeFakeSettings>();
    QTemporaryDir dir;
    std::unique_ptr<JieliNativeTestPageState> page;

    // Swaps each service the page reads for a fake before any page exists; the page picks them up
    // through setContainer in open.
    NativePageFixture()
    {
        container.overrideWith<VendorPlugin>(vendorPluginProvider, plugin);
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<FileDialogs>(fileDialogsProvider, files);
        container.overrideWith<Clipboard>(clipboardProvider, clipboard);
        container.overrideWith<RuntimePermissions>(runtimePermissionsProvider, permissions);
        container.overrideWith<SettingsLauncher>(settingsLauncherProvider, settings);
    }
    // Destroys the page in the destructor body, so its teardown, which cancels the listen and
    // sends disconnect, runs while the plugin and container are still alive.
    ~NativePageFixture() { page.reset(); }

    // Pushes the page's route first, so popping it later closes the page. The page is then
    // attached and the event loop pumped until its start-up work and listen are in place.
    JieliNativeTestPageState &open()
    {
        [[maybe_unused]] auto pushed = container.read(routerProvider).pushNamed(QStringLiteral("bluetoothTest"));
        page = std::make_unique<JieliNativeTestPageState>();
        page->setContainer(&container);
        page->attach();
        pumpEvents();
        return *page;
    }
    // Runs a page task for up to 30 simulated seconds on the manual clock and aborts the run if it
    // has not finished, so a hang fails loudly instead of stalling.
    void run(QCoro::Task<> task)
    {
        QCoro::Task<> local = std::move(task);
        if (!runOnClock(clock, local, 30s))
            qFatal("page operation did not finish");
    }
    // Pumps after each push so the page has handled the event before the test inspects it.
    void push(const QString &type, std::optional<QVariantMap> data = std::nullopt)
    {
        plugin->push(nativePageEvent(type, std::move(data)));
        pumpEvents();
    }
    // Connected with a few identity keys; the UUID and mode reads answered.
    JieliNativeTestPageState &connected()
    {
        JieliNativeTestPageState &p = open();
        // The UUID is answered before the event because connecting reads it. The event's
        // currentMode keeps the page from asking getCurrentMode.
        plugin->answer("getDeviceUUID", QVariantMap{{"uuid", "AA BB"}, {"uuidBytes", QVariantList{0xAA, 0xBB}}});
        push("onConnected", QVariantMap{{"vid", 1494}, {"vidHex", "0x05D6"}, {"currentMode", 1}, {"currentModeName", "MUSIC"}});
        return p;
    }
    QStringList lines() const
    {
        QStringList out;
        // Texts come newest first; prepending reverses them to oldest first, and mid(11) drops the
        // eleven-character "[hh:mm:ss] " stamp.
        for (const QString &line : page->logs()->texts())
            out.prepend(line.mid(11));
        return out;
    }
    QStringList methods() const { return plugin->methods(); }
};

} // namespace

class TestNativePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opening subscribes once and logs only the start-up line. Destroying the page after a connect
    // cancels the subscription and makes disconnect the last plugin call.
    void opensListeningAndClosesDisconnecting()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        QCOMPARE(f.plugin->listens, 1);
        QCOMPARE(f.lines(), QStringList{"页面初始化完成"});
        QVERIFY(page.pluginAvailable());
        f.push("onConnected");
        f.page.reset();
        pumpEvents();
        QCOMPARE(f.plugin->cancels, 1);
        QCOMPARE(f.methods().last(), QStringLiteral("disconnect"));
    }

    // getCurrentMode is asked only when the connect data lacks a mode. A version code alone gives
    // the numbered firmware row, and a name alone prints the missing code as null.
    void connectedEventReadsTheIdentity_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<bool>("asksMode");
        QTest::addColumn<QString>("firmwareRow");
        QTest::newRow("no data") << QVariantMap() << true << QString();
        QTest::newRow("mode given") << QVariantMap{{"currentMode", 1}, {"currentModeName", "MUSIC"}} << false << QString();
        QTest::newRow("code only") << QVariantMap{{"versionName", ""}, {"versionCode", 12}} << true << "固件版本号=12";
        QTest::newRow("name only") << QVariantMap{{"versionName", "V1"}} << true << "固件版本=V1 (null)";
    }
    void connectedEventReadsTheIdentity()
    {
        QFETCH(QVariantMap, data);
        QFETCH(bool, asksMode);
        QFETCH(QString, firmwareRow);
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        f.plugin->answer("getCurrentMode", QVariantMap{{"mode", 4}, {"modeName", "FM"}});
        // An empty row map stands for an event with no data key at all.
        f.push("onConnected", data.isEmpty() ? std::nullopt : std::optional<QVariantMap>(data));
        QVERIFY(page.isConnected());
        QCOMPARE(f.methods().contains("getCurrentMode"), asksMode);
        QVERIFY(f.methods().contains("getDeviceUUID"));
        QStringList rows;
        for (const QVariant &row : page.infoRows())
            rows << row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString();
        if (!firmwareRow.isEmpty())
            QVERIFY2(rows.contains(firmwareRow), qPrintable(rows.join(", ")));
        if (!asksMode)
            QVERIFY(rows.contains(QStringLiteral("当前模式=MUSIC(音乐/U盘)")));
        // The waiting line appears in every row, once the identity has been read without a type
        // error.
        QVERIFY(f.lines().contains(QStringLiteral("等待存储设备就绪...")));
    }

    // uid reads, but pid is text where a number is expected and reading stops there. vid, the
    // waiting line and the UUID request never happen, yet the page still counts as connected.
    void aWronglyTypedKeyStopsTheReadingThere()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        f.push("onConnected", QVariantMap{{"uid", 7}, {"pid", "x"}, {"vid", 1494}});
        QVERIFY(page.isConnected());
        QVERIFY(f.lines().contains(QStringLiteral("📱 UID: 7 (null)")));
        QVERIFY(!page.vid());
        QVERIFY(!f.lines().contains(QStringLiteral("等待存储设备就绪...")));
        QVERIFY(!f.methods().contains("getDeviceUUID"));
    }

    // A disconnect clears the connection, UUID, vid and selected device, but keeps the last mode
    // and the devices already found.
    void disconnectedClearsButKeepsTheMode()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.connected();
        QCOMPARE(page.currentMode(), 1);
        QVERIFY(page.hasUuid());
        f.push("onDeviceFound", QVariantMap{{"id", "d1"}});
        f.push("onDisconnected");
        QVERIFY(!page.isConnected() && !page.hasUuid() && !page.vid() && !page.hasSelectedDevice());
        QCOMPARE(page.currentMode(), 1);
        QCOMPARE(page.deviceCount(), 1);
        QCOMPARE(f.lines().last(), QStringLiteral("设备已断开"));
    }

    // A second event for a known id updates that entry in place at its old position, and an event
    // without an id is ignored. A missing name gives the placeholder title and a missing RSSI
    // shows as N/A in the list, while the log line prints the raw null.
    void devicesAreListedOncePerId()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        f.push("onDeviceFound", QVariantMap{{"id", "d1"}, {"name", "A"}, {"rssi", -50}});
        f.push("onDeviceFound", QVariantMap{{"id", "d2"}});
        f.push("onDeviceFound", QVariantMap{{"id", "d1"}, {"name", "B"}, {"rssi", -40}});
        f.push("onDeviceFound", QVariantMap{{"name", "no id"}});
        QCOMPARE(page.deviceCount(), 2);
        QCOMPARE(page.devices().index(0).data(NativeDeviceListModel::TitleRole).toString(), QStringLiteral("B"));
        QCOMPARE(page.devices().index(1).data(NativeDeviceListModel::TitleRole).toString(), QStringLiteral("未知设备"));
        QCOMPARE(page.devices().index(1).data(NativeDeviceListModel::SubtitleRole).toString(), QStringLiteral("d2\nRSSI: N/A dBm"));
        QVERIFY(f.lines().contains(QStringLiteral("发现设备: 未知 (d2) RSSI: null")));
        f.push("onScanComplete");
        QCOMPARE(f.lines().last(), QStringLiteral("扫描完成，共发现 2 个设备"));
    }

    // A progress event that reaches 100 or carries 发送完成 schedules a files-and-free-space refresh
    // 500 ms later. Each such event schedules its own, so two 100s give two refreshes and 40 gives
    // none.
    void progressRefreshesAfterHalfASecond_data()
    {
        QTest::addColumn<QList<QVariantMap>>("events");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("60 with 发送完成") << QList<QVariantMap>{{{"progress", 60}, {"message", "发送完成"}}} << 1;
        QTest::newRow("100 twice") << QList<QVariantMap>{{{"progress", 100}}, {{"progress", 100}}} << 2;
        QTest::newRow("40") << QList<QVariantMap>{{{"progress", 40}}} << 0;
    }
    void progressRefreshesAfterHalfASecond()
    {
        QFETCH(QList<QVariantMap>, events);
        QFETCH(int, refreshes);
        NativePageFixture f;
        JieliNativeTestPageState &page = f.connected();
        for (const QVariantMap &e : events)
            f.push("onProgress", e);
        QCOMPARE(page.uploadProgress(), events.last().value("progress").toInt());
        // At 400 ms nothing has run; the next 100 ms reaches the 500 ms mark and the refreshes
        // fire.
        f.clock.advance(400ms);
        pumpEvents();
        QCOMPARE(f.methods().count("listFiles"), 0);
        f.clock.advance(100ms);
        pumpEvents();
        QCOMPARE(f.methods().count("listFiles"), refreshes);
        QCOMPARE(f.methods().count("getFreeSpace"), refreshes);
    }

    // Progress -1 logs a failure with the event's message. Of the two failures, only the errorCode
    // 12296 one also opens a dialog, checked for the disk-tool advice and for the absence of
    // diskutil.
    void formatProgressOutcomes()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.connected();
        f.push("onFormatProgress", QVariantMap{{"progress", -1}, {"message", "busy"}, {"errorCode", 5}});
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 格式化失败: busy"));
        QVERIFY(f.dialogs->shown.isEmpty());
        f.push("onFormatProgress", QVariantMap{{"progress", -1}, {"message", "no"}, {"errorCode", 12296}});
        QCOMPARE(f.dialogs->shown.size(), 1);
        const QString content = f.dialogs->shown.first().args.value("content").toString();
        QVERIFY(content.contains(QStringLiteral("请使用电脑自带的磁盘工具将U盘格式化为 FAT32，操作前请确认选中的是这个U盘")));
        QVERIFY(!content.contains(QStringLiteral("diskutil")));
        f.push("onFormatProgress", QVariantMap{{"progress", 100}, {"message", "ok"}, {"resultCode", 0}});
        QCOMPARE(page.formatProgress(), 100);
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 格式化完成！结果码: 0"));
        // Closing within 2 s leaves no refresh.
        QVERIFY(f.container.read(routerProvider).pop());
        f.clock.advance(3s);
        pumpEvents();
        QCOMPARE(f.methods().count("listFiles"), 0);
    }

    // Columns give whether a permission is refused, the queued isBluetoothEnabled answers, what
    // enableBluetooth does, the expected last log line, and whether scanning starts. A second
    // enabled answer is the re-check after switching on.
    void scanPreparation_data()
    {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<QVariantList>("enabledAnswers");
        QTest::addColumn<QVariant>("switchOn"); // null: not asked; "fail": failing
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("scans");
        QTest::newRow("granted, on") << true << QVariantList{true} << QVariant() << "开始扫描蓝牙设备..." << true;
        QTest::newRow("one refused") << false << QVariantList{} << QVariant() << "未获得权限，无法扫描" << false;
        // The first check is false, switch-on succeeds, and the re-check answers true, so scanning
        // starts.
        QTest::newRow("switched on") << true << QVariantList{false, true} << QVariant(true) << "开始扫描蓝牙设备..." << true;
        QTest::newRow("switch-on refused") << true << QVariantList{false} << QVariant(false) << "❌ 无法开启蓝牙，请手动开启" << false;
        // Switch-on is accepted but the re-check still answers false, so the page stops with the
        // Bluetooth-off dialog.
        QTest::newRow("still off") << true << QVariantList{false, false} << QVariant(true) << "❌ 蓝牙仍未开启，请手动开启蓝牙" << false;
        QTest::newRow("switch-on failing") << true << QVariantList{false} << QVariant("fail")
                                           << "❌ 开启蓝牙失败: BluetoothException: 开启蓝牙失败: ChannelError(E, no, null)" << false;
    }
    void scanPreparation()
    {
        QFETCH(bool, permitted);
        QFETCH(QVariantList, enabledAnswers);
        QFETCH(QVariant, switchOn);
        QFETCH(QString, lastLine);
        QFETCH(bool, scans);
        NativePageFixture f;
        if (!permitted)
            f.permissions->statuses = {PermissionStatus::granted, PermissionStatus::denied};
        for (const QVariant &answer : enabledAnswers)
            f.plugin->answer("isBluetoothEnabled", answer);
        if (switchOn == QVariant("fail"))
            f.plugin->fail("enableBluetooth", ChannelError{"E", "no", QVariant()});
        else if (switchOn.isValid())
            f.plugin->answer("enableBluetooth", switchOn);
        JieliNativeTestPageState &page = f.open();
        f.dialogs->answerNext(QVariant(true)); // "去设置" when the permission dialog shows
        f.run(page.startScan());
        pumpEvents();
        QCOMPARE(f.lines().last(), lastLine);
        QCOMPARE(f.methods().contains("scan"), scans);
        QCOMPARE(page.isScanning(), scans);
        // A refusal shows the permission dialog and the true answer opens settings once. Otherwise
        // a blocked scan ends on the Bluetooth-off dialog.
        if (!permitted) {
            QCOMPARE(f.dialogs->shown.first().args.value("title").toString(), QStringLiteral("需要蓝牙权限"));
            QCOMPARE(f.settings->opened, 1);
        } else if (!scans) {
            QVERIFY2(f.dialogs->shown.last().args.value("title").toString() == QStringLiteral("蓝牙未开启"), qPrintable(f.lines().join("\n")));
        }
        // After a successful switch-on the page logs a 2-second wait, which the manual clock lets
        // pass inside run.
        if (switchOn == QVariant(true))
            QVERIFY(f.lines().contains(QStringLiteral("📶 蓝牙开启请求已发送，等待2秒...")));
    }

    // Failures leave state as it was: scanning stays true after a failed stop, and the chosen
    // device stays selected after a failed connect. Each failure is logged with the exception
    // text.
    void failingStopAndConnectKeepState()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        f.plugin->answer("isBluetoothEnabled", true);
        f.run(page.startScan());
        f.plugin->fail("stopScan", ChannelError{"E", "x", QVariant()});
        f.run(page.stopScan());
        QVERIFY(page.isScanning());
        QVERIFY(f.lines().last().startsWith(QStringLiteral("停止扫描失败: BluetoothException: 停止扫描失败: ")));
        f.plugin->fail("connect", ChannelError{"E", "x", QVariant()});
        f.run(page.connectDevice(BluetoothDeviceInfo{"d1", std::nullopt, std::nullopt}));
        QVERIFY(page.hasSelectedDevice());
        QCOMPARE(page.selectedId(), QStringLiteral("d1"));
        QVERIFY(f.lines().last().startsWith(QStringLiteral("连接失败: BluetoothException: 连接失败: ")));
    }

    void storageListingSizesAndCapacity()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.connected();
        const QVariantList two{QVariantMap{{"name", "a.mp3"}, {"isFile", true}, {"cluster", 5}},
                               QVariantMap{{"name", "dir"}, {"isFile", false}, {"cluster", 6}}};
        f.plugin->answer("listFiles", two);
        f.plugin->answer("getFileSize", QVariantMap{{"fileSize", 2048}, {"fileSizeKB", 2.0}});
        // Sizes are fetched after the listing returns; advanceUntil keeps running the clock until
        // that fetch ends.
        f.run(page.listFiles());
        QVERIFY(advanceUntil(f.clock, [&] { return !page.isFetchingSizes(); }));
        QCOMPARE(page.fileCount(), 2);
        // Files show "size (cluster: n)" while folders get a fixed label and no size request, so
        // the size count is 1/1.
        QCOMPARE(page.files().subtitle(0), QStringLiteral("2.0 KB (cluster: 5)"));
        QCOMPARE(page.files().subtitle(1), QStringLiteral("文件夹"));
        QVERIFY(f.lines().contains(QStringLiteral("获取文件大小: 1/1")));
        QVERIFY(f.lines().contains(QStringLiteral("✅ 文件大小获取完成: 1/1")));
        // A forced listing that comes back empty keeps the old list, sizes gone.
        f.plugin->answer("listFiles", QVariantList{});
        // The empty answer logs nothing after the loading line; the two old entries stay but lose
        // their sizes.
        f.run(page.listFiles(true));
        QCOMPARE(f.lines().last(), QStringLiteral("正在从设备加载文件..."));
        QCOMPARE(page.fileCount(), 2);
        QCOMPARE(page.files().subtitle(0), QStringLiteral("cluster: 5"));
        // The list event replaces it.
        f.push("onFileListUpdated", QVariantMap{{"files", QVariantList{QVariantMap{{"name", "d"}, {"isFile", false}}}}});
        QCOMPARE(page.fileCount(), 1);
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 文件列表已更新: 1 个文件"));
        // Pull-down while one runs completes at once; pull-up never asks.
        f.plugin->hold("listFiles");
        page.pullDown();
        pumpEvents();
        QVERIFY(page.isRefreshing());
        page.pullDown();
        QCOMPARE(f.methods().count("listFiles"), 3);
        // Releasing the held call with the two-entry answer lets the refresh finish.
        f.plugin->answerPending(Result<QVariant, ChannelError>::ok(two));
        QVERIFY(advanceUntil(f.clock, [&] { return !page.isRefreshing(); }));
        // Loading more never calls the plugin; it only sets the end-of-list footer.
        page.loadMoreFiles();
        QCOMPARE(page.footerText(), QStringLiteral("没有更多文件了"));
        QCOMPARE(f.methods().count("listFiles"), 3);
        // Capacity and the used line.
        f.plugin->answer("getTotalSpace", QVariantMap{{"totalSpaceKB", 1048576}, {"totalSpaceMB", 1024.0}, {"totalSpaceGB", 1.0}});
        f.plugin->answer("getFreeSpace", QVariantMap{{"freeSpaceKB", 524288}, {"freeSpaceMB", 512.0}, {"freeSpaceGB", 0.5}});
        f.run(page.getStorageCapacity());
        QCOMPARE(page.totalSpaceText(), QStringLiteral("1.00 GB"));
        QCOMPARE(page.freeSpaceText(), QStringLiteral("512.00 MB"));
        QCOMPARE(page.usedLine(), QStringLiteral("已用: 512.00 MB (50.0%)"));
        QVERIFY(!page.isLoadingCapacity());
    }

    void deleteUploadAndFormatRequests()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.connected();
        f.run(page.deleteFile(NativeFileInfo{"a.mp3", 0, true, 9, 1}));
        QCOMPARE(f.plugin->calls.last().args->value("cluster").toInt(), 9);
        QCOMPARE(f.lines().last(), QStringLiteral("删除请求已发送"));
        // A deleted-file event makes the page refresh both the listing and the free space.
        f.push("onFileDeleted");
        QVERIFY(f.methods().contains("listFiles") && f.methods().contains("getFreeSpace"));

        // A failed picker says why in the log and sends nothing.
        f.files->failNext(QStringLiteral("无法打开文件对话框"));
        f.run(page.uploadFile());
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 选择文件失败：无法打开文件对话框"));
        QVERIFY(!f.methods().contains("uploadFile"));

        // A 1536-byte file shows as 1.5 KB in the selection line, and its base name becomes the
        // remote name.
        QFile local(f.dir.filePath("up.mp3"));
        local.open(QIODevice::WriteOnly);
        local.write(QByteArray(1536, 'u'));
        local.close();
        f.files->answerNext({local.fileName()});
        f.run(page.uploadFile());
        QVERIFY(f.lines().contains(QStringLiteral("✅ 已选择文件: up.mp3 (1.5 KB)")));
        QCOMPARE(f.plugin->calls.last().args->value("remoteName").toString(), QStringLiteral("up.mp3"));
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 上传请求已发送，等待完成..."));

        // A nullopt answer dismisses the confirmation: the page logs a cancel and sends nothing,
        // while true confirms and sends the request.
        f.dialogs->answerNext(std::nullopt);
        f.run(page.formatStorage());
        QCOMPARE(f.lines().last(), QStringLiteral("取消格式化"));
        QVERIFY(!f.methods().contains("formatStorage"));
        f.dialogs->answerNext(QVariant(true));
        f.run(page.formatStorage());
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 格式化请求已发送，等待完成..."));
    }

    // Every call of the plugin that the page makes for a connection belongs to it: once the
    // connection has ended (a disconnect; or a disconnect the platform confirms late with the
    // next connect made at once), its late answer writes nothing into the page, and the next
    // loudspeaker shows only its own.
    void anEndedConnectionsAnswersShowNothing_data()
    {
        // Columns give the held method, the answer released late, and whether a new connection is
        // made before release; each of the eight methods gets a disconnect row and a reconnect
        // row.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("reconnect");
        const QVariantList files{QVariantMap{{"name", "old.mp3"}, {"isFile", true}, {"cluster", 5}}};
        const QList<std::pair<const char *, QVariant>> calls{
            {"getDeviceUUID", QVariantMap{{"uuid", "AA AA"}, {"uuidBytes", QVariantList{0xAA, 0xAA}}}},
            {"getCurrentMode", QVariantMap{{"mode", 4}, {"modeName", "FM"}}},
            {"getTotalSpace", QVariantMap{{"totalSpaceKB", 1111}, {"totalSpaceMB", 1.0}, {"totalSpaceGB", 0.0}}},
            {"listFiles", files},
            {"getFileSize", QVariantMap{{"fileSize", 2048}, {"fileSizeKB", 2.0}}},
            {"deleteFile", QVariant::fromValue(nullptr)},
            {"formatStorage", QVariant::fromValue(nullptr)},
            {"uploadFile", QVariant::fromValue(nullptr)},
        };
        for (const auto &[method, answer] : calls) {
            QTest::addRow("%s, a disconnect", method) << QString::fromLatin1(method) << answer << false;
            QTest::addRow("%s, a slow disconnect and a connect", method) << QString::fromLatin1(method) << answer << true;
        }
    }
    void anEndedConnectionsAnswersShowNothing()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, answer);
        QFETCH(bool, reconnect);
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        // Held before connecting, so whichever step issues this method leaves its call pending.
        f.plugin->hold(method);
        const QVariantMap identity{{"vid", 1494}, {"vidHex", "0x05D6"}, {"currentMode", 1}, {"currentModeName", "MUSIC"}};
        // getCurrentMode is asked only when the connect event lacks a mode, so that row connects
        // with no data. Every other row supplies the identity and, except the UUID row, answers
        // the UUID read.
        if (method == "getCurrentMode") {
            f.push("onConnected");
        } else {
            if (method != "getDeviceUUID")
                f.plugin->answer("getDeviceUUID", QVariantMap{{"uuid", "A1"}, {"uuidBytes", QVariantList{0xA1}}});
            f.push("onConnected", identity);
        }
        // Starts the page action that issues the held call. For getDeviceUUID and getCurrentMode
        // the connect already did, and for getFileSize a list update starts the size fetch, so
        // these return an already finished task.
        QCoro::Task<> call = [&]() -> QCoro::Task<> {
            if (method == "getTotalSpace")
                return page.getStorageCapacity();
            if (method == "listFiles")
                return page.listFiles();
            if (method == "deleteFile")
                return page.deleteFile(NativeFileInfo{"a.mp3", 0, true, 9, 1});
            if (method == "formatStorage") {
                f.dialogs->answerNext(QVariant(true));
                return page.formatStorage();
            }
            if (method == "uploadFile") {
                QFile local(f.dir.filePath("up.mp3"));
                local.open(QIODevice::WriteOnly);
                local.write(QByteArray(64, 'u'));
                local.close();
                f.files->answerNext({local.fileName()});
                return page.uploadFile();
            }
            if (method == "getFileSize")
                f.push("onFileListUpdated", QVariantMap{{"files", QVariantList{QVariantMap{{"name", "a.mp3"}, {"isFile", true}, {"cluster", 5}}}}});
            return []() -> QCoro::Task<> { co_return; }();
        }();
        pumpEvents();
        // Exactly one call is pending, the held one; the joined method list explains a mismatch.
        QVERIFY2(f.plugin->pendingCount() == 1, qPrintable(f.methods().join(", ")));

        // Here disconnect is held so the platform confirms late. The disconnect event, the new
        // connection's answers, the connect to b and its event all happen first, and only then is
        // the held disconnect answered and its task finished.
        if (reconnect) {
            f.plugin->hold("disconnect");
            QCoro::Task<> down = page.disconnectDevice();
            f.push("onDisconnected");
            f.plugin->answer("getDeviceUUID", QVariantMap{{"uuid", "BB BB"}, {"uuidBytes", QVariantList{0xBB, 0xBB}}});
            f.plugin->answer("getTotalSpace", QVariantMap{{"totalSpaceKB", 2048}, {"totalSpaceMB", 2.0}, {"totalSpaceGB", 0.0}});
            f.plugin->answer("getFreeSpace", QVariantMap{{"freeSpaceKB", 1024}, {"freeSpaceMB", 1.0}, {"freeSpaceGB", 0.0}});
            f.run(page.connectDevice(BluetoothDeviceInfo{"b", std::nullopt, std::nullopt}));
            f.push("onConnected", identity);
            QVERIFY(f.plugin->answerPending("disconnect", Result<QVariant, ChannelError>::ok(QVariant::fromValue(nullptr))));
            f.run(std::move(down));
        } else {
            f.push("onDisconnected");
        }
        const QStringList before = f.lines();
        const QVariantList identityBefore = page.identityRows();
        // The old call's answer is released last; advancing 5 s with a predicate that never holds
        // lets every follow-up run out.
        QVERIFY(f.plugin->answerPending(method, Result<QVariant, ChannelError>::ok(answer)));
        advanceUntil(f.clock, [] { return false; }, 5s);
        // Nothing from the old answer reaches the log, identity, mode (4 appears only in the old
        // answers), files or loading flags.
        QCOMPARE(f.lines(), before);
        QCOMPARE(page.identityRows(), identityBefore);
        QVERIFY(page.currentMode() != 4);
        QCOMPARE(page.fileCount(), 0);
        QVERIFY(!page.isFetchingSizes() && !page.isLoadingCapacity());
        QCOMPARE(page.isConnected(), reconnect);
        // Without a reconnect the page stays empty. With one, the new connection's UUID and
        // capacity show, and the original action's task has finished.
        if (!reconnect) {
            QVERIFY(!page.hasUuid() && page.totalSpaceText().isEmpty());
            return;
        }
        // The new connection answers and shows its own.
        QCOMPARE(page.uuid(), QStringLiteral("BB BB"));
        f.run(page.getStorageCapacity());
        QCOMPARE(page.totalSpaceText(), QStringLiteral("2.00 MB"));
        QVERIFY(call.isReady());
    }

    // With Bluetooth on and no device found, the quick test stops after scanning, stops the scan,
    // and still logs its closing line.
    void quickTestWithoutDevices()
    {
        NativePageFixture f;
        JieliNativeTestPageState &page = f.open();
        f.plugin->answer("isBluetoothEnabled", true);
        f.run(page.runQuickTest());
        const QStringList lines = f.lines();
        QCOMPARE(lines.last(), QStringLiteral("========== 快速测试完成 =========="));
        QVERIFY(lines.contains(QStringLiteral("未发现设备，测试终止")));
        QVERIFY(lines.contains(QStringLiteral("已停止扫描")));
    }

    void unavailablePluginFailsEveryActionHonestly()
    {
        NativePageFixture f;
        // Replacing the plugin after the fixture's constructor, but before open, gives the page
        // the unavailable plugin.
        f.container.overrideWith<VendorPlugin>(vendorPluginProvider, std::make_shared<UnavailableVendorPlugin>());
        JieliNativeTestPageState &page = f.open();
        QVERIFY(!page.pluginAvailable());
        f.run(page.startScan()); // isBluetoothEnabled fails: the switch-on fails with the real cause
        f.run(page.stopScan());
        f.run(page.connectDevice(BluetoothDeviceInfo{"d1", std::nullopt, std::nullopt}));
        f.run(page.disconnectDevice());
        f.run(page.listFiles(true));
        f.run(page.deleteFile(NativeFileInfo{"a", 0, true, 1, 0}));
        f.run(page.runQuickTest());
        const QStringList failures = f.lines().filter(QStringLiteral("原生插件在此平台不可用"));
        // Across these actions, seven or more log lines carry the unavailable message; the joined
        // log explains a shortfall.
        QVERIFY2(failures.size() >= 7, qPrintable(f.lines().join("\n")));
        QVERIFY(f.lines().contains(QStringLiteral("❌ 开启蓝牙失败: BluetoothException: 开启蓝牙失败: ChannelError(unavailable, 原生插件在此平台不可用, null)")));
        QVERIFY2(f.dialogs->shown.last().args.value("title").toString() == QStringLiteral("蓝牙未开启"), qPrintable(f.lines().join("\n")));
    }
};

QTEST_GUILESS_MAIN(TestNativePage)
#include "test_native_page.moc"
