#include "features/device/pages/device_list_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/providers/device_binding_notifier.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/bluetooth_preflight.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <QUrl>

namespace {

bool deviceListLinked(UdiskConnectionState state)
{
    return state == UdiskConnectionState::connected || state == UdiskConnectionState::ready;
}

QString deviceListUuid(const JieliRcspService &service)
{
    const auto &info = service.deviceInfo();
    if (!info || !info->uuid)
        return {};
    QString uuid = *info->uuid;
    uuid.remove(QLatin1Char(' '));
    return uuid;
}

void showToastIn(const QPointer<ProviderContainer> &container, const QString &text)
{
    if (container)
        container->read(toasterProvider).show(text);
}

} // namespace

DeviceListPageState::DeviceListPageState(QObject *parent) : QObject(parent), m_model(this) {}

DeviceListPageState::~DeviceListPageState() = default;

void DeviceListPageState::componentComplete()
{
    m_container = ProviderContainer::of(this, m_container);
    if (!m_container) {
        appLog().w(QStringLiteral("[DeviceList] no provider container"));
        return;
    }
    start();
}

void DeviceListPageState::start()
{
    if (m_started || !m_container)
        return;
    m_started = true;
    AuthNotifier &auth = m_container->read(authProvider);
    connect(&auth, &AuthNotifier::stateChanged, this, &DeviceListPageState::sync);
    ProfileNotifier &profile = m_container->read(profileProvider);
    connect(&profile, &ProfileNotifier::stateChanged, this, &DeviceListPageState::stateChanged);
    sync();
}

DeviceBindingNotifier *DeviceListPageState::notifier() const
{
    return m_container ? &m_container->read(deviceBindingProvider) : nullptr;
}

JieliRcspService &DeviceListPageState::sharedConnection() const
{
    return m_container->read(deviceConnectionProvider).shared();
}

void DeviceListPageState::toast(const QString &text) const
{
    showToastIn(m_container, text);
}

void DeviceListPageState::sync()
{
    if (!m_container)
        return;
    // The list is watched (and loaded) only while signed in.
    if (signedIn()) {
        DeviceBindingNotifier *bindings = notifier();
        if (!m_watchingBindings) {
            m_watchingBindings = true;
            connect(bindings, &DeviceBindingNotifier::stateChanged, this, &DeviceListPageState::sync);
        }
        bindings->build();
        m_model.setBindings(bindings->bindings());
    } else {
        m_model.setBindings({});
    }
    Q_EMIT stateChanged();
}

bool DeviceListPageState::signedIn() const
{
    return m_container && m_container->read(authProvider).isAuthenticated();
}

DeviceListPageState::Status DeviceListPageState::status() const
{
    const DeviceBindingNotifier *bindings = signedIn() ? notifier() : nullptr;
    if (!bindings || bindings->state().isLoading())
        return Status::Loading;
    return bindings->state().hasError() ? Status::Error : Status::Data;
}

bool DeviceListPageState::showRecommendation() const
{
    if (!m_container)
        return false;
    const UserProfile *profile = m_container->read(profileProvider).profile();
    return profile && !profile->isAgency;
}

int DeviceListPageState::connectingRow() const
{
    if (m_connectingId.isEmpty())
        return -1;
    const auto &bindings = m_model.bindings();
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        if (bindings.at(i).id == m_connectingId)
            return int(i);
    }
    return -1;
}

void DeviceListPageState::setConnectingId(const QString &id)
{
    if (id == m_connectingId)
        return;
    m_connectingId = id;
    Q_EMIT connectingChanged();
}

std::optional<DeviceBindingResponse> DeviceListPageState::bindingAt(int row) const
{
    if (row < 0 || row >= m_model.bindings().size())
        return std::nullopt;
    return m_model.bindings().at(row);
}

void DeviceListPageState::retry()
{
    if (DeviceBindingNotifier *bindings = signedIn() ? notifier() : nullptr)
        bindings->invalidate();
}

void DeviceListPageState::refresh()
{
    [[maybe_unused]] auto task = [](QPointer<DeviceListPageState> self) -> QCoro::Task<> {
        co_await self->runRefresh();
        if (self)
            Q_EMIT self->refreshFinished();
    }(this);
}

QCoro::Task<bool> DeviceListPageState::runRefresh()
{
    DeviceBindingNotifier *bindings = notifier();
    if (!bindings)
        co_return false;
    QPointer<ProviderContainer> container = m_container;
    // A pull that a newer one or a change of account overtook failed at nothing.
    const bool failed = co_await bindings->refresh() == PageOutcome::failed;
    if (failed)
        showToastIn(container, QStringLiteral("刷新失败"));
    co_return !failed;
}

void DeviceListPageState::openRecommendation()
{
    if (m_container)
        [[maybe_unused]] auto page = m_container->read(routerProvider).pushNamed(QStringLiteral("purchasePackage"));
}

