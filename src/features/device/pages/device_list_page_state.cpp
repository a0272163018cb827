/*
 * Backs the device tab. While signed in it mirrors the binding notifier's list into the list model
 * and re-syncs on each sign-in or binding change. Each flow (pull, add, manage, remark, unbind) is
 * a coroutine whose every wait goes through `within` a scope, so an ended scope makes the flow
 * return without a word. The shared loudspeaker connection comes from DeviceConnection: a flow
 * takes the line before using it, and the take-over ends any earlier holder. QML creates the
 * state, and componentComplete finds the provider container before start runs the first sync.
 */
#include "features/device/pages/device_list_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/flow_end.h"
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

// Both connected and ready count as a live link. Any other state means there is nothing to
// disconnect.
bool deviceListLinked(UdiskConnectionState state)
{
    return state == UdiskConnectionState::connected || state == UdiskConnectionState::ready;
}

// Gives an empty string when the service has no device info or the info has no UUID. An empty
// string never equals a binding's UUID, because scanConnectVerify only compares when the binding's
// UUID is non-empty.
QString deviceListUuid(const JieliRcspService &service)
{
    const auto &info = service.deviceInfo();
    if (!info || !info->uuid)
        return {};
    QString uuid = *info->uuid;
    // Blanks are removed so a reported "0A 1B" matches the stored form "0A1B".
    uuid.remove(QLatin1Char(' '));
    return uuid;
}

// The device tab.
constexpr int kDeviceTab = 2;

// 新增绑定 and 解绑 drop a link of the shared connection first, and pause. They take the line
// through its owner: the flow that held it (管理 connecting, say) ends without a word rather than
// failing at a disconnect under it.
QCoro::Task<> letGoOfLinkedLine(DeviceConnection &devices, Clock &clock, WorkScopePtr owner, QString name)
{
    // With no live link there is nothing to drop, so the flow goes on at once without the pause.
    if (!deviceListLinked(devices.shared().connectionState()))
        co_return;
    // Taking the line under `owner` ends the flow that held it before the disconnect happens.
    const WorkScopePtr line = devices.take(owner, name);
    if (!co_await within(owner, devices.letGo(line)))
        co_return;
    // The pause follows only a let-go that completed; an ended owner returns before it.
    co_await within(owner, clock.sleep(DeviceListPageState::pauseAfterDisconnect));
}

} // namespace

// The model is parented to the state, so it lives exactly as long as the tab state.
DeviceListPageState::DeviceListPageState(QObject *parent) : PageState(parent), m_model(this) {}

DeviceListPageState::~DeviceListPageState() = default;

void DeviceListPageState::componentComplete()
{
    // In QML the engine's container is looked up here. Tests that set one beforehand get it passed
    // through as well.
    setContainer(ProviderContainer::of(this, container()));
    // Without a container the tab never starts and shows the Loading status, because status()
    // finds no notifier.
    if (!container()) {
        appLog().w(QStringLiteral("[DeviceList] no provider container"));
        return;
    }
    start();
}

void DeviceListPageState::start()
{
    // m_started makes repeated calls harmless, so componentComplete and a test may both call
    // start.
    if (m_started || !container())
        return;
    m_started = true;
    attachTab(kDeviceTab);
    // The tab's reactions end with its stay.
    AuthNotifier &auth = container()->read(authProvider);
    // A sign-in or sign-out re-runs sync, which starts or stops mirroring the bindings.
    connect(&auth, &AuthNotifier::stateChanged, stay()->context(), [this] { sync(); });
    ProfileNotifier &profile = container()->read(profileProvider);
    // A profile change only affects showRecommendation, so it re-emits without re-reading the
    // bindings.
    connect(&profile, &ProfileNotifier::stateChanged, stay()->context(), [this] { Q_EMIT stateChanged(); });
    sync();
}

DeviceBindingNotifier *DeviceListPageState::notifier() const
{
    // Returns null only without a container. Callers that run after start use it unchecked.
    return container() ? &container()->read(deviceBindingProvider) : nullptr;
}

JieliRcspService &DeviceListPageState::sharedConnection() const
{
    return container()->read(deviceConnectionProvider).shared();
}

