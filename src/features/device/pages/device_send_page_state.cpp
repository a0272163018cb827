#include "features/device/pages/device_send_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/flow_end.h"
#include "features/device/providers/device_binding_notifier.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/bluetooth_preflight.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/login_launcher.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"
#include "utils/number_format.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>

namespace {

bool sendPageLinked(UdiskConnectionState state)
{
    return state == UdiskConnectionState::connected || state == UdiskConnectionState::ready;
}

// Binds the linked loudspeaker to the account unless it is bound already. Runs within the send:
// once that has ended nothing of it reaches the account or the screen.
QCoro::Task<> bindLinkedDevice(WorkScopePtr send, ProviderContainer &container, BleDevice device)
{
    JieliRcspService &shared = container.read(deviceConnectionProvider).shared();
    const QString mac = device.mac.value_or(device.id);
    const std::optional<RcspDeviceInfo> info = shared.deviceInfo();
    const QString uuid = info && info->uuid ? QString(*info->uuid).remove(QLatin1Char(' ')) : QString();
    DeviceBindingNotifier &bindings = container.read(deviceBindingProvider);
    const std::optional<std::optional<DeviceBindingList>> first = co_await within(send, bindings.firstLoad());
    // Skipped without a UUID or without the account's list: never a duplicate binding.
    if (!first || !*first || uuid.isEmpty())
        co_return;
    // The list as it is now (a binding made since the first load counts).
    const DeviceBindingList list = bindings.state().hasValue() ? bindings.bindings() : **first;
    for (const DeviceBindingResponse &binding : list) {
        if (binding.deviceUuid == uuid || binding.deviceMac == mac)
            co_return;
    }
    const QString firmware = info ? info->version.value_or(QString()) : QString();
    const qint64 pid = info && info->pid ? info->pid : device.pid.value_or(0);
    const qint64 vid = info && info->vid ? info->vid : device.vid.value_or(0);
    const qint64 uid = info ? info->uid : 0;
    const std::optional<std::optional<DeviceBindingResponse>> created =
        co_await within(send, bindings.createBinding(mac, device.name, uuid, firmware, pid, uid, vid));
    if (created && *created)
        container.read(toasterProvider).show(QStringLiteral("已自动绑定设备"));
}

// 直接退出: the send ends where it stands (the page may stay until the window goes, and says
// nothing of the cancelled transfer), and the window waits for its one release. Runs on values
// alone: the page may be gone.
QCoro::Task<> letGoOfSend(QPointer<DeviceConnection> devices, WorkScopePtr send)
{
    if (send)
        send->end();
    if (devices)
        co_await devices->letGo(std::move(send));
}

const QUrl kTransferDialog(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/TransferProgressDialog.qml"));

} // namespace

qint64 deviceSizeKb(qint64 bytes)
{
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

QString formatDeviceCapacity(qint64 kb)
{
    if (kb <= 0)
        return QStringLiteral("0KB");
    if (kb >= 1024 * 1024)
        return NumberFormat::oneDecimal(double(kb) / 1024.0 / 1024.0) + QStringLiteral("GB");
    if (kb < 1024)
        return QString::number(kb) + QStringLiteral("KB");
    return NumberFormat::oneDecimal(double(kb) / 1024.0) + QStringLiteral("MB");
}

DeviceSendPageState::DeviceSendPageState(QObject *parent)
    : RoutedPageState(parent)
    , m_devices(this)
    , m_scan(m_devices)
    , m_progress(new TransferProgressValues(this))
{
    connect(&m_scan, &DeviceScan::changed, this, &DeviceSendPageState::stateChanged);
    m_devices.setLook([this](const BleDevice &device) {
        BleDeviceListModel::Look look{device.name, device.vid.value_or(0), device.pid.value_or(0), false};
        if (!container())
            return look;
        const auto binding = container()->read(deviceBindingProvider).findByMac(device.mac.value_or(device.id));
        if (binding) {
            look.name = binding->displayName();
            look.vid = binding->vid ? binding->vid : look.vid;
            look.pid = binding->pid ? binding->pid : look.pid;
        }
        return look;
    });
}

DeviceSendPageState::~DeviceSendPageState()
{
    m_dialog.close();
    // A send under way ends with the page's scope (see sendFile), the scan too (see startScan).
}

JieliRcspService &DeviceSendPageState::connection() const
{
    return container()->read(deviceConnectionProvider).shared();
}

void DeviceSendPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    m_filePath = args.value(QStringLiteral("filePath")).toString();
    m_fileName = args.value(QStringLiteral("fileName")).toString();
    Q_EMIT stateChanged();
}

void DeviceSendPageState::setFlag(bool &flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT stateChanged();
}

void DeviceSendPageState::onAttached()
{
    if (!container()->read(authProvider).isAuthenticated()) {
        // After the first frame: close and sign in.
        QPointer<ProviderContainer> owner = container();
        QMetaObject::invokeMethod(
            this,
            [this, owner] {
                close();
                if (owner)
                    owner->read(loginLauncherProvider).startLogin();
            },
            Qt::QueuedConnection);
        return;
    }
    router()->setLeaveGuard(pageKey(), this, {[this] { return m_sending; }, [this] { return askBeforeQuitting(); }});
    // The page's reactions end with its scope.
    QObject *reactions = scope()->context();
    connect(&connection(), &JieliRcspService::adapterStateChanged, reactions, [this](BleAdapterState state) {
        if (state == BleAdapterState::on && m_bluetoothOff)
            [[maybe_unused]] auto task = startFlow();
    });
    // The window becoming active again is the desktop's "resumed".
    // qGuiApp casts blindly: under a plain QCoreApplication (tests, tools) it is not a GUI one.
    if (auto *guiApp = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(guiApp, &QGuiApplication::applicationStateChanged, reactions, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && m_bluetoothOff)
                [[maybe_unused]] auto task = startFlow();
        });
    }
    QMetaObject::invokeMethod(
        this, [this] { [[maybe_unused]] auto task = startFlow(); }, Qt::QueuedConnection);
}

