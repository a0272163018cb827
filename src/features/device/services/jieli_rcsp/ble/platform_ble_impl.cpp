/*
 * Implements the BleManager transport over a BleCentral. Scans filter and de-duplicate
 * advertisements into BleDevice values and feed them to BleScanStreams. A connect claims the
 * central's handle for the device and tries up to connectAttempts times to link, find the ae00
 * service with its ae01 and ae02 characteristics, enable notifications and settle the MTU; writes
 * are then split into chunks. Two WorkScope chains order overlapping calls: m_scan is replaced by
 * each scan or stop, and m_link by each connect or disconnect, so work still suspended in an ended
 * scope gives up without touching newer state. After every await, QPointer copies of this
 * transport and of the handle are checked again, since either may have been destroyed in the
 * meantime.
 */
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"

#include "shared/core/completer.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {
// Manufacturer-data key looked up in each advertisement; when it is present, the same value is
// stored as device.vid.
constexpr int jieliCompanyId = 0x05D6;
// Upper bound on a write chunk whatever the MTU: an MTU of 600 gives min(597, 512) = 512 bytes per
// piece.
constexpr int maxChunk = 512;
// Ceiling for what mtuSize() reports; m_mtu itself is stored unclamped.
constexpr int maxReportedMtu = 515;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One log line listing a characteristic's five property flags, each as true or false.
QString propertiesLine(const BleCharacteristicProperties &p)
{
    return QStringLiteral("  特征属性: write=%1, writeNoResp=%2, read=%3, notify=%4, indicate=%5")
        .arg(boolText(p.write), boolText(p.writeWithoutResponse), boolText(p.read), boolText(p.notify),
             boolText(p.indicate));
}

// Reads bytes 5 to 10, in that order, as six upper-case two-digit hex octets joined by colons. For
// example, 0x01 0xab 0x02 0x03 0x04 0x05 becomes 01:AB:02:03:04:05. The caller checks that at
// least 11 bytes are present.
QString macText(const QByteArray &data)
{
    QStringList parts;
    for (int i = 5; i <= 10; ++i)
        parts.append(QStringLiteral("%1").arg(quint8(data.at(i)), 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char(':'));
}
} // namespace

// m_adapterState is seeded from the central's current state. The listener emits only when the
// mapped value differs, so raw changes that map alike, such as unknown then unavailable (both
// off), emit nothing.
PlatformBleImpl::PlatformBleImpl(BleCentral &central, Clock &clock, QObject *parent)
    : BleManager(parent), m_central(&central), m_clock(clock),
      m_adapterState(mapAdapterState(central.adapterState()))
{
    QObject::connect(&central, &BleCentral::adapterStateChanged, this, [this](BleCentralAdapterState state) {
        const BleAdapterState mapped = mapAdapterState(state);
        if (mapped == m_adapterState)
            return;
        m_adapterState = mapped;
        // After dispose the cached state keeps following the central; only the signal stops.
        if (!m_disposed)
            Q_EMIT adapterStateChanged(mapped);
    });
}

// Both scopes are ended before the central connections are cut. The current scan stream is closed
// so that its listeners still receive finished.
PlatformBleImpl::~PlatformBleImpl()
{
    // What still waits within them resumes with nothing and touches nothing of this transport.
    m_link->end();
    m_scan->end();
    cancelScanSubscription();
    cancelLinkSubscriptions();
    if (m_scanStream)
        m_scanStream->close();
}

void PlatformBleImpl::log(const QString &message) const
{
    appLog().console(QStringLiteral("miravo:PlatformBle"), message);
}

// Every central state other than on and unauthorized, unknown and unavailable included, maps to
// off.
BleAdapterState PlatformBleImpl::mapAdapterState(BleCentralAdapterState state)
{
    switch (state) {
    case BleCentralAdapterState::on:
        return BleAdapterState::on;
    case BleCentralAdapterState::unauthorized:
        return BleAdapterState::unauthorized;
    default:
        return BleAdapterState::off;
    }
}

// ---- scanning ----

WorkScopePtr PlatformBleImpl::beginScanScope()
{
    // Installs the fresh scope before ending the previous one; the caller tags the scan it starts
    // with the returned scope.
    const WorkScopePtr ended = std::exchange(m_scan, WorkScope::create(QStringLiteral("scan")));
    ended->end();
    return m_scan;
}

