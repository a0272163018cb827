/*
 * Checks how the native service turns typed calls into scripted vendor-plugin calls and reads the
 * answers back. It covers the names and argument types sent, failure-message prefixes, null,
 * mistyped and out-of-range answers, the sequential file-size fetch, value records with their
 * display strings, and the shared event stream. Each test makes a fresh fixture whose service
 * wraps a scripted plugin and queues answers or failures on it by method name. It then drives a
 * service task to completion with awaitTask and inspects the result together with the plugin's
 * recorded calls, listens and cancels.
 */
#include "features/diagnostics/services/jieli_native_service.h"
#include "features/diagnostics/services/native_values.h"
#include "support/await_task.h"
#include "support/clock_pump.h"
#include "support/scripted_vendor_plugin.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The service holds the same plugin pointer that the test scripts, so answers queued on plugin
// reach the service's calls.
struct NativeClientFixture {
    std::shared_ptr<ScriptedVendorPlugin> plugin = std::make_shared<ScriptedVendorPlugin>();
    JieliNativeService service{plugin};

    template<typename T>
    T run(QCoro::Task<T> &&task)
    {
        // Moves the temporary task into a named local, so awaitTask is handed a task that lives
        // until its result has been taken.
        QCoro::Task<T> local = std::move(task);
        return awaitTask(local);
    }
};

// A QVariant holding nullptr, as a plugin's null answer; unlike a default QVariant it is valid and
// carries a type.
QVariant nativeNull()
{
    return QVariant::fromValue(nullptr);
}

} // namespace

class TestNativeClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The plugin records each call with its method name, a types() list of "key:typename" entries
    // and an optional argument map. stopScan and formatStorage send no map at all, while scan
    // sends a fixed int timeout of 10000.
    void methodsSendTheirNamesAndExactTypes()
    {
        NativeClientFixture f;
        f.run(f.service.scan());
        f.run(f.service.stopScan());
        f.run(f.service.connect(QStringLiteral("dev-1")));
        f.run(f.service.listFiles(true));
        // Clusters and indexes past 32 bits go out whole.
        const qint64 cluster = (qint64(1) << 32) + 12;
        const qint64 devIndex = (qint64(1) << 31) + 1;
        f.run(f.service.getFileSize(cluster, devIndex));
        f.run(f.service.deleteFile(cluster, devIndex));
        f.run(f.service.uploadFile(QStringLiteral("/tmp/a.mp3"), QStringLiteral("a.mp3")));
        f.run(f.service.formatStorage());
        QCOMPARE(f.plugin->methods(), (QStringList{"scan", "stopScan", "connect", "listFiles", "getFileSize", "deleteFile",
                                                   "uploadFile", "formatStorage"}));
        QCOMPARE(f.plugin->calls.at(0).types(), QStringList{"timeout:int"});
        QCOMPARE(f.plugin->calls.at(0).args->value("timeout").toInt(), 10000);
        QVERIFY(!f.plugin->calls.at(1).args);
        QCOMPARE(f.plugin->calls.at(2).types(), QStringList{"deviceId:QString"});
        QCOMPARE(f.plugin->calls.at(3).types(), QStringList{"forceRefresh:bool"});
        for (int call : {4, 5}) {
            QCOMPARE(f.plugin->calls.at(call).types(), (QStringList{"cluster:qlonglong", "devIndex:qlonglong"}));
            QCOMPARE(f.plugin->calls.at(call).args->value("cluster").toLongLong(), cluster);
            QCOMPARE(f.plugin->calls.at(call).args->value("devIndex").toLongLong(), devIndex);
        }
        QCOMPARE(f.plugin->calls.at(6).types(), (QStringList{"localPath:QString", "remoteName:QString"}));
        QVERIFY(!f.plugin->calls.at(7).args);
    }

    // For each method the error text is its own prefix followed by the ChannelError's text.
    void failuresCarryThePrefixAndTheChannelError_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("scan") << "scan" << "扫描失败: ";
        QTest::newRow("connect") << "connect" << "连接失败: ";
        QTest::newRow("uuid") << "getDeviceUUID" << "获取设备UUID失败: ";
        QTest::newRow("free") << "getFreeSpace" << "获取剩余空间失败: ";
        QTest::newRow("list") << "listFiles" << "列举文件失败: ";
        QTest::newRow("format") << "formatStorage" << "格式化失败: ";
    }
    void failuresCarryThePrefixAndTheChannelError()
    {
        QFETCH(QString, method);
        QFETCH(QString, prefix);
        NativeClientFixture f;
        f.plugin->fail(method, ChannelError{QStringLiteral("E1"), QStringLiteral("boom"), QVariant()});
        QString message;
        if (method == "scan")
            message = f.run(f.service.scan()).error().message;
        else if (method == "connect")
            message = f.run(f.service.connect("x")).error().message;
        else if (method == "getDeviceUUID")
            message = f.run(f.service.getDeviceUUID()).error().message;
        else if (method == "getFreeSpace")
            message = f.run(f.service.getFreeSpace()).error().message;
        else if (method == "listFiles")
            message = f.run(f.service.listFiles()).error().message;
        else
            message = f.run(f.service.formatStorage()).error().message;
        // With code E1, message boom and no details, the tail is "ChannelError(E1, boom, null)".
        // BluetoothException adds its own "BluetoothException: " on top of that message.
        QCOMPARE(message, prefix + QStringLiteral("ChannelError(E1, boom, null)"));
        QCOMPARE(BluetoothException{message}.toString(), QStringLiteral("BluetoothException: ") + message);
    }

    // A null listing reads as an empty list, but a null mode is an error with its prefix.
    // isBluetoothEnabled gives false, without an error, both for a non-bool answer and for a
    // failure. A null from enableBluetooth reads as false, and a null uuid leaves both uuid fields
    // empty.
    void nullAndOddAnswers()
    {
        NativeClientFixture f;
        f.plugin->answer("listFiles", nativeNull());
        QVERIFY(f.run(f.service.listFiles()).value().isEmpty());
        // The folder entry lacks size, cluster and the other fields yet is still listed, so
        // missing keys do not drop an entry.
        f.plugin->answer("listFiles", QVariantList{
            QVariantMap{{"name", "a.mp3"}, {"size", 2048}, {"isFile", true}, {"cluster", 7}, {"devIndex", 1}, {"createTime", 5}},
            QVariantMap{{"name", "dir"}, {"isFile", false}}});
        const auto files = f.run(f.service.listFiles()).value();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0).cluster, 7);
        QCOMPARE(files.at(1).name, QStringLiteral("dir"));
        f.plugin->answer("getCurrentMode", nativeNull());
        QVERIFY(f.run(f.service.getCurrentMode()).error().message.startsWith(QStringLiteral("获取当前模式失败: ")));
        f.plugin->answer("isBluetoothEnabled", QStringLiteral("yes"));
        QVERIFY(!f.run(f.service.isBluetoothEnabled()));
        f.plugin->fail("isBluetoothEnabled", ChannelError{"x", std::nullopt, QVariant()});
        QVERIFY(!f.run(f.service.isBluetoothEnabled()));
        f.plugin->answer("enableBluetooth", nativeNull());
        QCOMPARE(f.run(f.service.enableBluetooth()).value(), false);
        f.plugin->answer("getDeviceUUID", QVariantMap{{"uuid", nativeNull()}});
        const DeviceUUID uuid = f.run(f.service.getDeviceUUID()).value();
        QVERIFY(uuid.uuid.isEmpty() && uuid.uuidBytes.isEmpty());
    }

    // Answers queued for one method are used in order: the first getFileSize call gets 10, the
    // second fails, the third gets 30.0.
    void fileSizesOneAfterAnother()
    {
        NativeClientFixture f;
        // The folder d is never asked, so only a, b and c are fetched. That is why the total is 3
        // and the failing second call carries b's cluster 3.
        QList<NativeFileInfo> files{{"a", 0, true, 1, 0}, {"d", 0, false, 2, 0}, {"b", 0, true, 3, 0}, {"c", 0, true, 4, 0}};
        f.plugin->answer("getFileSize", QVariantMap{{"fileSize", 10}});
        f.plugin->fail("getFileSize", ChannelError{"x", "no", QVariant()});
        f.plugin->answer("getFileSize", QVariantMap{{"fileSize", 30.0}});
        QList<QPair<int, int>> progress;
        const auto sizes = f.run(f.service.getFileSizes(files, [&](int i, int n) { progress.append({i, n}); }));
        // Progress is reported after every file, failed ones included, as (done, total).
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        // Results are keyed by cluster and a failed size is left out, leaving 1 and 4; the double
        // 30.0 reads as the integer 30.
        QCOMPARE(sizes.keys(), (QList<qint64>{1, 4}));
        QCOMPARE(sizes.value(4).fileSize, 30);
        QCOMPARE(f.plugin->calls.at(1).args->value("cluster").toInt(), 3);
        // Folders only: no call, no progress.
        f.plugin->calls.clear();
        progress.clear();
        QVERIFY(f.run(f.service.getFileSizes({{"d", 0, false, 2, 0}}, [&](int i, int n) { progress.append({i, n}); })).isEmpty());
        QVERIFY(f.plugin->calls.isEmpty() && progress.isEmpty());
    }

    // ProgressInfo::read needs an integer progress: a double, text or missing progress yields
    // nothing. When fileSize is present it must be a double, so the integer 100 rejects the
    // record, while a null message is accepted.
    void records_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<bool>("read");
        QTest::newRow("fileSize int") << QVariantMap{{"progress", 5}, {"fileSize", 100}} << false;
        QTest::newRow("fileSize double") << QVariantMap{{"progress", 5}, {"fileSize", 100.0}} << true;
        QTest::newRow("progress double") << QVariantMap{{"progress", 5.0}} << false;
        QTest::newRow("no progress") << QVariantMap{{"message", "x"}} << false;
        QTest::newRow("text as number") << QVariantMap{{"progress", "5"}} << false;
        QTest::newRow("null message") << QVariantMap{{"progress", 5}, {"message", nativeNull()}} << true;
    }
    void records()
    {
        QFETCH(QVariantMap, data);
        QFETCH(bool, read);
        QCOMPARE(ProgressInfo::read(data).has_value(), read);
    }

    void numbersTruncateAndDisplay()
    {
        // Doubles read into integer fields are truncated toward zero, so 1536.9 KB becomes 1536.
        QCOMPARE(StorageSpace::read({{"freeSpaceKB", 1536.9}}, "freeSpace")->kb, 1536);
        // The display unit follows the values: 0.5 GB is passed over for "512.00 MB" with two
        // decimals, and 0.78 MB for "800 KB" as an integer.
        QCOMPARE(StorageSpace::read({{"freeSpaceKB", 524288}, {"freeSpaceMB", 512}, {"freeSpaceGB", 0.5}}, "freeSpace")->displayString(),
                 QStringLiteral("512.00 MB"));
        QCOMPARE(StorageSpace::read({{"freeSpaceKB", 800}, {"freeSpaceMB", 0.78}, {"freeSpaceGB", 0}}, "freeSpace")->displayString(),
                 QStringLiteral("800 KB"));
        // Absent keys count as zero, but a present key of the wrong type, such as a bool, makes
        // the whole read fail.
        QCOMPARE(StorageSpace::read({}, "totalSpace")->displayString(), QStringLiteral("0 KB"));
        QVERIFY(!StorageSpace::read({{"totalSpaceKB", true}}, "totalSpace"));
        // File sizes take one decimal ("1.5 KB"), where storage amounts take two.
        QCOMPARE(FileSizeInfo::read({{"fileSize", 1536}, {"fileSizeKB", 1.5}, {"fileSizeMB", 0.0015}})->displayString(),
                 QStringLiteral("1.5 KB"));
        // formattedSize works from bytes in steps of 1024. 1023 stays in B, 1024 is 1.0 KB,
        // 1048575 rounds to 1024.0 KB without moving up, and 1048576 is 1.0 MB.
        const std::pair<qint64, const char *> sizes[] = {{1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
        for (const auto &[bytes, text] : sizes)
            QCOMPARE((NativeFileInfo{QStringLiteral("f"), bytes, true, 0, 0}).formattedSize(), QString::fromUtf8(text));
        // Mode numbers without a name, negatives included, print as Unknown(n).
        QCOMPARE(DeviceMode::getName(9), QStringLiteral("PC Slave"));
        QCOMPARE(DeviceMode::getName(1), QStringLiteral("MUSIC(音乐/U盘)"));
        QCOMPARE(DeviceMode::getName(5), QStringLiteral("Unknown(5)"));
        QCOMPARE(DeviceMode::getName(-1), QStringLiteral("Unknown(-1)"));
        // A missing message prints as null and a details map prints as {key: value}.
        const ChannelError withDetails{"c", std::nullopt, QVariantMap{{"k", 1}}};
        QCOMPARE(withDetails.toString(), QStringLiteral("ChannelError(c, null, {k: 1})"));
    }

    // A num read as an int that is no number or does not fit qint64 is the plugin's error, said
    // as such by the call that got it; the limits themselves read.
    void numbersOutOfRangeAreAPluginError_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("asInt"); // "error" when refused
        QTest::newRow("NaN") << qQNaN() << "error";
        QTest::newRow("infinity") << qInf() << "error";
        QTest::newRow("1e19") << 1e19 << "error";
        QTest::newRow("-1e19") << -1e19 << "error";
        // 2^63 is exactly representable as a double but one past the largest qint64, so it is
        // refused. -2^63 equals the smallest qint64 and reads, and the fraction below is truncated
        // toward zero.
        QTest::newRow("2^63") << 9223372036854775808.0 << "error";
        QTest::newRow("-2^63") << -9223372036854775808.0 << "-9223372036854775808";
        QTest::newRow("fraction") << -1536.9 << "-1536";
    }
    void numbersOutOfRangeAreAPluginError()
    {
        QFETCH(double, number);
        QFETCH(QString, asInt);
        NativeClientFixture f;
        f.plugin->answer("getFreeSpace", QVariantMap{{"freeSpaceKB", number}});
        f.plugin->answer("getFileSize", QVariantMap{{"fileSize", number}});
        const auto space = f.run(f.service.getFreeSpace());
        const auto size = f.run(f.service.getFileSize(1, 0));
        if (asInt == "error") {
            // Builds the expected message tail from the same text helper, so NaN and infinity need
            // no hand-written spelling here.
            const QString text = nativeValueText(number);
            QCOMPARE(space.error().message, QStringLiteral("获取剩余空间失败: 字段 freeSpaceKB 超出范围: ") + text);
            QCOMPARE(size.error().message, QStringLiteral("获取文件大小失败: 字段 fileSize 超出范围: ") + text);
        } else {
            QCOMPARE(QString::number(space.value().kb), asInt);
            QCOMPARE(QString::number(size.value().fileSize), asInt);
        }
    }

    // Events flow only while a subscription is held. All subscribers share one plugin listen,
    // malformed events go to streamError instead of eventReceived, and dropping the last
    // subscription cancels the listen.
    void eventStreamListensWhileHeldAndReportsMalformedValues()
    {
        NativeClientFixture f;
        QSignalSpy events(&f.service, &JieliNativeService::eventReceived);
        QSignalSpy errors(&f.service, &JieliNativeService::streamError);
        f.plugin->push(QVariantMap{{"type", "onScanComplete"}});
        // An event pushed before anyone subscribes is dropped, not kept for later.
        QCOMPARE(events.count(), 0); // nobody listens
        {
            auto first = f.service.subscribe();
            auto second = f.service.subscribe();
            // Two subscriptions share one listen on the plugin.
            QCOMPARE(f.plugin->listens, 1);
            // Three errors follow: a value that is not a map, a map without a type, and onProgress
            // with list data. The mode change and the unknown type become the two events, the
            // unknown one carrying no data.
            f.plugin->push(QStringLiteral("not a map"));
            f.plugin->push(QVariantMap{{"data", QVariantMap{}}});
            f.plugin->push(QVariantMap{{"type", "onProgress"}, {"data", QVariantList{}}});
            f.plugin->push(QVariantMap{{"type", "onModeChanged"}, {"data", QVariantMap{{"mode", 4}}}});
            f.plugin->push(QVariantMap{{"type", "somethingNew"}});
            QCOMPARE(errors.count(), 3);
            QCOMPARE(events.count(), 2);
            const auto mode = events.at(0).at(0).value<JieliNativeEvent>();
            QCOMPARE(mode.modeChangeInfo()->mode, 4);
            QVERIFY(!events.at(1).at(0).value<JieliNativeEvent>().data);
            // While either subscription is held nothing is cancelled; leaving the block releases
            // both and yields a single cancel.
            QCOMPARE(f.plugin->cancels, 0);
        }
        QCOMPARE(f.plugin->cancels, 1);
    }

    // With the unavailable plugin the scan task has already finished when it is returned, and its
    // error names the unavailable code.
    void unavailablePluginFailsAtOnce()
    {
        auto plugin = std::make_shared<UnavailableVendorPlugin>();
        JieliNativeService service(plugin);
        QVERIFY(!service.isPluginAvailable());
        QCoro::Task<NativeResult<Unit>> scanning = service.scan();
        QVERIFY(scanning.isReady());
        QCOMPARE(awaitTask(scanning).error().message,
                 QStringLiteral("扫描失败: ChannelError(unavailable, 原生插件在此平台不可用, null)"));
    }
};

QTEST_GUILESS_MAIN(TestNativeClient)
#include "test_native_client.moc"