void DeviceListPageState::sync()
{
    if (!container())
        return;
    // The list is watched (and loaded) only while signed in.
    if (signedIn()) {
        DeviceBindingNotifier *bindings = notifier();
        // The flag makes the binding notifier connect only once, however many times sync runs. It
        // stays connected after a sign-out, and sync then clears the list anyway.
        if (!m_watchingBindings) {
            m_watchingBindings = true;
            connect(bindings, &DeviceBindingNotifier::stateChanged, stay()->context(), [this] { sync(); });
        }
        // build() is called on every sync; the list is copied right after it, whatever the
        // notifier holds at that moment.
        bindings->build();
        m_model.setBindings(bindings->bindings());
    } else {
        // Signed out, the model is emptied but the notifier is left alone.
        m_model.setBindings({});
    }
    Q_EMIT stateChanged();
}

bool DeviceListPageState::signedIn() const
{
    return container() && container()->read(authProvider).isAuthenticated();
}

DeviceListPageState::Status DeviceListPageState::status() const
{
    // Signed out, there is no notifier to consult, so the status is Loading rather than Error or
    // Data.
    const DeviceBindingNotifier *bindings = signedIn() ? notifier() : nullptr;
    if (!bindings || bindings->state().isLoading())
        return Status::Loading;
    return bindings->state().hasError() ? Status::Error : Status::Data;
}

bool DeviceListPageState::showRecommendation() const
{
    if (!container())
        return false;
    // Returns false until a profile is loaded, so the recommendation only appears for a known
    // profile that is not an agency.
    const UserProfile *profile = container()->read(profileProvider).profile();
    return profile && !profile->isAgency;
}

int DeviceListPageState::connectingRow() const
{
    // An empty id means no 管理 attempt is running.
    if (m_connectingId.isEmpty())
        return -1;
    const auto &bindings = m_model.bindings();
    // The row is found by binding id on each read. A reload that moves the binding from row 3 to
    // row 1 then reports 1, and a binding removed from the list gives -1.
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        if (bindings.at(i).id == m_connectingId)
            return int(i);
    }
    return -1;
}

void DeviceListPageState::setConnectingId(const QString &id)
{
    // Emits only on a real change, so clearing an id that is already empty is silent.
    if (id == m_connectingId)
        return;
    m_connectingId = id;
    Q_EMIT connectingChanged();
}

std::optional<DeviceBindingResponse> DeviceListPageState::bindingAt(int row) const
{
    // Rows that are negative or past the end give nothing, and each flow then returns at once.
    if (row < 0 || row >= m_model.bindings().size())
        return std::nullopt;
    // The binding is returned as a copy, so a flow keeps its values even if the list reloads while
    // the flow waits.
    return m_model.bindings().at(row);
}

void DeviceListPageState::retry()
{
    // Only signed in; otherwise the retry does nothing.
    if (DeviceBindingNotifier *bindings = signedIn() ? notifier() : nullptr)
        bindings->invalidate();
}

void DeviceListPageState::refresh()
{
    // The task is not awaited. runPull itself reports its end through refreshFinished.
    [[maybe_unused]] auto task = runPull();
}

QCoro::Task<> DeviceListPageState::runPull()
{
    // The pull's indicator goes however the pull ends, the tab's end included.
    const WorkScopePtr pull = scope()->child(QStringLiteral("pull"));
    // FlowEnd runs the emit on every way out, including when the pull scope ends before the reload
    // answers.
    const FlowEnd end(this, pull, [this] { Q_EMIT refreshFinished(); });
    co_await within(pull, runRefresh());
}

QCoro::Task<bool> DeviceListPageState::runRefresh()
{
    DeviceBindingNotifier *bindings = notifier();
    if (!bindings)
        co_return false;
    // A pull that a newer one, a change of account or the tab's end overtook failed at nothing.
    const std::optional<PageOutcome> outcome = co_await within(scope(), bindings->refresh());
    // An overtaken pull returns true, so it never shows "刷新失败".
    if (!outcome)
        co_return true;
    const bool failed = *outcome == PageOutcome::failed;
    if (failed)
        toast(QStringLiteral("刷新失败"));
    co_return !failed;
}

void DeviceListPageState::openRecommendation()
{
    // The page is pushed only while the tab is on top, so a press that reaches a covered tab does
    // nothing.
    if (container() && isOnTop())
        [[maybe_unused]] auto page = container()->read(routerProvider).pushNamed(QStringLiteral("purchasePackage"));
}