BleScanStreamPtr PlatformBleImpl::startScan(const QStringList &nameKeywords)
{
    BleScanStreamPtr stream = BleScanStream::create();
    // Started from the event loop so the caller can connect to the stream first. A stopScan (or a
    // newer scan) that comes before the adapter is ready ends the scope it was asked in, and with
    // it this start.
    const WorkScopePtr askedIn = m_scan;
    // The lambda holds a copy of the stream handle, so the stream lives until runScan takes it
    // even if the caller drops its own handle first.
    QMetaObject::invokeMethod(
        this, [this, stream, nameKeywords, askedIn] { runScan(stream, nameKeywords, askedIn); },
        Qt::QueuedConnection);
    return stream;
}

// Decides whether to join the running scan, fail, or become the current scan. When becoming
// current, it waits up to scanAdapterWait for the adapter to be on and clears the found lists. It
// then makes this stream m_scanStream under a new scope, subscribes to results before asking the
// central to start, and finally watches for the central ending the scan.
QCoro::Task<> PlatformBleImpl::runScan(BleScanStreamPtr stream, QStringList keywords, WorkScopePtr askedIn)
{
    log(QStringLiteral("开始扫描设备 (持续模式，直到手动停止)..."));
    if (!keywords.isEmpty())
        log(QStringLiteral("过滤关键字: [%1]").arg(keywords.join(QStringLiteral(", "))));

    if (!m_central) {
        stream->close();
        co_return;
    }
    // While the central is scanning and a stream exists, a second start joins the running scan
    // instead of restarting it.
    if (m_central->isScanning() && m_scanStream) {
        log(QStringLiteral("扫描已在进行中，返回当前扫描流 (已发现 %1 个设备)").arg(m_found.size()));
        joinRunningScan(stream);
        co_return;
    }

    const QPointer<PlatformBleImpl> self(this);
    const auto isOn = [](BleCentralAdapterState s) { return s == BleCentralAdapterState::on; };
    QCoro::Task<std::optional<BleCentralAdapterState>> waiting = firstAdapterState(isOn, scanAdapterWait);
    const auto adapter = co_await within(askedIn, std::move(waiting));
    // An empty outer value means askedIn ended (a stop or a newer scan), and the stream simply
    // finishes.
    if (!adapter || m_disposed || !m_central) {
        stream->close();
        co_return;
    }
    // An empty inner value means the adapter was not on within scanAdapterWait; the stream gets
    // failed and then finished.
    if (!*adapter) {
        log(QStringLiteral("等待蓝牙开启超时"));
        stream->addError(QStringLiteral("蓝牙未就绪"));
        stream->close();
        co_return;
    }

    log(QStringLiteral("蓝牙适配器就绪"));
    // From here this start replaces any previous scan: its devices and subscriptions go, and the
    // old stream's listeners get finished.
    m_found.clear();
    m_foundIds.clear();
    cancelScanSubscription();
    if (m_scanStream)
        m_scanStream->close();
    m_scanStream = stream;
    // Beginning the scope ends any other start still waiting for the adapter in the same scope, so
    // only this start goes on.
    const WorkScopePtr scan = beginScanScope();

    // Results and errors are connected before startScan is awaited, so results that arrive while
    // the central is starting are handled.
    m_scanSubscription = new QObject(this);
    QObject::connect(m_central, &BleCentral::scanResults, m_scanSubscription,
                     [this, scan, keywords](const QList<BleScanResult> &results) {
                         handleScanResults(scan, keywords, results);
                     });
    QObject::connect(m_central, &BleCentral::scanError, m_scanSubscription, [this, scan](const QString &error) {
        if (!scan->isEnded())
            log(QStringLiteral("扫描错误: ") + error);
    });

    const BleResult started = co_await m_central->startScan(keywords);
    if (!self || !m_central) {
        stream->close();
        co_return;
    }
    if (started.isErr()) {
        log(QStringLiteral("启动扫描失败: ") + started.error());
        stream->addError(started.error());
        stream->close();
        co_return;
    }
    log(QStringLiteral("持续扫描已启动，等待设备..."));
    // Marks this transport as the central's scan holder; another transport's stopScan then leaves
    // this scan running.
    m_central->setScanHolder(this);
    // No end watch is set when a stop or a newer scan ended the scope while the central was
    // starting.
    if (!scan->isEnded())
        watchScanEnd(scan, stream);
}