QCoro::Task<> DeviceListPageState::runAddDevice()
{
    if (m_isAdding || !m_container)
        co_return;
    m_isAdding = true;
    QPointer<DeviceListPageState> self(this);
    QPointer<ProviderContainer> container = m_container;
    // Cleared on every way out, also when the page has gone.
    struct Clear {
        QPointer<DeviceListPageState> self;
        ~Clear()
        {
            if (self)
                self->m_isAdding = false;
        }
    } clear{self};

    JieliRcspService &shared = sharedConnection();
    Clock &clock = container->read(clockProvider);
    if (deviceListLinked(shared.connectionState())) {
        co_await shared.disconnect();
        if (!container)
            co_return;
        co_await clock.sleep(pauseAfterDisconnect);
    }
    if (!self || !container)
        co_return;
    QStringList macs;
    for (const DeviceBindingResponse &binding : notifier()->bindings()) {
        if (!macs.contains(binding.deviceMac))
            macs << binding.deviceMac;
    }
    const QVariantMap extra{{QStringLiteral("boundDeviceIds"), macs}};
    const QVariant popped = co_await container->read(routerProvider).pushNamed(QStringLiteral("deviceBind"), extra);
    const QVariantMap result = popped.toMap();
    if (result.isEmpty() || !container)
        co_return;
    co_await clock.sleep(pauseAfterScanPage);
    if (!self || !container)
        co_return;
    DeviceBindingNotifier &bindings = container->read(deviceBindingProvider);
    const QString mac = result.value(QStringLiteral("deviceMac")).toString();
    const QString name = result.value(QStringLiteral("deviceName")).toString();
    const QString uuid = result.value(QStringLiteral("deviceUuid")).toString();
    const QString firmware = result.value(QStringLiteral("firmwareVersion")).toString();
    const qint64 pid = result.value(QStringLiteral("pid")).toLongLong();
    const qint64 uid = result.value(QStringLiteral("uid")).toLongLong();
    const qint64 vid = result.value(QStringLiteral("vid")).toLongLong();
    const std::optional<DeviceBindingResponse> created =
        co_await bindings.createBinding(mac, name, uuid, firmware, pid, uid, vid);
    if (!created)
        showToastIn(container, QStringLiteral("绑定失败"));
    else if (self)
        showToastIn(container, QStringLiteral("绑定成功"));
}

QCoro::Task<bool> DeviceListPageState::scanConnectVerify(JieliRcspService &service, DeviceBindingResponse binding,
                                                         std::shared_ptr<bool> abandoned)
{
    QPointer<JieliRcspService> alive(&service);
    auto found = Completer<std::optional<BleDevice>>::create();
    BleScanStreamPtr stream = service.startScan();
    QObject receiver;
    const QString mac = binding.deviceMac;
    QObject::connect(stream.get(), &BleScanStream::deviceFound, &receiver, [found, mac](const BleDevice &device) {
        if (device.mac && *device.mac == mac)
            found->complete(device);
    });
    QObject::connect(stream.get(), &BleScanStream::finished, &receiver, [found] { found->complete(std::nullopt); });
    const std::optional<BleDevice> device = co_await found->wait();
    if (!device || *abandoned || !alive)
        co_return false;
    co_await service.stopScan();
    if (*abandoned || !alive)
        co_return false;
    const udisk::Result<Unit> connected = co_await service.connect(*device, true);
    if (!alive)
        co_return false;
    if (connected.isErr())
        co_return false;
    if (*abandoned) {
        // The limit passed while connecting: a late loudspeaker is never left connected.
        co_await service.disconnect();
        co_return false;
    }
    if (binding.deviceUuid.isEmpty())
        co_return true;
    // A binding with a UUID needs the loudspeaker to report the same one.
    if (deviceListUuid(service) == binding.deviceUuid)
        co_return true;
    co_await service.disconnect();
    co_return false;
}

// The connection and the clock are the container's: after each wait they are used only while it lives.
QCoro::Task<bool> DeviceListPageState::ensureStorageReady(JieliRcspService &service,
                                                          QPointer<ProviderContainer> container)
{
    if (!container)
        co_return false;
    Clock &clock = container->read(clockProvider);
    for (int attempt = 0; attempt < storageTries; ++attempt) {
        const auto storages = co_await service.getStorageDevices();
        if (!container)
            co_return false;
        if (storages.isOk() && service.selectedStorage())
            co_return true;
        co_await clock.sleep(storageRetryPause);
        if (!container)
            co_return false;
    }
    co_return false;
}