QCoro::Task<> DeviceListPageState::runAddDevice()
{
    // m_isAdding allows one add flow at a time. A second press while one runs returns at once.
    if (m_isAdding || !container() || !isOnTop())
        co_return;
    ProviderContainer &container = *this->container();
    DeviceConnection &devices = container.read(deviceConnectionProvider);
    const WorkScopePtr add = scope();
    m_isAdding = true;
    // The flag is reset however the flow ends, including when the tab's scope ends.
    const FlowEnd end(this, add, [this] { m_isAdding = false; });

    Clock &clock = container.read(clockProvider);
    // Any live link is dropped before the scan page opens, so the scan does not run against a
    // connected loudspeaker.
    if (!co_await within(add, letGoOfLinkedLine(devices, clock, add, QStringLiteral("add"))))
        co_return;
    // Waits until the tab is on top again, in case another page was pushed during the pause.
    if (!co_await onTop(add))
        co_return;
    // Collects the already bound MACs once each; two bindings with the same MAC add it a single
    // time. They go to the scan page as "boundDeviceIds".
    QStringList macs;
    for (const DeviceBindingResponse &binding : notifier()->bindings()) {
        if (!macs.contains(binding.deviceMac))
            macs << binding.deviceMac;
    }
    const QVariantMap extra{{QStringLiteral("boundDeviceIds"), macs}};
    const std::optional<QVariant> popped =
        co_await within(add, container.read(routerProvider).pushNamed(QStringLiteral("deviceBind"), extra));
    // No value means the tab's scope ended while the scan page was open.
    if (!popped)
        co_return;
    const QVariantMap result = popped->toMap();
    // An empty map means the scan page was left without choosing a device.
    if (result.isEmpty())
        co_return;
    // The short pause after the scan page comes before the binding request.
    if (!co_await within(add, clock.sleep(pauseAfterScanPage)))
        co_return;
    DeviceBindingNotifier &bindings = container.read(deviceBindingProvider);
    const QString mac = result.value(QStringLiteral("deviceMac")).toString();
    const QString name = result.value(QStringLiteral("deviceName")).toString();
    const QString uuid = result.value(QStringLiteral("deviceUuid")).toString();
    const QString firmware = result.value(QStringLiteral("firmwareVersion")).toString();
    const qint64 pid = result.value(QStringLiteral("pid")).toLongLong();
    const qint64 uid = result.value(QStringLiteral("uid")).toLongLong();
    const qint64 vid = result.value(QStringLiteral("vid")).toLongLong();
    // The outer optional is empty when the scope ended, and the flow stays silent. The inner
    // optional holds the created binding, or nothing when the request failed.
    const std::optional<std::optional<DeviceBindingResponse>> created =
        co_await within(add, bindings.createBinding(mac, name, uuid, firmware, pid, uid, vid));
    if (!created)
        co_return;
    toast(*created ? QStringLiteral("绑定成功") : QStringLiteral("绑定失败"));
}

QCoro::Task<bool> DeviceListPageState::scanConnectVerify(JieliRcspService &service, DeviceBindingResponse binding,
                                                         WorkScopePtr attempt)
{
    // The completer is completed either by the first scanned device whose MAC equals the
    // binding's, or by the scan finishing with nothing found.
    auto found = Completer<std::optional<BleDevice>>::create();
    BleScanStreamPtr stream = service.startScan();
    // The local receiver owns both connections, so they are dropped when this coroutine's frame
    // goes and no scan signal reaches the completer afterwards.
    QObject receiver;
    const QString mac = binding.deviceMac;
    QObject::connect(stream.get(), &BleScanStream::deviceFound, &receiver, [found, mac](const BleDevice &device) {
        // Devices without a MAC, or with any other MAC, are ignored.
        if (device.mac && *device.mac == mac)
            found->complete(device);
    });
    QObject::connect(stream.get(), &BleScanStream::finished, &receiver, [found] { found->complete(std::nullopt); });
    const std::optional<std::optional<BleDevice>> device = co_await within(attempt, found->wait());
    // False covers both the end of `attempt` and a scan that finished without the device.
    if (!device || !*device)
        co_return false;
    // The scan is stopped before connecting. If that stop does not complete, the attempt fails.
    if (!co_await within(attempt, service.stopScan()))
        co_return false;
    const std::optional<udisk::Result<Unit>> connected = co_await within(attempt, service.connect(**device, true));
    if (!connected || connected->isErr())
        co_return false;
    // A binding stored without a UUID accepts any loudspeaker with the right MAC.
    if (binding.deviceUuid.isEmpty())
        co_return true;
    // A binding with a UUID needs the loudspeaker to report the same one.
    if (deviceListUuid(service) == binding.deviceUuid)
        co_return true;
    // On a UUID mismatch the fresh link is dropped before reporting failure, so no wrong
    // loudspeaker stays connected.
    co_await within(attempt, service.disconnect());
    co_return false;
}