// Replays every device found so far to the new stream, then relays the current stream's later
// devices, error and end. The relay connections use the new stream as receiver, so once its last
// handle is dropped and it is deleted, the relay goes with it.
void PlatformBleImpl::joinRunningScan(const BleScanStreamPtr &stream)
{
    for (const BleDevice &device : std::as_const(m_found))
        stream->add(device);
    // A closed current stream means the scan is over for listeners, so the joiner finishes right
    // after the replay.
    if (m_scanStream->isClosed()) {
        stream->close();
        return;
    }
    BleScanStream *relay = stream.get();
    QObject::connect(m_scanStream.get(), &BleScanStream::deviceFound, relay, &BleScanStream::add);
    QObject::connect(m_scanStream.get(), &BleScanStream::failed, relay, &BleScanStream::addError);
    QObject::connect(m_scanStream.get(), &BleScanStream::finished, relay, &BleScanStream::close);
}

// Skips results whose id was already seen, whose name is empty, or whose name contains no
// non-empty keyword; matching is case-sensitive. An empty keyword list accepts every named device,
// but a list of only empty strings accepts none. With keywords ["Spk"], "MySpk 1" is kept and
// "Phone" is dropped.
void PlatformBleImpl::handleScanResults(const WorkScopePtr &scan, const QStringList &keywords,
                                        const QList<BleScanResult> &results)
{
    // Results queued before a stop or newer scan ended this scope are dropped.
    if (scan->isEnded())
        return;
    for (const BleScanResult &result : results) {
        if (m_foundIds.contains(result.deviceId))
            continue;
        const QString &name = result.name;
        if (name.isEmpty())
            continue;
        if (!keywords.isEmpty()
            && std::none_of(keywords.begin(), keywords.end(),
                            [&](const QString &k) { return !k.isEmpty() && name.contains(k); }))
            continue;

        BleDevice device;
        device.id = result.deviceId;
        device.name = name;
        device.rssi = result.rssi;
        const auto company = result.manufacturerData.constFind(jieliCompanyId);
        if (company != result.manufacturerData.constEnd()) {
            const QByteArray &data = *company;
            device.vid = jieliCompanyId;
            // Bytes 2 and 3 form the pid low byte first: data[2] = 0x34 and data[3] = 0x12 give
            // 0x34 + 256 * 0x12 = 0x1234.
            if (data.size() >= 4)
                device.pid = quint8(data.at(2)) + 256 * quint8(data.at(3));
            // Data of 4 to 10 bytes yields a pid but no mac.
            if (data.size() >= 11)
                device.mac = macText(data);
        }

        // The device is recorded even when no stream is open, so a later joiner still receives it.
        m_found.append(device);
        m_foundIds.insert(device.id);
        log(QStringLiteral("发现设备: %1 (%2), MAC: %3, RSSI: %4")
                .arg(device.name, device.id, device.mac.value_or(QStringLiteral("null")))
                .arg(device.rssi));
        if (m_scanStream && !m_scanStream->isClosed())
            m_scanStream->add(device);
    }
}

// Treats the central's scanning flag going from true to false as the end of this scan. A false
// before any true is ignored; that covers the case where the central was not scanning when the
// watch was set. The stream closes only after scanEndGrace, and not at all if a stop or newer scan
// ended the scope meanwhile; those paths then finish it themselves.
void PlatformBleImpl::watchScanEnd(const WorkScopePtr &scan, const BleScanStreamPtr &stream)
{
    auto sawScanning = std::make_shared<bool>(m_central->isScanning());
    // Pins the receiver this watch belongs to, so a newer scan's subscription that replaced it is
    // left alone.
    QPointer<QObject> subscription = m_scanSubscription;
    QObject::connect(m_central, &BleCentral::scanningChanged, m_scanSubscription,
                     [this, scan, stream, sawScanning, subscription](bool scanning) {
                         if (scanning) {
                             *sawScanning = true;
                             return;
                         }
                         if (!*sawScanning)
                             return;
                         // The central ended the scan: its results stop here.
                         if (subscription && subscription == m_scanSubscription)
                             cancelScanSubscription();
                         if (scan->isEnded())
                             return;
                         m_clock.singleShot(scanEndGrace, this, [this, scan, stream] {
                             if (scan->isEnded())
                                 return;
                             log(QStringLiteral("扫描已停止"));
                             // Clears m_scanStream only if it still is this stream, so a later
                             // scan's stream stays.
                             if (m_scanStream == stream)
                                 m_scanStream.reset();
                             stream->close();
                         });
                     });
}

