/*
 * Implements an in-process BLE central for tests and developer builds. SimCentral owns the
 * SimDevices, whose public fields hold their scripted behaviour, and hands out one SimRemoteDevice
 * per id as the client's handle. A handle looks up its device by id on every call and counts as
 * linked only while the device's m_link points at it. Connect, discovery, notify setup, write and
 * disconnect are coroutines that wait on the central's Clock for their scripted latencies. A
 * per-link WorkScope lets a wait or a queued delivery see that its link ended, while notifications
 * and the first scan batch go through the event loop.
 */
#include "devsim/sim_central.h"

#include "shared/services/clock.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

// ---- GATT tables ----

namespace {
BleGattService genericAccessService()
{
    return BleGattService{SimGatt::genericAccess,
                          {BleGattCharacteristic{QStringLiteral("00002a00-0000-1000-8000-00805f9b34fb"),
                                                 BleCharacteristicProperties{.read = true}}}};
}

BleGattCharacteristic writeCharacteristic(bool write, bool writeWithoutResponse)
{
    return BleGattCharacteristic{SimGatt::rcspWrite,
                                 BleCharacteristicProperties{.write = write, .writeWithoutResponse = writeWithoutResponse}};
}

BleGattCharacteristic notifyCharacteristic()
{
    return BleGattCharacteristic{SimGatt::rcspNotify, BleCharacteristicProperties{.notify = true}};
}

// Linear search that returns the first characteristic with that uuid inside a service with that
// uuid, or null. The pointer points into `services`, so it is valid only while that list is
// unchanged.
const BleGattCharacteristic *findCharacteristic(const QList<BleGattService> &services, const QString &service,
                                                const QString &characteristic)
{
    for (const BleGattService &s : services) {
        if (s.uuid != service)
            continue;
        for (const BleGattCharacteristic &c : s.characteristics) {
            if (c.uuid == characteristic)
                return &c;
        }
    }
    return nullptr;
}
} // namespace

QList<BleGattService> SimGatt::rcsp(bool write, bool writeWithoutResponse)
{
    return {genericAccessService(),
            BleGattService{rcspService, {writeCharacteristic(write, writeWithoutResponse), notifyCharacteristic()}}};
}

// The RCSP service is replaced by device information, so discovery finds no RCSP service at all.
QList<BleGattService> SimGatt::withoutRcspService()
{
    return {genericAccessService(), BleGattService{deviceInformation, {}}};
}

QList<BleGattService> SimGatt::withoutWriteCharacteristic()
{
    return {genericAccessService(), BleGattService{rcspService, {notifyCharacteristic()}}};
}

QList<BleGattService> SimGatt::withoutNotifyCharacteristic()
{
    return {genericAccessService(), BleGattService{rcspService, {writeCharacteristic(true, true)}}};
}

// ---- the central's handle of one simulated device ----

class SimRemoteDevice final : public BleRemoteDevice {
public:
    // Holds only the id. Every call resolves the device again through simDevice, so a device added
    // after the handle was handed out is still found.
    SimRemoteDevice(SimCentral &central, QString id)
        : BleRemoteDevice(&central), m_central(central), m_id(std::move(id))
    {
    }

    QString id() const override { return m_id; }

    // An adapter that is not on fails at once, before an attempt is counted, and an unknown id
    // behaves as hang. The outcome is the consumed head of connectScript, or succeed when the
    // script is empty. Example: with script {fail} and connectLatency 100 ms, the first connect
    // waits 100 ms and fails, and the second waits 100 ms and links.
    QCoro::Task<BleResult> connectToDevice(std::chrono::milliseconds timeout) override
    {
        const QPointer<SimRemoteDevice> self(this);
        if (m_central.adapterState() != BleCentralAdapterState::on)
            co_return BleResult::err(QStringLiteral("蓝牙未开启"));
        SimDevice *device = m_central.simDevice(m_id);
        if (device)
            ++device->connectAttempts;
        const SimConnectOutcome outcome = !device ? SimConnectOutcome::hang
            : device->connectScript.isEmpty()     ? SimConnectOutcome::succeed
                                                  : device->connectScript.takeFirst();
        if (outcome == SimConnectOutcome::hang) {
            co_await m_central.clock().sleep(timeout);
            co_return BleResult::err(QStringLiteral("连接超时"));
        }
        if (outcome == SimConnectOutcome::failLate) {
            const QString error = device->connectError;
            // Waits the shorter of the time-out and lateConnectAnswer: with the default 20 s and a
            // 10 s time-out, the error arrives after 10 s. The error text is copied before the
            // wait.
            co_await m_central.clock().sleep(std::min(timeout, device->lateConnectAnswer));
            co_return BleResult::err(error);
        }
        if (device->connectLatency > 0ms) {
            co_await m_central.clock().sleep(device->connectLatency);
            if (!self)
                co_return BleResult::err(QStringLiteral("连接已取消"));
        }
        if (outcome == SimConnectOutcome::fail)
            co_return BleResult::err(device->connectError);
        // Reports success without linkUp, so isConnected stays false and the client's next call
        // finds no link.
        if (outcome == SimConnectOutcome::droppedAtOnce)
            co_return BleResult::ok({});
        device->linkUp(this);
        co_return BleResult::ok({});
    }

