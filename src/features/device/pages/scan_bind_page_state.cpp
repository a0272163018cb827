/*
 * Runs the scan-and-bind page. On attach it creates a loudspeaker connection of its own and, after
 * the first frame, checks Bluetooth and scans while holding the shared loudspeaker line. A pick
 * stops the scan, connects, reads the device info, disconnects and pops the identity as a map.
 * Each step of a bind is awaited within a bind scope that is taken from the line and ends with the
 * account session, and a FlowEnd clears the busy flag and drops the link on every way out. The
 * destructor releases the connection in a detached coroutine.
 */
#include "features/device/pages/scan_bind_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/flow_end.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/bluetooth_preflight.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/toaster.h"

#include <QMetaObject>

namespace {

// Picks the toast by the error text: a message that isTimeoutMessage accepts gets the longer
// timeoutToastDuration (4000 ms), and any other failure gets the default duration.
void scanPageFailureToast(ProviderContainer &container, const QString &message)
{
    Toaster &toaster = container.read(toasterProvider);
    if (ScanBindPageState::isTimeoutMessage(message))
        toaster.showFor(QStringLiteral("连接超时，请确认设备已开机且未被其他手机连接"),
                        ScanBindPageState::timeoutToastDuration);
    else
        toaster.show(QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接"));
}

} // namespace

QVariantMap ScanBindResult::toMap() const
{
    return {
        {QStringLiteral("deviceMac"), deviceMac},   {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("deviceUuid"), deviceUuid}, {QStringLiteral("vid"), vid},
        {QStringLiteral("pid"), pid},               {QStringLiteral("uid"), uid},
        {QStringLiteral("firmwareVersion"), firmwareVersion},
    };
}

// m_scan keeps m_devices, so m_devices must stay declared before m_scan for it to be built first.
ScanBindPageState::ScanBindPageState(QObject *parent) : RoutedPageState(parent), m_devices(this), m_scan(m_devices)
{
    connect(&m_scan, &DeviceScan::changed, this, &ScanBindPageState::stateChanged);
    // A device is marked bound when its MAC, or its id when it has no MAC, is in m_boundIds. This
    // is the same key bindDevice hands back as deviceMac. A missing vid or pid shows as 0.
    m_devices.setLook([this](const BleDevice &device) {
        const QString key = device.mac.value_or(device.id);
        return BleDeviceListModel::Look{device.name, device.vid.value_or(0), device.pid.value_or(0),
                                        m_boundIds.contains(key)};
    });
}

ScanBindPageState::~ScanBindPageState()
{
    // A page that was never attached has no service, so there is nothing to release.
    if (!m_service)
        return;
    // Stops the scan without waiting. A bind under way has ended with the page; the disconnect
    // gives up its connect, and a link the platform makes late is dropped by the transport.
    [[maybe_unused]] auto release = [](std::shared_ptr<JieliRcspService> service) -> QCoro::Task<> {
        // The coroutine holds its own copy of the shared pointer, so the service outlives the page
        // through these awaits. Its deleter then defers the delete with deleteLater.
        co_await service->stopScan();
        if (service->connectionState() != UdiskConnectionState::disconnected)
            co_await service->disconnect();
        co_await service->dispose();
    }(m_service);
}

void ScanBindPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    m_boundIds = args.value(QStringLiteral("boundDeviceIds")).toStringList();
    // Re-runs the look on rows already listed, so their bound marks follow the new ids.
    m_devices.refreshLooks();
    Q_EMIT stateChanged();
}

void ScanBindPageState::onAttached()
{
    std::unique_ptr<JieliRcspService> own = container()->read(deviceConnectionProvider).create();
    // The custom deleter defers deletion to the event loop rather than deleting the service at
    // once.
    m_service = std::shared_ptr<JieliRcspService>(own.release(), [](JieliRcspService *s) { s->deleteLater(); });
    // The page's reactions end with its scope.
    connect(m_service.get(), &JieliRcspService::adapterStateChanged, scope()->context(), [this](BleAdapterState state) {
        // Only a page that currently shows Bluetooth off re-checks when the adapter turns on;
        // other adapter changes are ignored.
        if (state == BleAdapterState::on && m_bluetoothOff)
            [[maybe_unused]] auto task = checkAndScan();
    });
    // After the first frame.
    QMetaObject::invokeMethod(
        this, [this] { [[maybe_unused]] auto task = checkAndScan(); }, Qt::QueuedConnection);
}

void ScanBindPageState::setBluetoothOff(bool off)
{
    if (off == m_bluetoothOff)
        return;
    m_bluetoothOff = off;
    Q_EMIT stateChanged();
}