QCoro::Task<> DeviceSendPageState::startFlow()
{
    DeviceConnection &devices = container()->read(deviceConnectionProvider);
    const WorkScopePtr line = devices.take(scope(), QStringLiteral("send page"));
    JieliRcspService &shared = devices.shared();
    if (sendPageLinked(shared.connectionState()) && !co_await within(line, shared.disconnect()))
        co_return;
    const std::optional<BluetoothCheck> check = co_await within(line, checkBluetooth(shared));
    if (!check)
        co_return;
    switch (*check) {
    case BluetoothCheck::unauthorized:
    case BluetoothCheck::refused:
        co_await within(line, showBluetoothPermissionDialog(*container()));
        co_return;
    case BluetoothCheck::off:
        m_noAdapter = devices.isAdapterAbsent();
        setFlag(m_bluetoothOff, true);
        Q_EMIT stateChanged();
        co_return;
    case BluetoothCheck::ready:
        setFlag(m_bluetoothOff, false);
        [[maybe_unused]] auto scan = startScan();
        co_return;
    }
}

QCoro::Task<> DeviceSendPageState::startScan()
{
    if (m_scan.scanning() || m_sending || scope()->isEnded())
        co_return;
    DeviceConnection &devices = container()->read(deviceConnectionProvider);
    const WorkScopePtr line = devices.take(scope(), QStringLiteral("send page scan"));
    // Leaving stops the scan, unless a newer flow has the line by then.
    devices.letGoAtEnd(line);
    m_selectedId.clear();
    m_devices.setSelectedId({});
    co_await m_scan.run(devices.shared(), line, container()->read(clockProvider));
}

void DeviceSendPageState::toggleSelection(int row)
{
    if (row < 0 || row >= m_devices.devices().size())
        return;
    const QString id = m_devices.devices().at(row).id;
    m_selectedId = m_selectedId == id ? QString() : id;
    m_devices.setSelectedId(m_selectedId);
    Q_EMIT stateChanged();
}

void DeviceSendPageState::showProgressDialog()
{
    if (m_dialog.isOpen())
        return;
    const QVariantMap properties{{QStringLiteral("progress"), QVariant::fromValue(m_progress)}};
    m_dialog = container()->read(dialogServiceProvider).showHeldBlurDialog(kTransferDialog, properties);
}

void DeviceSendPageState::dismissDialog()
{
    m_dialog.close();
}