QCoro::Task<> DeviceListPageState::runManageDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    if (!binding || !m_container)
        co_return;
    if (m_isConnecting) {
        toast(QStringLiteral("正在连接中，请稍候"));
        co_return;
    }
    m_isConnecting = true;
    const WorkScopePtr session = m_container->read(authProvider).session();
    QPointer<DeviceListPageState> self(this);
    QPointer<ProviderContainer> container = m_container;
    struct Clear {
        QPointer<DeviceListPageState> self;
        ~Clear()
        {
            if (self) {
                self->m_isConnecting = false;
                self->setConnectingId({});
            }
        }
    } clear{self};

    JieliRcspService &shared = sharedConnection();
    const BluetoothCheck check = co_await checkBluetooth(shared);
    if (!container)
        co_return;
    if (check == BluetoothCheck::off) {
        showToastIn(container, QStringLiteral("请先打开蓝牙"));
        co_return;
    }
    if (check != BluetoothCheck::ready) {
        if (self)
            co_await showBluetoothPermissionDialog(*container);
        co_return;
    }
    if (deviceListLinked(shared.connectionState()))
        co_await shared.disconnect();
    if (!container)
        co_return;
    if (self) {
        showToastIn(container, QStringLiteral("正在连接..."));
        // The toast goes after a moment; the card shows the attempt until its outcome.
        setConnectingId(binding->id);
    }

    Clock &clock = container->read(clockProvider);
    auto outcome = Completer<bool>::create();
    auto abandoned = std::make_shared<bool>(false);
    [[maybe_unused]] auto verify = [](JieliRcspService &service, DeviceBindingResponse b, std::shared_ptr<bool> gone,
                                      std::shared_ptr<Completer<bool>> done) -> QCoro::Task<> {
        const bool ok = co_await scanConnectVerify(service, std::move(b), gone);
        done->complete(ok);
    }(shared, *binding, abandoned, outcome);
    const std::optional<bool> verified = co_await outcome->wait(clock, manageLimit);
    if (!verified) {
        // The limit ends the attempt: no scan left running, nothing connected late, and only
        // then may a new manage flow start.
        *abandoned = true;
        if (!container)
            co_return;
        container->read(toasterProvider)
            .showFor(QStringLiteral("连接超时，请确认设备已开机且未被其他手机连接"), timeoutToastDuration);
        co_await shared.stopScan();
        if (container)
            co_await shared.disconnect();
        co_return;
    }
    if (!*verified) {
        showToastIn(container, QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接"));
        co_return;
    }
    if (!container)
        co_return;
    const bool storageReady = co_await ensureStorageReady(shared, container);
    if (!container)
        co_return;
    if (session->isEnded()) {
        // Signed out meanwhile: the loudspeaker is the old account's, and nobody manages it now.
        co_await shared.disconnect();
        co_return;
    }
    if (!storageReady) {
        co_await shared.disconnect();
        showToastIn(container, QStringLiteral("设备存储未就绪，请稍后重试"));
        co_return;
    }
    if (!self || !container)
        co_return;
    const QVariantMap extra{
        {QStringLiteral("rcspService"), QVariant::fromValue(static_cast<QObject *>(&shared))},
        {QStringLiteral("deviceDisplayName"), binding->displayName()},
        {QStringLiteral("vid"), binding->vid},
        {QStringLiteral("pid"), binding->pid},
    };
    setConnectingId({});
    // Cleared only once the storage page has gone (it disconnects as it leaves).
    co_await container->read(routerProvider).pushNamed(QStringLiteral("deviceManage"), extra);
}

QCoro::Task<> DeviceListPageState::runRemarkDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    if (!binding || !m_container)
        co_return;
    QPointer<ProviderContainer> container = m_container;
    const QVariantMap properties{{QStringLiteral("remark"), binding->remark}};
    const std::optional<QVariant> answer = co_await container->read(dialogServiceProvider)
                                               .showBlurDialog(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/RemarkDialog.qml")),
                                                               properties);
    if (!answer || answer->metaType().id() != QMetaType::QString || !container)
        co_return;
    const QString text = answer->toString();
    const bool saved = co_await container->read(deviceBindingProvider).updateRemark(binding->id, text);
    if (!saved)
        showToastIn(container, QStringLiteral("保存失败"));
    else
        showToastIn(container, text.isEmpty() ? QStringLiteral("已清除备注") : QStringLiteral("备注已保存"));
}

QCoro::Task<> DeviceListPageState::runUnbindDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    if (!binding || !m_container)
        co_return;
    QPointer<ProviderContainer> container = m_container;
    ConfirmDialogArgs args;
    args.content = QStringLiteral("确定解绑「") + binding->displayName() + QStringLiteral("」？");
    args.confirmText = QStringLiteral("解绑");
    args.secondaryText = QStringLiteral("取消");
    const std::optional<bool> confirmed = co_await container->read(dialogServiceProvider).showConfirm(args);
    if (!confirmed.value_or(false) || !container)
        co_return;
    JieliRcspService &shared = container->read(deviceConnectionProvider).shared();
    if (deviceListLinked(shared.connectionState())) {
        co_await shared.disconnect();
        if (!container)
            co_return;
        co_await container->read(clockProvider).sleep(pauseAfterDisconnect);
        if (!container)
            co_return;
    }
    const bool deleted = co_await container->read(deviceBindingProvider).deleteBinding(binding->id);
    showToastIn(container, deleted ? QStringLiteral("已解绑") : QStringLiteral("解绑失败"));
}