QCoro::Task<> ScanBindPageState::checkAndScan()
{
    // Before attach there is no service, and after the scope ends the page is leaving; either way
    // nothing runs.
    if (!m_service || scope()->isEnded())
        co_return;
    DeviceConnection &devices = container()->read(deviceConnectionProvider);
    const std::optional<BluetoothCheck> check = co_await within(scope(), checkBluetooth(*m_service));
    // An empty result means the page's scope ended before the check finished.
    if (!check)
        co_return;
    switch (*check) {
    case BluetoothCheck::unauthorized:
    case BluetoothCheck::refused:
        co_await within(scope(), showBluetoothPermissionDialog(*container()));
        co_return;
    case BluetoothCheck::off:
        // The device list is cleared so that devices found earlier are not shown while Bluetooth
        // is off.
        m_noAdapter = devices.isAdapterAbsent();
        m_devices.clear();
        setBluetoothOff(true);
        co_return;
    case BluetoothCheck::ready:
        setBluetoothOff(false);
        // The scan runs on its own; checkAndScan does not wait for it.
        [[maybe_unused]] auto scan = startScan();
        co_return;
    }
}

QCoro::Task<> ScanBindPageState::startScan()
{
    // No scan runs during a bind, because the bind stops the scan and uses the same connection.
    if (m_binding || scope()->isEnded() || !m_service)
        co_return;
    // The page's own connection scans; the line is taken so no other flow's scan runs meanwhile.
    const WorkScopePtr line =
        container()->read(deviceConnectionProvider).take(scope(), QStringLiteral("bind page scan"));
    co_await m_scan.run(*m_service, line, container()->read(clockProvider));
}

void ScanBindPageState::bind(int row)
{
    // Rows outside the listed devices are ignored.
    if (row < 0 || row >= m_devices.devices().size())
        return;
    [[maybe_unused]] auto task = bindDevice(m_devices.devices().at(row));
}

QCoro::Task<> ScanBindPageState::bindDevice(BleDevice device)
{
    // A second pick while a bind runs is ignored.
    if (m_binding || !m_service || scope()->isEnded())
        co_return;
    ProviderContainer &owner = *container();
    // The bind is the page's and the account's: leaving, a sign-out, or another flow taking the
    // loudspeaker line ends it, and its link goes (a connect under way is given up).
    const WorkScopePtr bind = owner.read(deviceConnectionProvider).take(scope(), QStringLiteral("bind"));
    bind->endWith(owner.read(authProvider).session());
    // This local copy keeps the service alive across the awaits below.
    const std::shared_ptr<JieliRcspService> service = m_service;
    m_binding = true;
    // Every way out: the link goes (a connect under way is given up), the flag clears. A page
    // that has gone disconnects as it goes.
    const FlowEnd end(this, bind, [this] {
        // Runs once, either when this coroutine returns or when the bind scope ends first.
        m_binding = false;
        Q_EMIT stateChanged();
        if (m_service->connectionState() != UdiskConnectionState::disconnected)
            [[maybe_unused]] auto gone = m_service->disconnect();
    });
    Clock &clock = owner.read(clockProvider);

    // Each within(bind, …) that yields nothing means the bind scope ended; returning here leaves
    // the cleanup to FlowEnd.
    if (!co_await within(bind, service->stopScan()))
        co_return;
    owner.read(toasterProvider).show(QStringLiteral("正在连接..."));
    const std::optional<udisk::Result<Unit>> connected = co_await within(bind, service->connect(device, true));
    if (!connected)
        co_return;
    // The link attempt reached an answer but failed; the toast depends on the message.
    if (connected->isErr()) {
        scanPageFailureToast(owner, connected->error().message());
        co_return;
    }
    ScanBindResult result;
    // The MAC when the scan saw one, else the device id, matching the key the list's bound marks
    // use.
    result.deviceMac = device.mac.value_or(device.id);
    result.deviceName = device.name;
    const std::optional<RcspDeviceInfo> info = service->deviceInfo();
    if (info) {
        // Blanks are stripped, so a UUID reported with spaces becomes a run of 32 digits.
        result.deviceUuid = info->uuid.value_or(QString()).remove(QLatin1Char(' '));
        result.vid = info->vid;
        result.pid = info->pid;
        result.uid = info->uid;
        result.firmwareVersion = info->version.value_or(QString());
    }
    // The link is dropped before the info is checked, so it goes even when the info turns out
    // unusable.
    if (!co_await within(bind, service->disconnect()))
        co_return;
    // New bindings always carry a UUID: a loudspeaker that reports none is not handed back.
    if (!info || result.deviceUuid.size() != 32) {
        // The bind is refused when there is no info or the UUID is not exactly 32 characters long.
        owner.read(toasterProvider).show(QStringLiteral("读取设备信息失败，请重试"));
        co_return;
    }
    // Waits pauseBeforePop (500 ms) before popping, and still gives up if the bind scope ends
    // meanwhile.
    if (!co_await within(bind, clock.sleep(pauseBeforePop)))
        co_return;
    closeWhenOnTop(result.toMap());
}

bool ScanBindPageState::isTimeoutMessage(const QString &message)
{
    // The English words are matched case-insensitively through the lowered copy, and the Chinese
    // word on the original text.
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("timeout")) || lower.contains(QLatin1String("timed out"))
        || message.contains(QStringLiteral("超时"));
}