// Cuts every central connection aimed at the receiver at once. deleteLater matters because
// watchScanEnd calls this from a slot whose receiver is this very object.
void PlatformBleImpl::cancelScanSubscription()
{
    if (!m_scanSubscription)
        return;
    if (m_central)
        QObject::disconnect(m_central, nullptr, m_scanSubscription, nullptr);
    m_scanSubscription->deleteLater();
    m_scanSubscription = nullptr;
}

QCoro::Task<> PlatformBleImpl::stopScan()
{
    // Late results and the end-of-scan watch of the stopped scan do nothing, and starts still
    // waiting for the adapter end now, not when their wait runs out.
    beginScanScope();
    log(QStringLiteral("停止扫描"));
    const QPointer<PlatformBleImpl> self(this);
    // The scan another transport started is that transport's to stop.
    if (m_central && (!m_central->scanHolder() || m_central->scanHolder() == this)) {
        m_central->setScanHolder(nullptr);
        // The transport may be gone when the central's stop returns; nothing of it is touched
        // then.
        co_await m_central->stopScan();
        if (!self)
            co_return;
    }
    // This runs even when another transport holds the central's scan, so this transport's own
    // stream always finishes.
    cancelScanSubscription();
    if (m_scanStream) {
        m_scanStream->close();
        m_scanStream.reset();
    }
    m_found.clear();
    m_foundIds.clear();
}

// ---- adapter ----

QCoro::Task<std::optional<BleCentralAdapterState>>
PlatformBleImpl::firstAdapterState(bool (*accept)(BleCentralAdapterState), std::chrono::milliseconds limit)
{
    // Returns at once when the current state already passes. Otherwise the completer takes the
    // first accepted change, and the watcher on this coroutine's frame disconnects the listener
    // when the coroutine ends.
    if (!m_central)
        co_return std::nullopt;
    const BleCentralAdapterState now = m_central->adapterState();
    if (accept(now))
        co_return now;
    auto found = Completer<BleCentralAdapterState>::create();
    QObject watcher;
    QObject::connect(m_central, &BleCentral::adapterStateChanged, &watcher,
                     [found, accept](BleCentralAdapterState state) {
                         if (accept(state))
                             found->complete(state);
                     });
    co_return co_await found->wait(m_clock, limit);
}

// Only a raw state that maps to off without being off itself waits, up to adapterSettleWait, for
// any state other than unknown; a timeout reads as off. If unknown turns on after 500 ms, the
// result is on. Unavailable passes the settle test at once and returns off.
QCoro::Task<BleAdapterState> PlatformBleImpl::getAdapterState()
{
    if (!m_central)
        co_return BleAdapterState::off;
    const BleCentralAdapterState raw = m_central->adapterState();
    const BleAdapterState mapped = mapAdapterState(raw);
    if (mapped != BleAdapterState::off || raw == BleCentralAdapterState::off)
        co_return mapped;
    // Not settled yet (or in a transition): give the platform a moment.
    const auto isSettled = [](BleCentralAdapterState s) { return s != BleCentralAdapterState::unknown; };
    const auto settled = co_await firstAdapterState(isSettled, adapterSettleWait);
    co_return settled ? mapAdapterState(*settled) : BleAdapterState::off;
}

QCoro::Task<BlePermissionStatus> PlatformBleImpl::ensureScanPermissions()
{
    // BlePermissionStatus has no other value.
    co_return BlePermissionStatus::granted;
}

// ---- connection ----

