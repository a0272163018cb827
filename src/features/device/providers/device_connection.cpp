/*
 * Makes and tracks the loudspeaker connections: one shared JieliRcspService made on first use,
 * plus separate ones from `create`, all built over the same central, clock, secrets loader and
 * exchange record. `m_holder` is the single scope that owns the line. `take` swaps in a new flow
 * and ends the old one, and `letGo`/`release` cancel a transfer, pause, stop the scan and
 * disconnect unless another flow took over meanwhile. `m_releases` folds repeated calls for one
 * flow into one release, and `m_life` bounds every release so none runs on after destruction. When
 * the Bluetooth module cannot be loaded, a central whose every operation fails with the load error
 * is used instead.
 */
#include "features/device/providers/device_connection.h"

#include "shared/core/completer.h"
#include "shared/core/platform_modules.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <QHash>
#include <QPointer>

namespace {

// In place of the platform central when the Bluetooth module cannot be loaded: a host without an
// adapter, whose devices fail every operation with the reason.
class UnavailableBleDevice final : public BleRemoteDevice {
public:
    UnavailableBleDevice(QString id, QString reason, QObject *parent)
        : BleRemoteDevice(parent), m_id(std::move(id)), m_reason(std::move(reason))
    {
    }

    QString id() const override { return m_id; }
    // Every operation fails with the load error, except disconnecting, which reports success so
    // teardown paths such as `release` run to their end.
    QCoro::Task<BleResult> connectToDevice(std::chrono::milliseconds) override { co_return BleResult::err(m_reason); }
    bool isConnected() const override { return false; }
    QCoro::Task<BleServicesResult> discoverServices() override { co_return BleServicesResult::err(m_reason); }
    QCoro::Task<BleResult> setNotifyValue(QString, QString, bool) override { co_return BleResult::err(m_reason); }
    QCoro::Task<BleResult> write(QString, QString, QByteArray, bool) override { co_return BleResult::err(m_reason); }
    QCoro::Task<BleResult> disconnectFromDevice() override { co_return BleResult::ok(Unit{}); }
    int mtu() const override { return 23; }

private:
    QString m_id;
    QString m_reason;
};

class UnavailableBleCentral final : public BleCentral {
public:
    explicit UnavailableBleCentral(QString reason) : m_reason(std::move(reason)) {}

    BleCentralAdapterState adapterState() const override { return BleCentralAdapterState::unavailable; }
    QCoro::Task<BleResult> startScan(QStringList) override { co_return BleResult::err(m_reason); }
    QCoro::Task<> stopScan() override { co_return; }
    bool isScanning() const override { return false; }
    // Handles are cached per id and parented to the central, so repeated lookups of one id return
    // the same object, which lives as long as the central.
    BleRemoteDevice *device(const QString &id) override
    {
        UnavailableBleDevice *&handle = m_devices[id];
        if (!handle)
            handle = new UnavailableBleDevice(id, m_reason, this);
        return handle;
    }

private:
    QString m_reason;
    QHash<QString, UnavailableBleDevice *> m_devices;
};

// `wait` gives an empty optional when `limit` passes first; the completer is then completed with
// false so other waiters end too, and `done` runs exactly once on either path.
QCoro::Task<> reportExitClose(std::shared_ptr<Completer<bool>> closed, Clock *clock, std::chrono::milliseconds limit,
                              std::function<void()> done)
{
    QCoro::Task<std::optional<bool>> waiting = closed->wait(*clock, limit);
    if (!co_await waiting) {
        appLog().w(QStringLiteral("[DeviceConnection] 退出时断开设备超时"));
        closed->complete(false);
    }
    if (done)
        done();
}

} // namespace

DeviceConnection::DeviceConnection(BleCentral &central, Clock &clock, JieliRcspService::SecretsLoader secrets,
                                   QObject *parent)
    : QObject(parent), m_central(central), m_clock(clock), m_secrets(std::move(secrets))
{
}

// Ending the holder first lets its flow wind down while `m_shared` still exists; ending `m_life`
// makes releases still awaiting return early.
DeviceConnection::~DeviceConnection()
{
    if (m_holder)
        m_holder->end();
    m_life->end();
}

JieliRcspService &DeviceConnection::shared()
{
    // Passing no parent leaves ownership with the unique_ptr; the exchange record is shared with
    // every connection `create` makes.
    if (!m_shared)
        m_shared = std::make_unique<JieliRcspService>(m_central, m_clock, m_secrets, nullptr, m_exchanges);
    return *m_shared;
}

std::optional<BleDevice> DeviceConnection::linkedDevice() const
{
    // Never creates the shared connection just to answer.
    return m_shared ? m_shared->bleManager().connectedDevice() : std::nullopt;
}

bool DeviceConnection::isAdapterAbsent() const
{
    return m_central.adapterState() == BleCentralAdapterState::unavailable;
}

std::unique_ptr<JieliRcspService> DeviceConnection::create(QObject *parent) const
{
    // A new connection on every call, owned by the caller.
    return std::make_unique<JieliRcspService>(m_central, m_clock, m_secrets, parent, m_exchanges);
}