void DeviceSendPageState::writePercent(int percent, bool force)
{
    // At most one write per 33 ms of the clock; the first value of at least 1 and the last one
    // always go through.
    const qint64 now = container() ? container()->read(clockProvider).elapsedMs() : 0;
    const bool first = m_progress->percent() < 1 && percent >= 1;
    if (force || first || m_lastPercentWriteMs < 0 || now - m_lastPercentWriteMs >= percentInterval) {
        m_progress->setPercent(percent);
        m_lastPercentWriteMs = now;
        m_pendingPercent = -1;
    } else {
        m_pendingPercent = percent;
    }
}

QCoro::Task<> DeviceSendPageState::sendFile()
{
    if (m_selectedId.isEmpty() || m_sending || scope()->isEnded())
        co_return;
    std::optional<BleDevice> chosen;
    for (const BleDevice &device : m_devices.devices()) {
        if (device.id == m_selectedId)
            chosen = device;
    }
    if (!chosen)
        co_return;
    const BleDevice device = *chosen;
    const QString filePath = m_filePath;
    const QString fileName = m_fileName;
    ProviderContainer &owner = *container();
    DeviceConnection &devices = owner.read(deviceConnectionProvider);
    JieliRcspService &shared = devices.shared();
    Clock &clock = owner.read(clockProvider);
    // The send is the page's and the account's (it binds the loudspeaker to it): it ends when the
    // page leaves, at a sign-out, or when another flow takes the loudspeaker line.
    const WorkScopePtr send = devices.take(scope(), QStringLiteral("send"));
    send->endWith(owner.read(authProvider).session());
    m_send = send;
    // Ended before its end (the page left, a sign-out, another flow): the line is let go, the
    // upload cancelled and a connect under way given up.
    devices.letGoAtEnd(send);
    setFlag(m_sending, true);
    // However the send ends, its flag and dialog go with it.
    FlowEnd end(this, send, [this] {
        dismissDialog();
        setFlag(m_sending, false);
    });
    auto status = [this](const QString &text) { m_progress->setStatus(text); };
    auto fail = [this, &owner](const QString &text) {
        dismissDialog();
        owner.read(toasterProvider).show(text);
    };

    if (!co_await within(send, shared.stopScan()))
        co_return;
    m_lastPercentWriteMs = -1;
    m_pendingPercent = -1;
    m_progress->setPercent(0);
    showProgressDialog();
    m_progress->setTitle(fileName);
    status(QStringLiteral("正在连接设备..."));
    // A link still up from an earlier try serves only the loudspeaker chosen now (connect drops
    // a link to another one first).
    const std::optional<BleDevice> linked = devices.linkedDevice();
    if (shared.connectionState() != UdiskConnectionState::ready || !linked || linked->id != device.id) {
        const std::optional<udisk::Result<Unit>> connected = co_await within(send, shared.connect(device, true));
        if (!connected)
            co_return;
        if (connected->isErr()) {
            fail(QStringLiteral("连接设备失败，请重试"));
            co_return;
        }
    }
    status(QStringLiteral("正在绑定设备..."));
    if (!co_await within(send, bindLinkedDevice(send, owner, device)))
        co_return;

    status(QStringLiteral("正在获取存储信息..."));
    if (!co_await within(send, shared.getStorageDevices()))
        co_return;
    if (!shared.selectedStorage()) {
        if (!co_await within(send, clock.sleep(storageRetryPause)))
            co_return;
        if (!co_await within(send, shared.getStorageDevices()))
            co_return;
    }
    if (!co_await within(send, shared.cleanTempFiles()))
        co_return;
    if (!shared.selectedStorage()) {
        fail(QStringLiteral("未找到存储设备"));
        co_return;
    }

    status(QStringLiteral("正在检查存储空间..."));
    const QFileInfo file(filePath);
    if (!file.isFile() || !file.isReadable()) {
        fail(QStringLiteral("发送失败: 文件不存在或无法读取"));
        co_return;
    }
    const qint64 sizeKb = deviceSizeKb(file.size());
    const std::optional<udisk::Result<qint64>> totalRead = co_await within(send, shared.getTotalSpace());
    if (!totalRead)
        co_return;
    const std::optional<udisk::Result<qint64>> freeRead = co_await within(send, shared.getFreeSpace());
    if (!freeRead)
        co_return;
    const qint64 total = totalRead->isOk() ? totalRead->value() : -1;
    const qint64 free = freeRead->isOk() ? freeRead->value() : -1;
    if (total >= 0 && sizeKb > total) {
        fail(QStringLiteral("文件大小不能超过") + formatDeviceCapacity(total));
        co_return;
    }
    if (free >= 0 && sizeKb > free) {
        // The send has ended: the storage page may take this page's place.
        end.finish();
        [[maybe_unused]] auto full = showStorageFullDialog();
        co_return;
    }

    status(QStringLiteral("数据正在传输中，请不要中断"));
    JieliRcspService::ProgressCallback onProgress = [this, send](const TransferProgress &p) {
        if (!send->isEnded())
            writePercent(p.percent(), false);
    };
    const std::optional<udisk::Result<Unit>> uploaded =
        co_await within(send, shared.uploadFile(filePath, onProgress, fileName));
    if (!uploaded)
        co_return;
    if (m_pendingPercent >= 0)
        writePercent(m_pendingPercent, true);
    dismissDialog();
    if (uploaded->isErr()) {
        // A dropped link says so rather than the transfer's own message.
        const bool linkGone = shared.connectionState() != UdiskConnectionState::ready;
        owner.read(toasterProvider)
            .show(linkGone ? QStringLiteral("传输失败: 设备连接已断开")
                           : QStringLiteral("传输失败: ") + uploaded->error().message());
        co_return;
    }
    owner.read(toasterProvider).show(QStringLiteral("发送成功"));
    if (!co_await within(send, shared.disconnect()))
        co_return;
    // Sent: the page goes with nothing left to lose.
    end.finish();
    closeWhenOnTop();
}