    // True only while the device's link is this very handle; a dropped link or one held by another
    // handle reads false.
    bool isConnected() const override
    {
        const SimDevice *device = m_central.simDevice(m_id);
        return device && device->m_link == this;
    }

    QCoro::Task<BleServicesResult> discoverServices() override
    {
        SimDevice *device = linkedDevice();
        if (!device)
            co_return BleServicesResult::err(QStringLiteral("设备未连接"));
        // The device and its link scope are captured before the wait. If the device is destroyed
        // or that link ends meanwhile (drop, disconnect, relink), discovery fails as unlinked, and
        // a scripted discoveryError also arrives only after the latency.
        if (device->discoveryLatency > 0ms) {
            const QPointer<SimDevice> waiting = device;
            const WorkScopePtr link = device->m_linkScope;
            co_await m_central.clock().sleep(device->discoveryLatency);
            if (!waiting || link->isEnded())
                co_return BleServicesResult::err(QStringLiteral("设备未连接"));
        }
        if (device->discoveryError)
            co_return BleServicesResult::err(*device->discoveryError);
        co_return BleServicesResult::ok(device->services);
    }

    QCoro::Task<BleResult> setNotifyValue(QString serviceUuid, QString characteristicUuid, bool enabled) override
    {
        SimDevice *device = linkedDevice();
        if (!device)
            co_return BleResult::err(QStringLiteral("设备未连接"));
        // The characteristic and property checks come before notifyError and the latency, so those
        // errors are immediate.
        const BleGattCharacteristic *c = findCharacteristic(device->services, serviceUuid, characteristicUuid);
        if (!c)
            co_return BleResult::err(QStringLiteral("特征不存在: ") + characteristicUuid);
        if (!c->properties.notify && !c->properties.indicate)
            co_return BleResult::err(QStringLiteral("特征不支持通知"));
        // notifyError applies only to enabling; disabling skips it.
        if (enabled && device->notifyError)
            co_return BleResult::err(*device->notifyError);
        if (device->notifyLatency > 0ms) {
            const QPointer<SimDevice> waiting = device;
            const WorkScopePtr link = device->m_linkScope;
            co_await m_central.clock().sleep(device->notifyLatency);
            // The link it was asked on has gone: the setting never reaches the device.
            if (!waiting || link->isEnded())
                co_return BleResult::err(QStringLiteral("设备未连接"));
        }
        // Only one notify characteristic is tracked: a later call replaces the service and
        // characteristic, and disabling any notify-capable characteristic turns notifications off.
        device->m_notifyEnabled = enabled;
        device->m_notifyService = serviceUuid;
        device->m_notifyCharacteristic = characteristicUuid;
        co_return BleResult::ok({});
    }

    QCoro::Task<BleResult> write(QString serviceUuid, QString characteristicUuid, QByteArray value,
                                 bool withoutResponse) override
    {
        const QPointer<SimRemoteDevice> self(this);
        SimDevice *device = linkedDevice();
        if (!device)
            co_return BleResult::err(QStringLiteral("设备未连接"));
        // After the latency, a destroyed handle or an ended link fails the write.
        if (device->writeLatency > 0ms) {
            const WorkScopePtr link = device->m_linkScope;
            co_await m_central.clock().sleep(device->writeLatency);
            if (!self || link->isEnded())
                co_return BleResult::err(QStringLiteral("设备未连接"));
        }
        // failWrites is consumed before any characteristic check, so even a write to a missing
        // characteristic uses up one scripted failure.
        if (device->failWrites > 0) {
            --device->failWrites;
            co_return BleResult::err(device->writeError);
        }
        const BleGattCharacteristic *c = findCharacteristic(device->services, serviceUuid, characteristicUuid);
        if (!c)
            co_return BleResult::err(QStringLiteral("特征不存在: ") + characteristicUuid);
        // The property check comes before the length check. The length limit is MTU - 3 capped at
        // 512: MTU 23 allows 20 bytes, 247 allows 244, and 517 allows 512.
        if (withoutResponse ? !c->properties.writeWithoutResponse : !c->properties.write)
            co_return BleResult::err(QStringLiteral("特征不支持该写入方式"));
        // A real link refuses a value that does not fit one ATT packet.
        if (value.size() > std::min(device->m_linkMtu - 3, 512))
            co_return BleResult::err(QStringLiteral("写入长度 %1 超过 MTU %2").arg(value.size()).arg(device->m_linkMtu));
        // The write is recorded before the peripheral sees it, so a test reading writes from
        // inside onWrite finds the current one last.
        if (device->recordWrites)
            device->writes.append(SimWrite{value, withoutResponse, characteristicUuid});
        if (device->peripheral)
            device->peripheral->onWrite(*device, value);
        co_return BleResult::ok({});
    }