void PlatformBleImpl::setConnectionState(BleConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!m_disposed)
        Q_EMIT connectionStateChanged(state);
}

// The new scope is installed before the previous one ends, as in beginScanScope.
WorkScopePtr PlatformBleImpl::takeLink(const QString &name)
{
    const WorkScopePtr ended = std::exchange(m_link, WorkScope::create(name));
    ended->end();
    return m_link;
}

// Runs up to connectAttempts attempts on the central's handle for device.id. After each attempt
// the same checks run in a fixed order: transport gone, link scope ended (a disconnect or a newer
// connect of this transport: abandon and release the claim), claim ended (another transport took
// the loudspeaker). A failed attempt drops the subscriptions and disconnects the handle before the
// next try. A missing central stops the loop with its own error, and after the last failure the
// state returns to disconnected with the last error.
QCoro::Task<BleResult> PlatformBleImpl::connect(BleDevice device)
{
    log(QStringLiteral("连接设备: ") + device.name);
    // A disconnect still waiting for the platform leaves its clean-up to this connect, done here
    // before the first attempt touches anything.
    const WorkScopePtr link = takeLink(QStringLiteral("connect"));
    // Drops the subscriptions and characteristics of any earlier link, so its notifications no
    // longer reach dataReceived.
    forgetConnection();
    setConnectionState(BleConnectionState::connecting);
    const QPointer<PlatformBleImpl> self(this);
    QString lastError;
    for (int attempt = 1; attempt <= connectAttempts; ++attempt) {
        log(QStringLiteral("连接尝试 %1/%2").arg(attempt).arg(connectAttempts));
        if (!m_central) {
            lastError = QStringLiteral("蓝牙未开启");
            break;
        }
        const QPointer<BleRemoteDevice> handle = m_central->device(device.id);
        const WorkScopePtr claim = claimHandle(handle);
        const BleResult result = co_await connectAttempt(device, handle, link, claim);
        if (!self)
            co_return BleResult::err(QStringLiteral("传输已释放"));
        // The link scope is checked before the claim, because when this transport itself gave up,
        // the link its attempt made may still be its own to drop.
        if (link->isEnded())
            co_return co_await abandonConnect(handle, claim);
        if (claim->isEnded())
            co_return linkTakenOver();
        if (result.isOk())
            co_return result;
        lastError = result.error();
        log(QStringLiteral("连接尝试 %1 失败: %2").arg(attempt).arg(lastError));
        cancelLinkSubscriptions();
        // Leaves the handle unlinked, so the next attempt starts from a fresh connect.
        if (handle)
            co_await handle->disconnectFromDevice();
        if (!self)
            co_return BleResult::err(lastError);
        if (link->isEnded())
            co_return co_await abandonConnect(handle, claim);
        if (claim->isEnded())
            co_return linkTakenOver();
    }
    forgetConnection();
    setConnectionState(BleConnectionState::disconnected);
    co_return BleResult::err(lastError);
}

// The ended-slot compares the ended scope with m_claim, so the end of an older claim, already
// replaced by this transport's later connect, is ignored.
WorkScopePtr PlatformBleImpl::claimHandle(BleRemoteDevice *handle)
{
    const WorkScopePtr claim = handle->claimLink(QStringLiteral("connect"));
    m_device = handle;
    m_claim = claim;
    // Another transport's connect to the same loudspeaker ends the claim: the link is that
    // connect's now. A link this transport had up is lost; a connect under way sees it itself.
    QObject::connect(claim.get(), &WorkScope::ended, this, [this, ended = claim.get()] {
        if (ended != m_claim.get() || m_state != BleConnectionState::connected)
            return;
        log(QStringLiteral("设备已由另一连接接管"));
        forgetConnection();
        setConnectionState(BleConnectionState::disconnected);
    });
    return claim;
}

BleResult PlatformBleImpl::linkTakenOver()
{
    log(QStringLiteral("设备已由另一连接接管"));
    forgetConnection();
    setConnectionState(BleConnectionState::disconnected);
    // Same error text as abandonConnect.
    return BleResult::err(QStringLiteral("连接已取消"));
}

