/*
 * Answers the vendor channel's method calls from the simulated loudspeakers' own state, so results
 * come from the connected loudspeaker's storages and files. invoke dispatches by method name:
 * adapter, scan, connect and disconnect calls work without a link, and every other call needs a
 * connected loudspeaker, most of them also a current storage. Outcomes that come later (found
 * devices, connection, file lists, format and upload progress) are scheduled with after() on the
 * central's clock and delivered through send(). Each link has a work scope, and endLink ends it so
 * that the scheduled upload and format steps of that link stop.
 */
#include "devsim/sim_vendor_plugin.h"

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "shared/services/clock.h"

#include <QFile>
#include <QFileInfo>

namespace {

QVariant simPluginNull()
{
    // Wraps nullptr so callers receive an explicit null result rather than an invalid QVariant.
    return QVariant::fromValue(nullptr);
}

QString simPluginHex4(int value)
{
    // Pads to four hex digits, then fixes the prefix that toUpper also raised: 1000 gives "0x3e8",
    // then "0x03e8", then "0X03E8", and finally "0x03E8". Values above 0xFFFF get more digits.
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

QVariantMap simPluginSpace(const QString &prefix, qint64 kb)
{
    // Only the KB, MB and GB keys take the prefix. For kb = 2048 this gives KB 2048, MB 2.0, GB
    // about 0.00195 and rawString "2048".
    return {{prefix + QStringLiteral("KB"), kb},
            {prefix + QStringLiteral("MB"), double(kb) / 1024},
            {prefix + QStringLiteral("GB"), double(kb) / 1048576},
            {QStringLiteral("rawString"), QString::number(kb)}};
}

} // namespace

SimulatedVendorPlugin::SimulatedVendorPlugin(SimCentral &central, QList<SimLoudspeaker *> loudspeakers, QObject *parent)
    : VendorPlugin(parent), m_central(central)
{
    // Held as QPointers, so a loudspeaker deleted later reads as null and is skipped by scan and
    // connect.
    for (SimLoudspeaker *s : loudspeakers)
        m_loudspeakers << s;
}

SimulatedVendorPlugin::Answer SimulatedVendorPlugin::fail(const QString &code, const QString &message)
{
    return Answer::err(ChannelError{code, message, QVariant()});
}

void SimulatedVendorPlugin::send(const QString &type, std::optional<QVariantMap> data)
{
    // With no listener the event is dropped, not queued. listen() and cancel() keep this count.
    if (m_listeners == 0)
        return;
    QVariantMap value{{QStringLiteral("type"), type}};
    // Without data the event map carries only its type.
    if (data)
        value.insert(QStringLiteral("data"), *data);
    Q_EMIT eventArrived(value);
}

void SimulatedVendorPlugin::after(std::chrono::milliseconds delay, std::function<void()> fn)
{
    // All delays run on the central's clock, so every event timing follows simulated time.
    m_central.clock().singleShot(delay, this, std::move(fn));
}

int SimulatedVendorPlugin::storageBit() const
{
    // Gives -1 when nothing is connected. Callers treat any negative bit as "no storage".
    return m_connected ? m_connected->currentStorageBit() : -1;
}

QVariantList SimulatedVendorPlugin::rootFiles() const
{
    QVariantList files;
    const int bit = storageBit();
    if (!m_connected || bit < 0)
        return files;
    // Each entry of the current storage becomes a map. createTime is always 0, and devIndex is the
    // storage bit.
    for (const SimFsEntry &e : m_connected->entries(bit)) {
        files << QVariantMap{{QStringLiteral("name"), e.name},
                             {QStringLiteral("size"), qint64(e.size())},
                             {QStringLiteral("isFile"), e.isFile},
                             {QStringLiteral("createTime"), qint64(0)},
                             {QStringLiteral("cluster"), qint64(e.cluster)},
                             {QStringLiteral("devIndex"), bit}};
    }
    return files;
}

QCoro::Task<Result<QVariant, ChannelError>> SimulatedVendorPlugin::invoke(QString method, std::optional<QVariantMap> args)
{
    // Missing args read as an empty map, so every lookup below falls back to its default.
    const QVariantMap a = args.value_or(QVariantMap());
    const bool adapterOn = m_central.adapterState() == BleCentralAdapterState::on;
    if (method == QLatin1String("isBluetoothEnabled"))
        co_return Answer::ok(adapterOn);
    // Turns the adapter on at once and always reports success.
    if (method == QLatin1String("enableBluetooth")) {
        m_central.setAdapterState(BleCentralAdapterState::on);
        co_return Answer::ok(true);
    }
    if (method == QLatin1String("scan"))
        co_return scan(a);
    if (method == QLatin1String("stopScan")) {
        endScan();
        co_return Answer::ok(simPluginNull());
    }
    if (method == QLatin1String("connect"))
        co_return connectTo(a.value(QStringLiteral("deviceId")).toString());
    if (method == QLatin1String("disconnect")) {
        // Kept before m_connected is cleared so the latency of the loudspeaker just released can
        // still be read. When nothing was connected the call still succeeds, but sends no event.
        const QPointer<SimLoudspeaker> speaker = m_connected;
        if (m_connected) {
            m_connected = nullptr;
            // The link scope ends before onDisconnected goes out, so pending upload and format
            // steps of this link stop.
            endLink();
            send(QStringLiteral("onDisconnected"));
        }
        // The platform may confirm it late (the link itself is gone already).
        if (speaker && speaker->device().disconnectLatency > std::chrono::milliseconds(0))
            co_await m_central.clock().sleep(speaker->device().disconnectLatency);
        co_return Answer::ok(simPluginNull());
    }
    // Every method below requires a connected loudspeaker.
    if (!m_connected)
        co_return fail(QStringLiteral("not_connected"), QStringLiteral("设备未连接"));
    SimLoudspeaker &speaker = *m_connected;
    const int bit = storageBit();
    if (method == QLatin1String("getCurrentMode"))
        co_return Answer::ok(QVariantMap{{QStringLiteral("mode"), 1}, {QStringLiteral("modeName"), QStringLiteral("MUSIC")}});
    if (method == QLatin1String("getDeviceUUID")) {
        QVariantList bytes;
        // Each byte is reported as an unsigned value from 0 to 255.
        for (char b : speaker.uuid)
            bytes << int(quint8(b));
        co_return Answer::ok(QVariantMap{{QStringLiteral("uuid"), QString::fromLatin1(speaker.uuid.toHex(' ').toUpper())},
                                         {QStringLiteral("uuidBytes"), bytes}});
    }
    // Every method below also requires a current storage.
    if (bit < 0)
        co_return fail(QStringLiteral("no_storage"), QStringLiteral("没有可用的存储设备"));
    // Dereferenced without a check: a non-negative bit is taken to name an existing storage.
    const SimStorage &storage = *speaker.storage(bit);
    if (method == QLatin1String("getTotalSpace"))
        co_return Answer::ok(simPluginSpace(QStringLiteral("totalSpace"), storage.totalKb));
    if (method == QLatin1String("getFreeSpace"))
        co_return Answer::ok(simPluginSpace(QStringLiteral("freeSpace"), storage.freeKb()));
    if (method == QLatin1String("listFiles")) {
        // Without forceRefresh the list is returned at once. With it, the answer is an empty list,
        // and the files follow fileListDelay later in onFileListUpdated, but only if a loudspeaker
        // is still connected then.
        if (!a.value(QStringLiteral("forceRefresh")).toBool())
            co_return Answer::ok(rootFiles());
        after(fileListDelay, [this] {
            if (m_connected)
                send(QStringLiteral("onFileListUpdated"), QVariantMap{{QStringLiteral("files"), rootFiles()}});
        });
        co_return Answer::ok(QVariantList());
    }
    if (method == QLatin1String("getFileSize")) {
        // The cluster is read as a 64-bit number and cut to 32 bits. Only files match, so a
        // directory with that cluster gives not_found.
        const quint32 cluster = quint32(a.value(QStringLiteral("cluster")).toLongLong());
        for (const SimFsEntry &e : storage.entries) {
            if (e.cluster == cluster && e.isFile) {
                const qint64 size = e.size();
                // For a 2048-byte file this gives fileSizeKB 2.0 and fileSizeMB about 0.00195.
                co_return Answer::ok(QVariantMap{{QStringLiteral("fileSize"), size},
                                                 {QStringLiteral("fileSizeKB"), double(size) / 1024},
                                                 {QStringLiteral("fileSizeMB"), double(size) / 1048576},
                                                 {QStringLiteral("rawString"), QString::number(size)},
                                                 {QStringLiteral("cluster"), qint64(cluster)}});
            }
        }
        co_return fail(QStringLiteral("not_found"), QStringLiteral("文件不存在"));
    }
    if (method == QLatin1String("deleteFile")) {
        // Fails as not_found when no entry of that storage has the cluster.
        if (!speaker.deleteByCluster(bit, quint32(a.value(QStringLiteral("cluster")).toLongLong())))
            co_return fail(QStringLiteral("not_found"), QStringLiteral("文件不存在"));
        send(QStringLiteral("onFileDeleted"));
        co_return Answer::ok(simPluginNull());
    }
    if (method == QLatin1String("formatStorage"))
        co_return format();
    if (method == QLatin1String("uploadFile"))
        co_return upload(a);
    // Any other method name gives not_implemented, with the name appended to the message.
    co_return fail(QStringLiteral("not_implemented"), QStringLiteral("未知方法: ") + method);
}

SimulatedVendorPlugin::Answer SimulatedVendorPlugin::scan(const QVariantMap &args)
{
    // Scanning is refused while the adapter is off.
    if (m_central.adapterState() != BleCentralAdapterState::on)
        return fail(QStringLiteral("bluetooth_off"), QStringLiteral("蓝牙未开启"));
    // Any running scan is stopped first, which sends onScanComplete if one was active and discards
    // its timer.
    endScan();
    m_scanning = true;
    for (const QPointer<SimLoudspeaker> &s : std::as_const(m_loudspeakers)) {
        // When the isAdvertising hook is set, it decides instead of the device's advertising flag.
        if (!s || !(isAdvertising ? isAdvertising(*s) : s->device().advertising))
            continue;
        // Copied by value, so the delayed report uses the device as it was when the scan began.
        const BleDevice device = s->bleDevice();
        // Each report comes 500 ms after the scan starts and is dropped if the scan has ended by
        // then.
        after(std::chrono::milliseconds(500), [this, device] {
            if (m_scanning)
                send(QStringLiteral("onDeviceFound"), QVariantMap{{QStringLiteral("id"), device.id},
                                                                  {QStringLiteral("name"), device.name},
                                                                  {QStringLiteral("rssi"), device.rssi}});
        });
    }
    // The timeout defaults to 10000 ms. Zero, negative or non-numeric values become 1 ms.
    const int timeout = qMax(1, args.value(QStringLiteral("timeout"), 10000).toInt());
    m_scanTimer = m_central.clock().startTimer(std::chrono::milliseconds(timeout), false, this);
    connect(m_scanTimer.data(), &ClockTimer::timeout, this, [this] { endScan(); });
    return Answer::ok(simPluginNull());
}

void SimulatedVendorPlugin::endScan()
{
    // deleteLater rather than delete, because endScan also runs from this timer's own timeout
    // signal.
    if (m_scanTimer)
        m_scanTimer->deleteLater();
    m_scanTimer.clear();
    // onScanComplete goes out once per scan, so repeated stopScan calls send nothing more.
    if (!m_scanning)
        return;
    m_scanning = false;
    send(QStringLiteral("onScanComplete"));
}

SimulatedVendorPlugin::Answer SimulatedVendorPlugin::connectTo(const QString &id)
{
    SimLoudspeaker *target = nullptr;
    // No break: with duplicate ids the last match wins. An unknown id leaves target null.
    for (const QPointer<SimLoudspeaker> &s : std::as_const(m_loudspeakers)) {
        if (s && s->bleDevice().id == id)
            target = s;
    }
    // connect always succeeds at once. The outcome arrives 300 ms later as onConnected or
    // onConnectionFailed. A QPointer makes a loudspeaker deleted in between count as a failure.
    after(std::chrono::milliseconds(300), [this, target = QPointer<SimLoudspeaker>(target)] {
        if (!target || target->isPoweredOff()) {
            send(QStringLiteral("onConnectionFailed"));
            return;
        }
        m_connected = target;
        const SimTargetInfo &info = target->targetInfo;
        const int vid = 0x05D6;
        // Uses the device's pid when present, otherwise 0x03E8, so the default gives pidHex
        // "0x03E8".
        const int pid = target->bleDevice().pid.value_or(0x03E8);
        const int uid = 1;
        send(QStringLiteral("onConnected"),
             QVariantMap{{QStringLiteral("uid"), uid}, {QStringLiteral("uidHex"), simPluginHex4(uid)},
                         {QStringLiteral("pid"), pid}, {QStringLiteral("pidHex"), simPluginHex4(pid)},
                         {QStringLiteral("vid"), vid}, {QStringLiteral("vidHex"), simPluginHex4(vid)},
                         {QStringLiteral("versionName"), QStringLiteral("V_1.2.0.3")},
                         {QStringLiteral("versionCode"), 0x1203},
                         {QStringLiteral("sdkType"), int(info.sdkType.value_or(0))},
                         {QStringLiteral("btEnabled"), true}, {QStringLiteral("musicEnabled"), true},
                         {QStringLiteral("fmEnabled"), false}, {QStringLiteral("currentMode"), 1},
                         {QStringLiteral("currentModeName"), QStringLiteral("MUSIC")}});
        // onStorageReady follows onConnected only when the loudspeaker has a current storage. It
        // is named USB for bit 0 and SD otherwise.
        const int bit = storageBit();
        if (bit >= 0)
            send(QStringLiteral("onStorageReady"), QVariantMap{{QStringLiteral("name"), target->storage(bit)->bit == 0
                                                                                           ? QStringLiteral("USB")
                                                                                           : QStringLiteral("SD")}});
    });
    return Answer::ok(simPluginNull());
}

SimulatedVendorPlugin::Answer SimulatedVendorPlugin::upload(const QVariantMap &args)
{
    // The whole file is read now, so later changes to the local file do not affect the upload.
    QFile file(args.value(QStringLiteral("localPath")).toString());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("io"), QStringLiteral("无法读取本地文件"));
    const QByteArray content = file.readAll();
    QString name = args.value(QStringLiteral("remoteName")).toString();
    // An empty remoteName falls back to the local file's name.
    if (name.isEmpty())
        name = QFileInfo(file.fileName()).fileName();
    auto job = std::make_shared<Upload>();
    // The job keeps the current link scope, so its ticks stop once that link ends, even after a
    // new link begins.
    job->link = m_linkScope;
    job->content = content;
    job->name = name;
    job->start = m_central.clock().elapsedMs();
    // The call returns at once, and progress follows through onProgress ticks.
    after(progressInterval, [this, job] { uploadTick(job); });
    return Answer::ok(simPluginNull());
}