WorkScopePtr DeviceConnection::take(const WorkScopePtr &owner, const QString &name)
{
    // A flow whose owner has ended (a page gone before its queued start) takes nothing.
    if (!owner || owner->isEnded()) {
        WorkScopePtr ended = WorkScope::create(name);
        ended->end();
        return ended;
    }
    WorkScopePtr flow = owner->child(name);
    // `std::exchange` installs the new flow as holder and returns the previous one, which is ended
    // so its awaits resume with nothing.
    if (const WorkScopePtr last = std::exchange(m_holder, flow)) {
        last->end();
        // A connect still under way was the ended flow's. Its release leaves the link to the taker,
        // so the connect would go on: a link nobody wants, and an exchange open beside the taker's.
        if (m_shared && m_shared->isConnecting()) {
            appLog().i(QStringLiteral("[DeviceConnection] 放弃未完成的连接"));
            // The disconnect task is not awaited: `take` returns at once while the link drops.
            [[maybe_unused]] auto given = m_shared->disconnect();
        }
    }
    return flow;
}

QCoro::Task<> DeviceConnection::letGo(WorkScopePtr flow)
{
    if (!flow) {
        co_await release(flow);
        co_return;
    }
    // One release per flow: a second call (the leave answer's and the flow's end) waits for the
    // first. Otherwise the second one found the transfer cancelled already, skipped the pause
    // and dropped the link before the cancel could reach the loudspeaker.
    std::erase_if(m_releases, [](const auto &entry) { return entry.first.expired(); });
    // E.g. a flow's end and its leave answer both call `letGo(flow)`: the first inserts a
    // completer and runs `release`, the second finds it here and waits.
    if (const auto begun = m_releases.find(flow); begun != m_releases.end()) {
        const std::shared_ptr<Completer<bool>> done = begun->second;
        co_await within(m_life, done->wait());
        co_return;
    }
    const auto done = Completer<bool>::create();
    m_releases.emplace(flow, done);
    co_await release(flow);
    done->complete(true);
}

QCoro::Task<> DeviceConnection::release(WorkScopePtr flow)
{
    if (!m_shared)
        co_return;
    // The coroutine keeps its own reference, so the `within` checks still work if the connection
    // ends mid-release.
    const WorkScopePtr life = m_life;
    JieliRcspService &shared = *m_shared;
    if (shared.isFileTransferring()) {
        appLog().i(QStringLiteral("[DeviceConnection] 取消文件传输"));
        if (!co_await within(life, shared.cancelFileTransfer()))
            co_return;
        // The pause gives the cancel time to reach the loudspeaker before the link can drop.
        if (!co_await within(life, m_clock.sleep(exitCancelPause)))
            co_return;
    }
    // A flow that took the line since makes of the link what it needs.
    if (flow && !holds(flow))
        co_return;
    if (!co_await within(life, shared.stopScan()))
        co_return;
    if (flow && !holds(flow))
        co_return;
    if (shared.connectionState() != UdiskConnectionState::disconnected)
        co_await within(life, shared.disconnect());
}

void DeviceConnection::letGoAtEnd(const WorkScopePtr &flow)
{
    std::weak_ptr<WorkScope> ref = flow;
    // Only a weak reference is captured, so the callback never keeps the scope alive; `this` as
    // context ties the callback to this object.
    flow->onEnd(this, [this, ref] {
        if (const WorkScopePtr ended = ref.lock())
            [[maybe_unused]] auto release = letGo(ended);
    });
}

void DeviceConnection::closeForExit(std::chrono::milliseconds limit, std::function<void()> done)
{
    // Nothing to close: `done` runs synchronously and no timer starts.
    if (!m_shared || m_shared->connectionState() == UdiskConnectionState::disconnected) {
        if (done)
            done();
        return;
    }
    const auto closed = Completer<bool>::create();
    // Completes `closed` with true once the release finishes, racing the limit in
    // `reportExitClose`.
    [[maybe_unused]] auto closing = [](QCoro::Task<> releasing, std::shared_ptr<Completer<bool>> closed) -> QCoro::Task<> {
        co_await std::move(releasing);
        closed->complete(true);
    }(letGo(), closed);
    [[maybe_unused]] auto reporting = reportExitClose(closed, &m_clock, limit, std::move(done));
}

const Provider<BleCentral> bleCentralProvider{"bleCentralProvider", [](ProviderContainer &c) {
    Clock &clock = c.read(clockProvider);
    QString error;
    // On failure `error` holds the load reason, which the fallback central returns from each
    // failing operation.
    if (auto *make = MIRAVO_PLATFORM_FUNCTION(miravo_bluetooth, miravoMakeBleCentral, &error))
        return std::shared_ptr<BleCentral>(make(clock));
    return std::shared_ptr<BleCentral>(std::make_shared<UnavailableBleCentral>(error));
}};

const Provider<DeviceConnection> deviceConnectionProvider{
    "deviceConnectionProvider", [](ProviderContainer &c) {
        // Uses the default secrets loader, `RcspSecrets::load`.
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider));
    }};