QCoro::Task<BleResult> PlatformBleImpl::abandonConnect(QPointer<BleRemoteDevice> handle, WorkScopePtr claim)
{
    log(QStringLiteral("连接已取消"));
    // A link this attempt made after its end is let go, unless a newer connect (of this transport
    // or another on the central) has claimed the loudspeaker since: that link is the newer one's.
    if (handle && handle->holdsLink(claim) && handle->isConnected())
        co_await handle->disconnectFromDevice();
    // The claim is released whether or not a link was dropped.
    if (handle)
        handle->releaseLink(claim);
    co_return BleResult::err(QStringLiteral("连接已取消"));
}

// Steps in order: link within the claim's scope, watch link-state changes, discover services, pick
// the service, take ae01 and ae02, listen for values, enable notifications, settle the MTU, then
// mark connected. lost() is checked after each await, and any failure returns an error without
// touching further members. Only the success path stores m_connectedDevice and sets connected.
QCoro::Task<BleResult> PlatformBleImpl::connectAttempt(BleDevice device, QPointer<BleRemoteDevice> handle,
                                                       WorkScopePtr link, WorkScopePtr claim)
{
    const QPointer<PlatformBleImpl> self(this);
    // The link may be lost (and forgotten), the connect given up, or the loudspeaker claimed by
    // a newer connect while an attempt waits; the attempt then fails and touches nothing more.
    const auto lost = [&] { return !self || !handle || m_device != handle || link->isEnded() || claim->isEnded(); };
    const auto lostError = [] { return BleResult::err(QStringLiteral("连接后设备已断开")); };

    // Waiting within claim lets another transport's connect end this wait at once instead of after
    // connectTimeout.
    const std::optional<BleResult> answered = co_await within(claim, handle->connectToDevice(connectTimeout));
    if (!self) {
        // The transport went while the platform linked (its page left mid-connect): nobody is
        // left to use the link, so it goes now instead of staying with the loudspeaker; unless a
        // newer connect has claimed the loudspeaker, whose link it is then.
        if (handle && handle->holdsLink(claim) && handle->isConnected())
            co_await handle->disconnectFromDevice();
        if (handle)
            handle->releaseLink(claim);
        co_return lostError();
    }
    // An empty answer means the claim ended while the platform was linking.
    if (!answered || link->isEnded())
        co_return lostError();
    const BleResult &connected = *answered;
    if (connected.isErr())
        co_return connected;
    if (lost() || !handle->isConnected())
        co_return lostError();

    // From here a drop of the link during the remaining steps clears m_device through
    // onLinkStateChanged, which makes lost() true.
    m_linkStateSubscription = QObject::connect(handle, &BleRemoteDevice::connectionStateChanged, this,
                                               [this](BleConnectionState state) { onLinkStateChanged(state); });

    log(QStringLiteral("发现服务..."));
    const BleServicesResult discovered = co_await handle->discoverServices();
    if (lost())
        co_return lostError();
    if (discovered.isErr())
        co_return BleResult::err(discovered.error());

    const QList<BleGattService> &services = discovered.value();
    // Matches lower-cased uuids by substring, so both "AE00" and
    // "0000ae00-0000-1000-8000-00805f9b34fb" are found.
    const auto service = std::find_if(services.begin(), services.end(), [](const BleGattService &s) {
        return s.uuid.toLower().contains(QLatin1String("ae00"));
    });
    if (service == services.end()) {
        QStringList uuids;
        for (const BleGattService &s : services)
            uuids.append(s.uuid);
        co_return BleResult::err(QStringLiteral("未找到 RCSP 服务。设备提供的服务: [%1]。期望: %2")
                                     .arg(uuids.join(QStringLiteral(", ")), rcspServiceUuid));
    }
    log(QStringLiteral("找到 RCSP 服务"));

    std::optional<BleGattCharacteristic> writeCharacteristic;
    std::optional<BleGattCharacteristic> notifyCharacteristic;
    // If several characteristics match, the last one wins.
    for (const BleGattCharacteristic &c : service->characteristics) {
        const QString uuid = c.uuid.toLower();
        if (uuid.contains(QLatin1String("ae01"))) {
            writeCharacteristic = c;
            log(QStringLiteral("找到写特征: ") + c.uuid);
            log(propertiesLine(c.properties));
        }
        if (uuid.contains(QLatin1String("ae02"))) {
            notifyCharacteristic = c;
            log(QStringLiteral("找到通知特征: ") + c.uuid);
            log(propertiesLine(c.properties));
        }
    }
    if (!writeCharacteristic)
        co_return BleResult::err(QStringLiteral("未找到写特征 (ae01)"));
    if (!notifyCharacteristic)
        co_return BleResult::err(QStringLiteral("未找到通知特征 (ae02)"));
    m_serviceUuid = service->uuid;
    m_writeCharacteristic = writeCharacteristic;
    m_notifyCharacteristic = notifyCharacteristic;

    log(QStringLiteral("订阅通知特征"));
    // Listen before enabling, so nothing sent right after the enable is missed.
    const QString serviceUuid = service->uuid;
    const QString notifyUuid = notifyCharacteristic->uuid;
    m_valueSubscription = QObject::connect(
        handle, &BleRemoteDevice::valueReceived, this,
        [this, serviceUuid, notifyUuid](const QString &s, const QString &c, const QByteArray &value) {
            if (s == serviceUuid && c == notifyUuid && !m_disposed)
                Q_EMIT dataReceived(value);
        });
    const BleResult enabled = co_await handle->setNotifyValue(serviceUuid, notifyUuid, true);
    if (lost())
        co_return lostError();
    if (enabled.isErr())
        co_return enabled;

    // requestMtu reads m_device, which is this handle as long as lost() was false.
    m_mtu = co_await requestMtu();
    if (lost())
        co_return lostError();
    m_connectedDevice = device;
    setConnectionState(BleConnectionState::connected);
    log(QStringLiteral("连接成功, MTU: %1").arg(m_mtu));
    co_return BleResult::ok({});
}