SimulatedVendorPlugin::Answer SimulatedVendorPlugin::format()
{
    // The outcome is fixed when the call is made: any formatStatus other than 0 ends in the
    // failure event.
    const bool ok = m_connected->formatStatus == 0;
    const int bit = storageBit();
    const WorkScopePtr link = m_linkScope;
    // Two steps: at 200 ms progress 50 is sent, and at 400 ms the storage is formatted and
    // progress 100 or -1 is reported.
    for (int step = 1; step <= 2; ++step) {
        after(formatStepInterval * step, [this, step, ok, bit, link] {
            // A step is skipped once the link that started it has ended or nothing is connected.
            if (!m_connected || link->isEnded())
                return;
            if (step == 1) {
                send(QStringLiteral("onFormatProgress"),
                     QVariantMap{{QStringLiteral("progress"), 50}, {QStringLiteral("message"), QStringLiteral("正在格式化...")}});
                return;
            }
            // Formatting also fails when formatStorage itself returns false.
            if (ok && m_connected->formatStorage(bit))
                send(QStringLiteral("onFormatProgress"), QVariantMap{{QStringLiteral("progress"), 100},
                                                                     {QStringLiteral("message"), QStringLiteral("格式化完成")},
                                                                     {QStringLiteral("resultCode"), 0}});
            else
                send(QStringLiteral("onFormatProgress"), QVariantMap{{QStringLiteral("progress"), -1},
                                                                     {QStringLiteral("message"), QStringLiteral("设备不支持格式化")},
                                                                     {QStringLiteral("errorCode"), 12296}});
        });
    }
    return Answer::ok(simPluginNull());
}