QCoro::Task<bool> DeviceListPageState::ensureStorageReady(JieliRcspService &service, Clock &clock, WorkScopePtr flow)
{
    // Each try reads the storage list. Success needs both an ok read and a selected storage.
    for (int attempt = 0; attempt < storageTries; ++attempt) {
        const auto storages = co_await within(flow, service.getStorageDevices());
        if (!storages)
            co_return false;
        if (storages->isOk() && service.selectedStorage())
            co_return true;
        // A failed try pauses before the next, the last one included, so three failures take about
        // 1.8 s of pauses before false is returned.
        if (!co_await within(flow, clock.sleep(storageRetryPause)))
            co_return false;
    }
    co_return false;
}

QCoro::Task<> DeviceListPageState::runManageDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    // An ended tab scope, an invalid row or a missing container stops the flow before it takes the
    // line.
    if (!binding || !container() || scope()->isEnded())
        co_return;
    // Only one 管理 may connect at a time. A second press gets a "please wait" toast instead of a
    // second flow.
    if (m_isConnecting) {
        toast(QStringLiteral("正在连接中，请稍候"));
        co_return;
    }
    ProviderContainer &container = *this->container();
    DeviceConnection &devices = container.read(deviceConnectionProvider);
    JieliRcspService &shared = devices.shared();
    Clock &clock = container.read(clockProvider);
    // The press lasts until the storage page it opens has gone. 管理 holds the loudspeaker line
    // from here until it hands it to that page: another flow that takes it (a send, a bind), a
    // sign-out or the shell's end ends this one without a word, and the loudspeaker it was finding
    // or connecting is let go unless another flow took the line.
    const WorkScopePtr press = scope()->child(QStringLiteral("manage press"));
    // The line is held by `manage` within `press`. letGoAtEnd drops the link when `manage` ends,
    // unless another flow has taken the line since.
    const WorkScopePtr manage = devices.take(press, QStringLiteral("manage"));
    devices.letGoAtEnd(manage);
    m_isConnecting = true;
    // Both the connecting flag and the card's connecting id are reset however the press ends.
    const FlowEnd end(this, press, [this] {
        m_isConnecting = false;
        setConnectingId({});
    });

    const std::optional<BluetoothCheck> check = co_await within(manage, checkBluetooth(shared));
    if (!check)
        co_return;
    // With Bluetooth off only a toast is shown. Any other not-ready result opens the permission
    // dialog instead.
    if (*check == BluetoothCheck::off) {
        toast(QStringLiteral("请先打开蓝牙"));
        co_return;
    }
    if (*check != BluetoothCheck::ready) {
        co_await within(manage, showBluetoothPermissionDialog(container));
        co_return;
    }
    // An existing link, for example to another loudspeaker, is disconnected first. A disconnect
    // that does not complete ends the flow.
    if (deviceListLinked(shared.connectionState()) && !co_await within(manage, shared.disconnect()))
        co_return;
    toast(QStringLiteral("正在连接..."));
    // The toast goes after a moment; the card shows the attempt until its outcome.
    setConnectingId(binding->id);

    // The limit ends the attempt: its scan stops, and a loudspeaker found late is not connected.
    const WorkScopePtr attempt = manage->child(QStringLiteral("manage attempt"));
    auto outcome = Completer<bool>::create();
    // The lambda has no captures and takes everything as parameters, so the coroutine frame holds
    // its own copies of the binding, scope and completer while the task runs unawaited.
    [[maybe_unused]] auto verify = [](JieliRcspService &service, DeviceBindingResponse b, WorkScopePtr scope,
                                      std::shared_ptr<Completer<bool>> done) -> QCoro::Task<> {
        const bool ok = co_await scanConnectVerify(service, std::move(b), scope);
        done->complete(ok);
    }(shared, *binding, attempt, outcome);
    // The outer optional is empty if `manage` ends. The inner one is empty when manageLimit (15 s)
    // passes before scanConnectVerify reports.
    const std::optional<std::optional<bool>> verified = co_await within(manage, outcome->wait(clock, manageLimit));
    if (!verified)
        co_return;
    if (!*verified) {
        // Ending `attempt` stops scanConnectVerify, so a loudspeaker found after the limit is
        // never connected.
        attempt->end();
        toastFor(QStringLiteral("连接超时，请确认设备已开机且未被其他手机连接"), timeoutToastDuration);
        // Only then may a new manage flow start.
        if (!co_await within(manage, shared.stopScan()))
            co_return;
        co_await within(manage, shared.disconnect());
        co_return;
    }
    // The attempt finished in time but failed: not found before the scan ended, no connection, or
    // a UUID mismatch.
    if (!**verified) {
        toast(QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接"));
        co_return;
    }
    const std::optional<bool> storageReady = co_await within(manage, ensureStorageReady(shared, clock, manage));
    if (!storageReady)
        co_return;
    // Three failed storage reads drop the link before the toast, so no half-ready loudspeaker
    // stays connected.
    if (!*storageReady) {
        if (!co_await within(manage, shared.disconnect()))
            co_return;
        toast(QStringLiteral("设备存储未就绪，请稍后重试"));
        co_return;
    }
    // The storage page opens over the tab only: while another page covers it, once it is back.
    if (!co_await onTop(manage))
        co_return;
    // The service is passed as a QObject pointer; the storage page casts it back in its setArgs.
    // vid and pid come from the binding.
    const QVariantMap extra{
        {QStringLiteral("rcspService"), QVariant::fromValue(static_cast<QObject *>(&shared))},
        {QStringLiteral("deviceDisplayName"), binding->displayName()},
        {QStringLiteral("vid"), binding->vid},
        {QStringLiteral("pid"), binding->pid},
    };
    // The line goes to the storage page (which takes it as it opens), not let go.
    devices.take(press, QStringLiteral("manage: storage page"));
    // The card stops showing the attempt, but m_isConnecting stays true until the pushed page
    // returns, so another 管理 press toasts meanwhile.
    setConnectingId({});
    // Cleared only once the storage page has gone (it disconnects as it leaves).
    co_await within(press, container.read(routerProvider).pushNamed(QStringLiteral("deviceManage"), extra));
}