void PlatformBleImpl::onLinkStateChanged(BleConnectionState state)
{
    log(QStringLiteral("连接状态变化: ") + enumText(state));
    // Only a drop this transport did not ask for counts; while disconnecting (its own disconnect)
    // or already disconnected, the report is ignored.
    if (state != BleConnectionState::disconnected || m_state == BleConnectionState::disconnected
        || m_state == BleConnectionState::disconnecting)
        return;
    log(QStringLiteral("设备断开连接"));
    forgetConnection();
    setConnectionState(BleConnectionState::disconnected);
}

void PlatformBleImpl::cancelLinkSubscriptions()
{
    QObject::disconnect(m_valueSubscription);
    QObject::disconnect(m_linkStateSubscription);
}

// Resets everything that belongs to the link but leaves m_state and m_link alone; callers set the
// state afterwards.
void PlatformBleImpl::forgetConnection()
{
    cancelLinkSubscriptions();
    m_device = nullptr;
    m_claim.reset();
    m_serviceUuid.clear();
    m_writeCharacteristic.reset();
    m_notifyCharacteristic.reset();
    m_connectedDevice.reset();
    m_mtu = defaultMtu;
}

// If the handle's MTU is at most defaultMtu, waits up to mtuWait for an mtuChanged above it and
// otherwise reads the handle again. For example, 20 followed by mtuChanged(185) sets m_mtu to 185.
// A final value of 20 or less leaves m_mtu as it was.
QCoro::Task<int> PlatformBleImpl::requestMtu()
{
    if (!m_device)
        co_return defaultMtu;
    const QPointer<PlatformBleImpl> self(this);
    const QPointer<BleRemoteDevice> handle = m_device;
    int value = handle->mtu();
    if (value <= defaultMtu) {
        auto larger = Completer<int>::create();
        QObject watcher;
        QObject::connect(handle, &BleRemoteDevice::mtuChanged, &watcher, [larger](int mtu) {
            if (mtu > defaultMtu)
                larger->complete(mtu);
        });
        const std::optional<int> reported = co_await larger->wait(m_clock, mtuWait);
        if (!self || !handle || m_device != handle)
            co_return defaultMtu;
        value = reported ? *reported : handle->mtu();
    }
    if (value <= defaultMtu) {
        log(QStringLiteral("Windows 未获取到 WinRT MTU，使用默认 MTU: %1").arg(m_mtu));
    } else {
        m_mtu = value;
        log(QStringLiteral("Windows 使用 WinRT 当前 MTU: %1").arg(value));
    }
    co_return std::as_const(m_mtu);
}