void SimulatedVendorPlugin::uploadTick(const std::shared_ptr<Upload> &upload)
{
    // The upload stops silently, with no final event, when its link has ended or nothing is
    // connected.
    if (upload->link->isEnded() || !m_connected)
        return;
    const qint64 total = upload->content.size();
    // For 51200 bytes, the ticks reach 20480 (40%), 40960 (80%), then 51200, which is done.
    upload->sent = qMin(total, upload->sent + uploadBytesPerTick);
    const double seconds = double(m_central.clock().elapsedMs() - upload->start) / 1000;
    const bool done = upload->sent >= total;
    // An empty file finishes on its first tick at 100% and is added with no content.
    const int percent = total > 0 ? int(upload->sent * 100 / total) : 100;
    if (done)
        m_connected->addFile(storageBit(), upload->name, upload->content);
    send(QStringLiteral("onProgress"),
         QVariantMap{{QStringLiteral("progress"), done ? 100 : percent},
                     {QStringLiteral("message"), done ? QStringLiteral("发送完成") : QStringLiteral("发送中")},
                     {QStringLiteral("fileSize"), double(total) / 1024},
                     {QStringLiteral("transferTime"), seconds},
                     {QStringLiteral("transferSpeed"), seconds > 0 ? double(upload->sent) / 1024 / seconds : 0.0}});
    if (!done)
        after(progressInterval, [this, upload] { uploadTick(upload); });
}

void SimulatedVendorPlugin::linkDropped()
{
    // Does nothing when no loudspeaker is connected.
    if (!m_connected)
        return;
    m_connected = nullptr;
    endLink();
    send(QStringLiteral("onDisconnected"));
}

void SimulatedVendorPlugin::endLink()
{
    // The new scope is installed before the old one's end() runs, so work started during that end
    // belongs to the next link.
    std::exchange(m_linkScope, WorkScope::create(QStringLiteral("sim plugin link")))->end();
}