    // The link goes down at once and disconnected is emitted synchronously here, unlike a
    // device-side drop, which queues it. disconnectLatency then only delays the result, and a
    // handle that is not linked still waits and can still return disconnectError.
    QCoro::Task<BleResult> disconnectFromDevice() override
    {
        // A QPointer, so the checks after the wait see a device destroyed meanwhile as null.
        const QPointer<SimDevice> device = m_central.simDevice(m_id);
        if (device && device->m_link == this) {
            ++device->disconnects;
            device->linkDown(false);
            Q_EMIT connectionStateChanged(BleConnectionState::disconnected);
        }
        if (device && device->disconnectLatency > 0ms)
            co_await m_central.clock().sleep(device->disconnectLatency);
        if (device && device->disconnectError)
            co_return BleResult::err(*device->disconnectError);
        co_return BleResult::ok({});
    }

    int mtu() const override
    {
        const SimDevice *device = m_central.simDevice(m_id);
        // Without a link the handle reports 23, the default ATT MTU.
        return device && device->m_link == this ? device->m_linkMtu : 23;
    }

private:
    SimDevice *linkedDevice() const
    {
        SimDevice *device = m_central.simDevice(m_id);
        return device && device->m_link == this ? device : nullptr;
    }

    SimCentral &m_central;
    QString m_id;
};

// ---- device ----

SimDevice::SimDevice(SimCentral &central, QString id)
    : QObject(&central), id(std::move(id)), m_central(central)
{
}

SimDevice::~SimDevice() = default;

bool SimDevice::isConnected() const
{
    return !m_link.isNull();
}

Clock &SimDevice::clock() const
{
    return m_central.clock();
}

// Installs a fresh link scope and ends the old one, so anything still waiting or queued from an
// earlier link is discarded; notifications start off. State is set before connectionStateChanged
// and onConnected, so handlers already see the link and its MTU.
void SimDevice::linkUp(SimRemoteDevice *handle)
{
    m_link = handle;
    std::exchange(m_linkScope, WorkScope::create(QStringLiteral("sim link")))->end();
    m_notifyEnabled = false;
    m_linkMtu = mtuDelay ? 20 : mtu;
    // With mtuDelay the link starts at 20, and a single-shot raises it to `mtu` and emits
    // mtuChanged, unless that link ended first.
    if (mtuDelay) {
        const WorkScopePtr link = m_linkScope;
        clock().singleShot(*mtuDelay, this, [this, link] {
            if (link->isEnded())
                return;
            m_linkMtu = mtu;
            Q_EMIT m_link->mtuChanged(mtu);
        });
    }
    Q_EMIT handle->connectionStateChanged(BleConnectionState::connected);
    if (peripheral)
        peripheral->onConnected(*this);
}

// State is cleared and the MTU reset to 23 before onDisconnected, so the peripheral sees the
// device unlinked. With reportToClient, disconnected is queued on the handle and is skipped if the
// handle is gone by then.
void SimDevice::linkDown(bool reportToClient)
{
    QPointer<SimRemoteDevice> handle = m_link;
    m_link = nullptr;
    m_linkScope->end();
    m_notifyEnabled = false;
    m_linkMtu = 23;
    if (peripheral)
        peripheral->onDisconnected(*this);
    if (reportToClient && handle) {
        QMetaObject::invokeMethod(
            handle, [handle] { Q_EMIT handle->connectionStateChanged(BleConnectionState::disconnected); },
            Qt::QueuedConnection);
    }
}

// The link scope, service and characteristic are captured by value, so a delivery arriving after
// the link ended or was replaced is discarded. True means queued, not delivered.
bool SimDevice::notify(const QByteArray &bytes)
{
    if (!m_link || !m_notifyEnabled)
        return false;
    QPointer<SimRemoteDevice> handle = m_link;
    const WorkScopePtr link = m_linkScope;
    const QString service = m_notifyService;
    const QString characteristic = m_notifyCharacteristic;
    QMetaObject::invokeMethod(
        handle,
        [handle, link, service, characteristic, bytes] {
            // A notification still in flight when the link went down is lost with it.
            if (handle && !link->isEnded())
                Q_EMIT handle->valueReceived(service, characteristic, bytes);
        },
        Qt::QueuedConnection);
    return true;
}