// Clamped to 0..maxReportedMtu: 600 reads as 515.
int PlatformBleImpl::mtuSize() const
{
    return std::clamp(m_mtu, 0, maxReportedMtu);
}

// Refuses unless this transport's claim still holds the handle's link. A characteristic without
// the write property is written without response. A payload that fits goes in one write, an empty
// one included. Otherwise the pieces are written one after another, each awaited, stopping at the
// first error: MTU 23 gives chunk 20, and 45 bytes go as 20, 20 and 5.
QCoro::Task<BleResult> PlatformBleImpl::write(QByteArray bytes)
{
    if (!m_writeCharacteristic || !m_device || !m_device->holdsLink(m_claim))
        co_return BleResult::err(QStringLiteral("未连接设备或写特征不可用"));
    const QPointer<PlatformBleImpl> self(this);
    const QPointer<BleRemoteDevice> handle = m_device;
    const QString serviceUuid = m_serviceUuid;
    const QString characteristicUuid = m_writeCharacteristic->uuid;
    const bool withoutResponse = !m_writeCharacteristic->properties.write;
    const int chunk = std::min(m_mtu - 3, maxChunk);

    if (bytes.size() <= chunk)
        co_return co_await handle->write(serviceUuid, characteristicUuid, bytes, withoutResponse);
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunk) {
        const QByteArray piece = bytes.mid(offset, chunk);
        const BleResult written = co_await handle->write(serviceUuid, characteristicUuid, piece, withoutResponse);
        if (written.isErr())
            co_return written;
        if (!self || !handle)
            co_return BleResult::err(QStringLiteral("未连接设备或写特征不可用"));
    }
    co_return BleResult::ok({});
}

QCoro::Task<> PlatformBleImpl::disconnect()
{
    // A connect under way gives up at its next step and leaves no link behind. A connect that
    // comes before the platform confirms ends this disconnect's scope: what is left of it then
    // belongs to that connect, which has cleaned up already.
    const WorkScopePtr link = takeLink(QStringLiteral("disconnect"));
    log(QStringLiteral("断开连接"));
    // Setting disconnecting first makes onLinkStateChanged ignore the drop this call causes.
    setConnectionState(BleConnectionState::disconnecting);
    const QPointer<BleRemoteDevice> handle = m_device;
    const WorkScopePtr claim = m_claim;
    const QString serviceUuid = m_serviceUuid;
    const std::optional<BleGattCharacteristic> notify = m_notifyCharacteristic;
    cancelLinkSubscriptions();
    // Only the holder's link is dropped: a newer connect of another transport that claimed the
    // loudspeaker keeps its own, also when it comes while this disconnect waits. The claim stays, so
    // a connect this disconnect gave up still drops the link its platform makes late.
    if (handle && handle->holdsLink(claim)) {
        if (notify) {
            QCoro::Task<BleResult> disabling = handle->setNotifyValue(serviceUuid, notify->uuid, false);
            // Its errors do not matter here.
            if (!co_await within(link, std::move(disabling)))
                co_return;
        }
        // Checked again because another transport may have claimed the loudspeaker while
        // notifications were being turned off.
        if (handle && handle->holdsLink(claim)) {
            QCoro::Task<BleResult> dropping = handle->disconnectFromDevice();
            const std::optional<BleResult> dropped = co_await within(link, std::move(dropping));
            if (!dropped)
                co_return;
            if (dropped->isErr())
                log(QStringLiteral("断开连接异常: ") + dropped->error());
        }
    }
    // Also reached when no link was held, so a disconnect that is not overtaken always ends
    // disconnected.
    forgetConnection();
    setConnectionState(BleConnectionState::disconnected);
}

// m_disposed is set only after both steps, so the final disconnected change still emits. If the
// transport is destroyed during either await, nothing more runs.
QCoro::Task<> PlatformBleImpl::dispose()
{
    const QPointer<PlatformBleImpl> self(this);
    co_await stopScan();
    if (!self)
        co_return;
    co_await disconnect();
    if (!self)
        co_return;
    m_disposed = true;
}