QCoro::Task<> DeviceListPageState::runRemarkDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    if (!binding || !container())
        co_return;
    ProviderContainer &container = *this->container();
    const WorkScopePtr tab = scope();
    // The dialog opens showing the binding's current remark.
    const QVariantMap properties{{QStringLiteral("remark"), binding->remark}};
    const QUrl dialog(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/RemarkDialog.qml"));
    const std::optional<std::optional<QVariant>> answer =
        co_await within(tab, container.read(dialogServiceProvider).showBlurDialog(dialog, properties));
    // An ended scope, a dismissed dialog or a non-string answer all count as cancel. An empty
    // string is a real answer that clears the remark.
    if (!answer || !*answer || (*answer)->metaType().id() != QMetaType::QString)
        co_return;
    const QString text = (*answer)->toString();
    const std::optional<bool> saved =
        co_await within(tab, container.read(deviceBindingProvider).updateRemark(binding->id, text));
    if (!saved)
        co_return;
    if (!*saved)
        toast(QStringLiteral("保存失败"));
    else
        toast(text.isEmpty() ? QStringLiteral("已清除备注") : QStringLiteral("备注已保存"));
}

QCoro::Task<> DeviceListPageState::runUnbindDevice(int row)
{
    const std::optional<DeviceBindingResponse> binding = bindingAt(row);
    if (!binding || !container())
        co_return;
    ProviderContainer &container = *this->container();
    const WorkScopePtr tab = scope();
    ConfirmDialogArgs args;
    // The dialog names the remark if the binding has one, otherwise the device name.
    args.content = QStringLiteral("确定解绑「") + binding->displayName() + QStringLiteral("」？");
    args.confirmText = QStringLiteral("解绑");
    args.secondaryText = QStringLiteral("取消");
    const std::optional<std::optional<bool>> confirmed =
        co_await within(tab, container.read(dialogServiceProvider).showConfirm(args));
    // A dismissed dialog (no value) is treated the same as 取消.
    if (!confirmed || !confirmed->value_or(false))
        co_return;
    // Any live link is dropped before the binding is deleted, so no flow keeps using a loudspeaker
    // that is no longer bound.
    if (!co_await within(tab, letGoOfLinkedLine(container.read(deviceConnectionProvider),
                                                container.read(clockProvider), tab, QStringLiteral("unbind"))))
        co_return;
    const std::optional<bool> deleted =
        co_await within(tab, container.read(deviceBindingProvider).deleteBinding(binding->id));
    if (!deleted)
        co_return;
    toast(*deleted ? QStringLiteral("已解绑") : QStringLiteral("解绑失败"));
}