void SimDevice::notifyChunked(const QByteArray &bytes)
{
    // max(1, …) keeps the step positive even if the MTU is 3 or less. With MTU 23, 50 bytes go out
    // as 20, 20 and 10; empty bytes send nothing, and without a link every chunk is dropped by
    // notify.
    const int size = std::max(1, maxNotificationSize());
    for (qsizetype offset = 0; offset < bytes.size(); offset += size)
        notify(bytes.mid(offset, size));
}

void SimDevice::dropLink()
{
    if (m_link)
        linkDown(true);
}

// Ignores the `advertising` flag, which governs only startScan's first batch.
void SimDevice::advertise()
{
    if (!m_central.isScanning() || !m_central.matchesFilter(name))
        return;
    m_central.report(BleScanResult{id, name, manufacturerData, rssi});
}

// ---- central ----

SimCentral::SimCentral(Clock &clock, QObject *parent)
    : BleCentral(parent), m_clock(clock)
{
}

SimCentral::~SimCentral() = default;

// Parents the device to the central and appends it in order. Duplicate ids are not rejected, and
// simDevice then returns the first one.
SimDevice *SimCentral::addDevice(const QString &id, const QString &name, QMap<int, QByteArray> manufacturerData,
                                 int rssi)
{
    auto *device = new SimDevice(*this, id);
    device->name = name;
    device->manufacturerData = std::move(manufacturerData);
    device->rssi = rssi;
    m_devices.append(device);
    return device;
}

SimDevice *SimCentral::simDevice(const QString &id) const
{
    for (SimDevice *device : m_devices) {
        if (device->id == id)
            return device;
    }
    return nullptr;
}

// Creates one handle per id on first request and returns the same one afterwards, even for an id
// with no device; such a handle's connect hangs until its time-out.
BleRemoteDevice *SimCentral::device(const QString &id)
{
    SimRemoteDevice *&handle = m_handles[id];
    if (!handle)
        handle = new SimRemoteDevice(*this, id);
    return handle;
}

// Setting the current state does nothing. Any non-on state drops every link with a queued report
// and ends the scan, both before adapterStateChanged is emitted.
void SimCentral::setAdapterState(BleCentralAdapterState state)
{
    if (state == m_adapterState)
        return;
    m_adapterState = state;
    if (state != BleCentralAdapterState::on) {
        for (SimDevice *device : std::as_const(m_devices))
            device->dropLink();
        setScanning(false);
    }
    Q_EMIT adapterStateChanged(state);
}

// No keywords matches every name, even an empty one. Otherwise the name must contain at least one
// keyword (case-sensitive), and an empty name never matches.
bool SimCentral::matchesFilter(const QString &name) const
{
    if (m_keywords.isEmpty())
        return true;
    return std::any_of(m_keywords.begin(), m_keywords.end(),
                       [&](const QString &k) { return !name.isEmpty() && name.contains(k); });
}

void SimCentral::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

void SimCentral::report(const BleScanResult &result)
{
    // A result reported outside a scan is dropped.
    if (m_scanning)
        Q_EMIT scanResults({result});
}

void SimCentral::endScan()
{
    setScanning(false);
}

void SimCentral::reportScanError(const QString &error)
{
    Q_EMIT scanError(error);
}

// scanStarts and lastKeywords record every call, even one that fails. A pending failNextScanStart
// fails exactly this call and is cleared, before the adapter state is checked.
QCoro::Task<BleResult> SimCentral::startScan(QStringList keywords)
{
    ++scanStarts;
    lastKeywords = keywords;
    if (failNextScanStart) {
        const QString error = *failNextScanStart;
        failNextScanStart.reset();
        co_return BleResult::err(error);
    }
    if (m_adapterState != BleCentralAdapterState::on)
        co_return BleResult::err(QStringLiteral("蓝牙未开启"));
    m_keywords = keywords;
    setScanning(true);
    // The first batch arrives from the event loop, as a platform's would.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A scan stopped before the event loop runs gets no batch. Otherwise, devices with
            // advertising on whose name matches are sent together in the order added, and an empty
            // batch emits nothing.
            if (!m_scanning)
                return;
            QList<BleScanResult> batch;
            for (SimDevice *device : std::as_const(m_devices)) {
                if (device->advertising && matchesFilter(device->name))
                    batch.append(BleScanResult{device->id, device->name, device->manufacturerData, device->rssi});
            }
            if (!batch.isEmpty())
                Q_EMIT scanResults(batch);
        },
        Qt::QueuedConnection);
    co_return BleResult::ok({});
}

QCoro::Task<> SimCentral::stopScan()
{
    // Counts every call, but setScanning emits scanningChanged only if a scan was running.
    ++scanStops;
    setScanning(false);
    co_return;
}