QCoro::Task<Router::LeaveAnswer> DeviceSendPageState::askBeforeQuitting()
{
    QPointer<ProviderContainer> owner = container();
    const QPointer<DeviceConnection> devices = &owner->read(deviceConnectionProvider);
    const WorkScopePtr send = m_send;
    ConfirmDialogArgs args;
    args.content = QStringLiteral("数据正在传输中，退出将中断传输");
    args.confirmText = QStringLiteral("继续传输");
    args.secondaryText = QStringLiteral("直接退出");
    // The question is the navigation's, not the page's: a send that ends while it is open leaves
    // the answer to decide, whatever it is.
    const std::optional<bool> answer = co_await owner->read(dialogServiceProvider).showConfirm(args);
    if (!owner || answer != std::optional<bool>(false))
        co_return Router::LeaveAnswer{};
    // The loudspeaker learns that the file is not coming; a window's close waits for that.
    co_return Router::LeaveAnswer{true, [devices, send] { return letGoOfSend(devices, send); },
                                  QStringLiteral("正在中断传输…")};
}

QCoro::Task<> DeviceSendPageState::showStorageFullDialog()
{
    ConfirmDialogArgs args;
    args.content = QStringLiteral("U盘内存不足，请先删除旧文件");
    args.confirmText = QStringLiteral("去设备管理");
    const std::optional<std::optional<bool>> answer =
        co_await within(scope(), container()->read(dialogServiceProvider).showConfirm(args));
    if (!answer || !answer->value_or(false))
        co_return;
    DeviceConnection &devices = container()->read(deviceConnectionProvider);
    JieliRcspService &shared = devices.shared();
    // The line goes to the storage page (which takes it as it opens), not let go.
    devices.take(scope(), QStringLiteral("send: storage page"));
    const std::optional<BleDevice> linked = devices.linkedDevice();
    const std::optional<RcspDeviceInfo> info = shared.deviceInfo();
    QVariantMap extra{
        {QStringLiteral("rcspService"), QVariant::fromValue(static_cast<QObject *>(&shared))},
        {QStringLiteral("vid"), info ? info->vid : 0},
        {QStringLiteral("pid"), info ? info->pid : 0},
    };
    if (linked)
        extra.insert(QStringLiteral("deviceDisplayName"), linked->name);
    replaceWhenOnTop(QStringLiteral("deviceManage"), extra);
}
