/*
 * Backs a diagnostic page that scans for Bluetooth devices through a native service, connects to
 * one and exercises its storage: UUID, mode, capacity, file listing, sizes, upload, delete and
 * format. The service's events reach handleEvent, which updates two list models (devices and
 * files) and the device fields, and starts follow-up calls. User actions start coroutine tasks,
 * most of them through runDiagStep for their log lines. Work tied to a connection runs within
 * m_link, a child of the page's scope that beginLink ends and replaces on each connect and
 * disconnect. onAttached must run before any action; release does its work at most once.
 */
#include "features/diagnostics/pages/jieli_native_test_page_state.h"

#include "features/diagnostics/pages/diag_step.h"
#include "features/diagnostics/services/jieli_native_service.h"
#include "features/diagnostics/services/native_values.h"
#include "features/diagnostics/services/runtime_permissions.h"
#include "shared/core/provider_container.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clipboard.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/settings_launcher.h"
#include "utils/number_format.h"

#include <QFileInfo>

namespace {

// One row for the page's label and value tables; tone carries a colour name such as green or red
// and is empty by default.
QVariantMap nativePageRow(const QString &label, const QString &value, const QString &tone = {})
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}

// Text for an optional number in log lines: 42 gives "42", and an absent value gives the literal
// null.
QString nativePageOr(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// The text variant of the same rule: an absent value shows as null.
QString nativePageOr(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("null"));
}

} // namespace

// ---- models ----

QVariant NativeDeviceListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant rather than reading out of
    // range.
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const BluetoothDeviceInfo &d = m_devices.at(index.row());
    switch (role) {
    case IdRole: return d.id;
    // A device without a name gets a fixed placeholder title.
    case TitleRole: return d.name.value_or(QStringLiteral("未知设备"));
    case SubtitleRole:
        // The subtitle has two lines, the id and then the RSSI; an rssi of -60 gives "<id>\nRSSI:
        // -60 dBm", and a missing one shows N/A.
        return d.id + QStringLiteral("\nRSSI: ") + (d.rssi ? QString::number(*d.rssi) : QStringLiteral("N/A"))
               + QStringLiteral(" dBm");
    default: return {};
    }
}

QHash<int, QByteArray> NativeDeviceListModel::roleNames() const
{
    // The names a QML delegate uses to read each role.
    return {{IdRole, "deviceId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}

// Rows are keyed by id. A device seen again replaces its row and signals a change in place, so
// repeated discovery events never add duplicates. A new id is appended at the end.
void NativeDeviceListModel::upsert(const BluetoothDeviceInfo &device)
{
    for (int row = 0; row < m_devices.size(); ++row) {
        if (m_devices.at(row).id == device.id) {
            m_devices[row] = device;
            Q_EMIT dataChanged(index(row), index(row));
            return;
        }
    }
    const int row = int(m_devices.size());
    beginInsertRows({}, row, row);
    m_devices.append(device);
    endInsertRows();
}

void NativeDeviceListModel::clear()
{
    // Clearing a list that is already empty sends no reset.
    if (m_devices.isEmpty())
        return;
    beginResetModel();
    m_devices.clear();
    endResetModel();
}

QVariant NativeFileListModel::data(const QModelIndex &index, int role) const
{
    // Same bounds guard as the device model.
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    switch (role) {
    case NameRole: return m_files.at(index.row()).name;
    case IsFileRole: return m_files.at(index.row()).isFile;
    case SubtitleRole: return subtitle(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> NativeFileListModel::roleNames() const
{
    return {{NameRole, "name"}, {IsFileRole, "isFile"}, {SubtitleRole, "subtitle"}};
}

// Replacing the list is a full model reset; the sizes stay as they were until setSizes changes
// them.
void NativeFileListModel::setFiles(const QList<NativeFileInfo> &files)
{
    beginResetModel();
    m_files = files;
    endResetModel();
}

// Sizes are keyed by cluster, and only the subtitles depend on them, so refresh repaints just that
// role.
void NativeFileListModel::setSizes(const QMap<qint64, FileSizeInfo> &sizes)
{
    m_sizes = sizes;
    refresh();
}

void NativeFileListModel::setFetching(bool fetching)
{
    m_fetching = fetching;
    refresh();
}

void NativeFileListModel::refresh()
{
    // With no rows there is no range to report, so no signal is sent.
    if (!m_files.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_files.size()) - 1), {SubtitleRole});
}

// A folder shows a fixed label. A file shows its size and cluster once known, a fetching label
// while sizes are still coming, and otherwise only its cluster. For example, cluster 7 with no
// size and no fetch running gives "cluster: 7".
QString NativeFileListModel::subtitle(int row) const
{
    const NativeFileInfo &f = m_files.at(row);
    if (!f.isFile)
        return QStringLiteral("文件夹");
    const auto size = m_sizes.constFind(f.cluster);
    if (size != m_sizes.cend())
        return size->displayString() + QStringLiteral(" (cluster: ") + QString::number(f.cluster) + QLatin1Char(')');
    if (m_fetching)
        return QStringLiteral("获取中...");
    return QStringLiteral("cluster: ") + QString::number(f.cluster);
}

// ---- page ----

JieliNativeTestPageState::JieliNativeTestPageState(QObject *parent)
    : RoutedPageState(parent), m_logs(std::make_unique<DiagLogModel>(&DiagLogModel::nativeColor)), m_devices(this),
      m_files(this)
{
}

JieliNativeTestPageState::~JieliNativeTestPageState()
{
    // Leaving the page and destroying the state both release; the guard in release turns the
    // second call into a no-op.
    release();
}

void JieliNativeTestPageState::onLeft()
{
    release();
}

void JieliNativeTestPageState::release()
{
    // Once: the page leaves, then the state goes.
    if (!m_subscription)
        return;
    // Dropping the subscription first is what marks release as done for the guard above.
    m_subscription.reset();
    // Cuts every connection from the service to this state, so no event or stream error reaches it
    // after release.
    QObject::disconnect(m_service.get(), nullptr, this, nullptr);
    // A connected device is told to disconnect by a coroutine that holds its own copy of the
    // service pointer rather than this. Its answer is ignored.
    if (m_isConnected)
        [[maybe_unused]] auto leaving = [](std::shared_ptr<JieliNativeService> service) -> QCoro::Task<> {
            [[maybe_unused]] const auto answer = co_await service->disconnect();
        }(m_service);
}

Clock &JieliNativeTestPageState::clock() const
{
    // Read from the container on each call, so it needs the page attached.
    return container()->read(clockProvider);
}

void JieliNativeTestPageState::onAttached()
{
    // The log gets its clock before the first line is added, and beginLink below creates m_link
    // before any step that uses it.
    m_logs->setClock(&clock());
    m_service = container()->handle(jieliNativeServiceProvider);
    connect(m_service.get(), &JieliNativeService::eventReceived, this, &JieliNativeTestPageState::handleEvent);
    connect(m_service.get(), &JieliNativeService::streamError, this,
            [this](const QString &error) { addLog(QStringLiteral("事件流错误: ") + error); });
    // Kept until release; while it is held, release knows there is work to do.
    m_subscription = m_service->subscribe();
    beginLink();
    addLog(QStringLiteral("页面初始化完成"));
    changed();
}

void JieliNativeTestPageState::beginLink()
{
    // Ends the current link, if any, and opens a fresh child of the page's scope. Steps awaiting
    // within the old link get no result and stop without touching the state.
    if (m_link)
        m_link->end();
    m_link = scope()->child(QStringLiteral("link"));
    // What ran on the link before said nothing at its end: its busy flags go with it.
    m_isFetchingSizes = false;
    m_files.setFetching(false);
    m_isLoadingCapacity = false;
    // The pull-down text is reset only if a refresh was running, so a refresh that already
    // finished keeps its completion text.
    if (m_isRefreshing) {
        m_isRefreshing = false;
        m_refreshText = QStringLiteral("下拉刷新");
    }
}

void JieliNativeTestPageState::addLog(const QString &message)
{
    // Once alive() is false, late callbacks add no lines and signal no change.
    if (!alive())
        return;
    m_logs->add(message);
    changed();
}

bool JieliNativeTestPageState::pluginAvailable() const
{
    // With no service yet this reports true; only a fetched service can report the plugin missing.
    return !m_service || m_service->isPluginAvailable();
}

QVariantList JieliNativeTestPageState::detailRows() const
{
    // Empty until a device is selected. The connection row takes green or red from m_isConnected.
    if (!m_selectedDevice)
        return {};
    const BluetoothDeviceInfo &d = *m_selectedDevice;
    return {nativePageRow(QStringLiteral("设备名称"), d.name.value_or(QStringLiteral("未知"))),
            nativePageRow(QStringLiteral("MAC地址"), d.id),
            nativePageRow(QStringLiteral("信号强度"),
                          (d.rssi ? QString::number(*d.rssi) : QStringLiteral("N/A")) + QStringLiteral(" dBm")),
            nativePageRow(QStringLiteral("连接状态"), m_isConnected ? QStringLiteral("已连接") : QStringLiteral("未连接"),
                          m_isConnected ? QStringLiteral("green") : QStringLiteral("red"))};
}

QVariantList JieliNativeTestPageState::identityRows() const
{
    QVariantList rows;
    // Three rows in the order VID, PID, UID. Each has its hex text, with a placeholder when
    // unknown, and its decimal value, empty when unknown.
    const std::tuple<const char *, std::optional<QString>, std::optional<qint64>> ids[] = {
        {"VID (厂商ID)", m_vidHex, m_vid}, {"PID (产品ID)", m_pidHex, m_pid}, {"UID (设备ID)", m_uidHex, m_uid}};
    for (const auto &[label, hex, value] : ids)
        rows << QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)},
                            {QStringLiteral("hex"), hex.value_or(QStringLiteral("未知"))},
                            {QStringLiteral("decimal"), value ? QString::number(*value) : QString()}};
    return rows;
}

QVariantList JieliNativeTestPageState::infoRows() const
{
    QVariantList rows;
    // Rows appear only for known fields. A non-empty version name is shown together with its code;
    // otherwise a positive code is shown alone. For example, an empty name with code 5 gives the
    // number-only row, and code 0 gives no version row.
    if (m_sdkType)
        rows << nativePageRow(QStringLiteral("SDK类型"), QString::number(*m_sdkType));
    if (m_versionName && !m_versionName->isEmpty())
        rows << nativePageRow(QStringLiteral("固件版本"),
                              *m_versionName + QStringLiteral(" (") + nativePageOr(m_versionCode) + QLatin1Char(')'));
    else if (m_versionCode && *m_versionCode > 0)
        rows << nativePageRow(QStringLiteral("固件版本号"), QString::number(*m_versionCode));
    rows << nativePageRow(QStringLiteral("当前模式"), DeviceMode::getName(m_currentMode));
    const std::pair<const char *, std::optional<bool>> flags[] = {
        {"蓝牙功能", m_btEnabled}, {"音乐功能", m_musicEnabled}, {"FM功能", m_fmEnabled}};
    for (const auto &[label, flag] : flags) {
        // An unknown flag shows as off, the same as false.
        const bool on = flag.value_or(false);
        rows << nativePageRow(QString::fromUtf8(label), on ? QStringLiteral("✓") : QStringLiteral("✗"),
                              on ? QStringLiteral("green") : QStringLiteral("red"));
    }
    // This row is fixed and always ticked, whatever the device reports.
    rows << nativePageRow(QStringLiteral("支持USB"), QStringLiteral("✓"), QStringLiteral("green"));
    return rows;
}

QString JieliNativeTestPageState::usedLine() const
{
    // Empty unless both the total and the free space are known.
    if (!m_totalSpaceKB || !m_freeSpaceKB)
        return {};
    // Used space is total minus free, in KB. For example, 2048 total and 1024 free give 1024 used,
    // shown as 1 MB and 50 percent.
    const qint64 used = *m_totalSpaceKB - *m_freeSpaceKB;
    // A total of zero shows a dash instead of dividing by zero.
    const QString share =
        *m_totalSpaceKB == 0 ? QStringLiteral("-") : NumberFormat::oneDecimal(double(used) * 100 / double(*m_totalSpaceKB));
    return QStringLiteral("已用: ") + NumberFormat::twoDecimals(double(used) / 1024) + QStringLiteral(" MB (") + share
           + QStringLiteral("%)");
}

// ---- view actions ----

void JieliNativeTestPageState::scanPressed()
{
    // One button both starts and stops a scan, chosen by the current flag; the task is not awaited
    // here.
    if (m_isScanning)
        [[maybe_unused]] auto task = stopScan();
    else
        [[maybe_unused]] auto task = startScan();
}

void JieliNativeTestPageState::connectRow(int row)
{
    // Rows out of range are ignored. The device is copied into the task, so later list changes do
    // not affect it.
    if (row >= 0 && row < m_devices.devices().size())
        [[maybe_unused]] auto task = connectDevice(m_devices.devices().at(row));
}

void JieliNativeTestPageState::disconnectPressed() { [[maybe_unused]] auto task = disconnectDevice(); }
void JieliNativeTestPageState::quickTestPressed() { [[maybe_unused]] auto task = runQuickTest(); }
void JieliNativeTestPageState::uuidPressed()
{
    // Once a UUID is known, pressing copies it and shows a one-second toast; otherwise pressing
    // reads it from the device.
    if (m_deviceUuid) {
        if (!container())
            return;
        container()->read(clipboardProvider).setText(*m_deviceUuid);
        toastFor(QStringLiteral("UUID 已复制"), std::chrono::milliseconds(1000));
        return;
    }
    [[maybe_unused]] auto task = getDeviceUUID();
}
void JieliNativeTestPageState::capacityPressed() { [[maybe_unused]] auto task = getStorageCapacity(); }
void JieliNativeTestPageState::uploadPressed() { [[maybe_unused]] auto task = uploadFile(); }
void JieliNativeTestPageState::formatPressed() { [[maybe_unused]] auto task = formatStorage(); }
void JieliNativeTestPageState::refreshPressed() { [[maybe_unused]] auto task = listFiles(true); }
void JieliNativeTestPageState::pullDown() { [[maybe_unused]] auto task = listFilesWithRefresh(); }

void JieliNativeTestPageState::loadMoreFiles()
{
    // The plugin delivers a whole folder at once: there is never a next page.
    m_footerText = QStringLiteral("没有更多文件了");
    changed();
}

void JieliNativeTestPageState::openRow(int row)
{
    // Only folders react, and only with a log line; the list itself does not change.
    if (row >= 0 && row < m_files.files().size() && !m_files.files().at(row).isFile)
        addLog(QStringLiteral("进入文件夹: ") + m_files.files().at(row).name);
}

void JieliNativeTestPageState::deleteRow(int row)
{
    // The row's entry is copied into the delete task before the list can change.
    if (row >= 0 && row < m_files.files().size())
        [[maybe_unused]] auto task = deleteFile(m_files.files().at(row));
}

// ---- events ----

void JieliNativeTestPageState::handleEvent(const JieliNativeEvent &event)
{
    // An event arriving after the page stopped being alive is ignored entirely.
    if (!alive())
        return;
    // Every event is logged by its type first, even one whose payload is rejected below.
    addLog(QStringLiteral("事件: ") + event.type);
    const QString &type = event.type;
    if (event.isDeviceFound()) {
        const auto device = event.deviceInfo();
        // A found-device event without readable info is dropped; the early return skips the
        // closing changed(), though the log line above already signalled one.
        if (!device)
            return;
        m_devices.upsert(*device);
        addLog(QStringLiteral("发现设备: ") + device->name.value_or(QStringLiteral("未知")) + QStringLiteral(" (") + device->id
               + QStringLiteral(") RSSI: ") + nativePageOr(device->rssi));
    } else if (event.isScanComplete()) {
        // The scan flag is cleared here, by stopScan, or by a failed scan start.
        m_isScanning = false;
        addLog(QStringLiteral("扫描完成，共发现 ") + QString::number(m_devices.rowCount()) + QStringLiteral(" 个设备"));
    } else if (event.isConnected()) {
        // A new link for each connection: work from the earlier link is ended and its busy flags
        // cleared before the payload is read.
        beginLink();
        m_isConnected = true;
        addLog(QStringLiteral("✅ 设备连接成功"));
        // Checked before the payload is read; a mode carried in the event means no separate mode
        // query is needed.
        const bool hasMode = event.data && !nativeIsNull(event.data->value(QStringLiteral("currentMode")));
        // A value of the wrong type ends this event's handling where it stands.
        if (event.data && !readConnectedData(*event.data)) {
            changed();
            return;
        }
        addLog(QStringLiteral("等待存储设备就绪..."));
        // The mode is queried only when the event did not carry one; the UUID is queried on every
        // connection.
        if (!hasMode)
            [[maybe_unused]] auto mode = getCurrentMode();
        [[maybe_unused]] auto uuid = getDeviceUUID();
    } else if (event.isDisconnected()) {
        // A disconnect ends the link and wipes everything learned from the device, so the next
        // connection starts from unknown. The device list stays.
        beginLink();
        m_isConnected = false;
        m_selectedDevice.reset();
        m_files.setFiles({});
        m_deviceUuid.reset();
        m_vid.reset();
        m_vidHex.reset();
        m_pid.reset();
        m_pidHex.reset();
        m_uid.reset();
        m_uidHex.reset();
        m_versionName.reset();
        m_versionCode.reset();
        m_sdkType.reset();
        m_btEnabled.reset();
        m_musicEnabled.reset();
        m_fmEnabled.reset();
        m_totalSpaceText.reset();
        m_totalSpaceKB.reset();
        m_freeSpaceText.reset();
        m_freeSpaceKB.reset();
        addLog(QStringLiteral("设备已断开"));
    } else if (event.isConnectionFailed()) {
        addLog(QStringLiteral("连接失败"));
    } else if (event.isProgress()) {
        const auto progress = event.progressInfo();
        if (!progress)
            return;
        // The shown progress follows each event, whether or not it reports completion.
        m_uploadProgress = progress->progress;
        const QString message = progress->message.value_or(QString());
        addLog(QStringLiteral("进度: ") + QString::number(progress->progress) + QStringLiteral("% ") + message);
        // Completion is recognised either by 100 percent or by the message text; each matching
        // event schedules its own refresh.
        if (progress->progress == 100 || message.contains(QStringLiteral("发送完成"))) {
            addLog(QStringLiteral("✅ 上传完成，刷新文件列表..."));
            // After refreshAfterUpload, bound to the current link, the refresh does a forced
            // listing and re-reads the free space.
            clock().later(m_link, refreshAfterUpload, this, [this] {
                [[maybe_unused]] auto list = listFiles(true);
                [[maybe_unused]] auto free = getFreeSpace();
            });
        }
    } else if (type == QLatin1String("onFileListUpdated")) {
        if (!event.data)
            return;
        const QVariant list = event.data->value(QStringLiteral("files"));
        // A missing, null or non-list payload leaves the current list untouched.
        if (nativeIsNull(list) || !nativeIsList(list))
            return;
        QList<NativeFileInfo> files;
        for (const QVariant &item : list.toList()) {
            // Each entry must be a map that NativeFileInfo::read accepts. One bad entry discards
            // the whole update, so a partial list is never shown.
            const auto file = nativeIsMap(item) ? NativeFileInfo::read(item.toMap()) : std::nullopt;
            if (!file)
                return; // a malformed entry ends this event's handling
            files << *file;
        }
        m_files.setFiles(files);
        // New files make the old sizes stale, because sizes are keyed by cluster.
        m_files.setSizes({});
        addLog(QStringLiteral("✅ 文件列表已更新: ") + QString::number(files.size()) + QStringLiteral(" 个文件"));
        if (!files.isEmpty())
            [[maybe_unused]] auto sizes = fetchFileSizes();
    } else if (type == QLatin1String("onStorageReady")) {
        if (!event.data)
            return;
        const QVariant name = event.data->value(QStringLiteral("name"));
        addLog(QStringLiteral("✅ 存储设备就绪: ") + (nativeIsNull(name) ? QStringLiteral("未知") : nativeValueText(name)));
        // Ready storage gets an ordinary listing, not a forced one.
        [[maybe_unused]] auto list = listFiles();
    } else if (type == QLatin1String("onFileDeleted")) {
        addLog(QStringLiteral("✅ 文件已删除"));
        // A deletion is confirmed by this event, not by the delete call, so the list and free
        // space are refreshed here.
        [[maybe_unused]] auto list = listFiles();
        [[maybe_unused]] auto free = getFreeSpace();
    } else if (event.isFormatProgress()) {
        const auto format = event.formatProgressInfo();
        if (!format)
            return;
        m_formatProgress = format->progress;
        addLog(QStringLiteral("📊 ") + nativePageOr(format->message));
        // 100 means done and schedules a forced listing after refreshAfterFormat. -1 means failed,
        // and only the cannotFormat code opens the dialog. Any other value only updates the
        // progress.
        if (format->progress == 100) {
            addLog(QStringLiteral("✅ 格式化完成！结果码: ") + nativePageOr(format->resultCode));
            clock().later(m_link, refreshAfterFormat, this, [this] { [[maybe_unused]] auto list = listFiles(true); });
        } else if (format->progress == -1) {
            addLog(QStringLiteral("❌ 格式化失败: ") + nativePageOr(format->message));
            if (format->errorCode == FormatProgressInfo::cannotFormat)
                showFormatErrorDialog();
        }
    } else if (event.isModeChanged()) {
        const auto mode = event.modeChangeInfo();
        if (!mode)
            return;
        // The mode here comes from the event, not from a query.
        m_currentMode = mode->mode;
        addLog(QStringLiteral("🔄 模式已切换: ") + nativePageOr(mode->modeName));
    }
    // One change notification covers every branch that got this far.
    changed();
}

bool JieliNativeTestPageState::readConnectedData(const QVariantMap &data)
{
    // Each step needs its keys with their types; a wrong type ends the reading there.
    const auto present = [&data](const char *key) { return !nativeIsNull(data.value(QString::fromLatin1(key))); };
    const auto value = [&data](const char *key) { return data.value(QString::fromLatin1(key)); };
    // An absent or null text key clears its field and counts as success; a present key must hold a
    // string.
    const auto optText = [&](const char *key, std::optional<QString> *out) {
        if (!present(key)) {
            out->reset();
            return true;
        }
        if (!nativeIsString(value(key)))
            return false;
        *out = value(key).toString();
        return true;
    };
    // Read in the order uid, pid, vid. A missing number skips its pair and keeps the old values,
    // so only a wrong type fails.
    const std::tuple<const char *, const char *, const char *, std::optional<qint64> *, std::optional<QString> *> ids[] = {
        {"uid", "uidHex", "📱 UID: ", &m_uid, &m_uidHex},
        {"pid", "pidHex", "🏷️ PID: ", &m_pid, &m_pidHex},
        {"vid", "vidHex", "🏭 VID: ", &m_vid, &m_vidHex}};
    for (const auto &[key, hexKey, label, number, hex] : ids) {
        if (!present(key))
            continue;
        if (!nativeIsInt(value(key)))
            return false;
        *number = value(key).toLongLong();
        if (!optText(hexKey, hex))
            return false;
        // For example, uid 12 without a uidHex logs "12 (null)".
        addLog(QString::fromUtf8(label) + QString::number(**number) + QStringLiteral(" (") + nativePageOr(*hex) + QLatin1Char(')'));
    }
    // A version code is read only together with a version name; without a name, both fields keep
    // their old values.
    if (present("versionName")) {
        if (!nativeIsString(value("versionName")))
            return false;
        m_versionName = value("versionName").toString();
        if (present("versionCode")) {
            if (!nativeIsInt(value("versionCode")))
                return false;
            m_versionCode = value("versionCode").toLongLong();
        } else {
            m_versionCode.reset();
        }
        addLog(QStringLiteral("💾 固件: ") + *m_versionName + QStringLiteral(" (") + nativePageOr(m_versionCode) + QLatin1Char(')'));
    }
    if (present("sdkType")) {
        if (!nativeIsInt(value("sdkType")))
            return false;
        m_sdkType = value("sdkType").toLongLong();
        addLog(QStringLiteral("📦 SDK类型: ") + QString::number(*m_sdkType));
    }
    const std::pair<const char *, std::optional<bool> *> flags[] = {
        {"btEnabled", &m_btEnabled}, {"musicEnabled", &m_musicEnabled}, {"fmEnabled", &m_fmEnabled}};
    for (const auto &[key, flag] : flags) {
        // Unlike the ids, a missing flag is cleared, so infoRows shows it as off.
        if (!present(key)) {
            flag->reset();
            continue;
        }
        if (!nativeIsBool(value(key)))
            return false;
        *flag = value(key).toBool();
    }
    // The mode is stored only when a mode name is present; a name without a mode sets mode 0.
    if (present("currentModeName")) {
        if (present("currentMode")) {
            if (!nativeIsInt(value("currentMode")))
                return false;
            m_currentMode = value("currentMode").toLongLong();
        } else {
            m_currentMode = 0;
        }
        addLog(QStringLiteral("📊 当前模式: ") + nativeValueText(value("currentModeName")));
    }
    return true;
}

QCoro::Task<> JieliNativeTestPageState::getDeviceUUID()
{
    // The call lambda captures this copy of the service pointer, not this.
    const std::shared_ptr<JieliNativeService> service = m_service;
    // Needs a connection and runs within m_link, so an answer that arrives after the link ended is
    // dropped.
    auto step = runDiagStep(this, m_link, m_isConnected,
                            {QStringLiteral("❌ 设备未连接"), QStringLiteral("📡 正在获取设备UUID..."),
                             QStringLiteral("❌ 获取UUID失败: ")},
                            [service] { return service->getDeviceUUID(); });
    const auto result = co_await step;
    // Both a dropped answer and a failure stop here; the failure line has already been logged by
    // runDiagStep.
    if (!result || !result->isOk())
        co_return;
    // Kept so that the next press copies the UUID instead of asking the device again.
    m_deviceUuid = result->value().uuid;
    addLog(QStringLiteral("✅ 设备UUID: ") + result->value().uuid);
    addLog(QStringLiteral("   原始字节: ") + QString::number(result->value().uuidBytes.size()) + QStringLiteral(" bytes"));
}

QCoro::Task<> JieliNativeTestPageState::getCurrentMode()
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    // With no not-ready line, a call made while disconnected ends silently.
    auto step = runDiagStep(this, m_link, m_isConnected,
                            {{}, QStringLiteral("📡 正在获取当前设备模式..."), QStringLiteral("⚠️ 获取当前模式失败: ")},
                            [service] { return service->getCurrentMode(); });
    const auto result = co_await step;
    if (!result || !result->isOk())
        co_return;
    const QVariant mode = result->value().value(QStringLiteral("mode"));
    const QVariant name = result->value().value(QStringLiteral("modeName"));
    // Both fields must have the right types; otherwise the raw answer is logged and the mode is
    // kept.
    if (!nativeIsInt(mode) || !nativeIsString(name)) {
        addLog(QStringLiteral("⚠️ 获取当前模式失败: 应答字段类型错误: ") + nativeValueText(result->value()));
        co_return;
    }
    m_currentMode = mode.toLongLong();
    addLog(QStringLiteral("✅ 当前模式: ") + name.toString() + QStringLiteral(" (mode=") + QString::number(m_currentMode) + QLatin1Char(')'));
}

QCoro::Task<> JieliNativeTestPageState::runQuickTest()
{
    // The page's own: it scans, connects and lists, and ends only with the page.
    const WorkScopePtr page = scope();
    addLog(QStringLiteral("========== 开始快速测试 =========="));
    QCoro::Task<> step = startScan();
    // A task that gives no value means the page scope ended, so the test stops without a closing
    // line.
    if (!co_await within(page, std::move(step)))
        co_return;
    // Scans for quickTestScan before stopping; a pause that reports false ends the test.
    if (!co_await clock().pause(scope(), quickTestScan))
        co_return;
    step = stopScan();
    if (!co_await within(page, std::move(step)))
        co_return;
    // Only the first device found is tried.
    if (m_devices.rowCount() == 0) {
        addLog(QStringLiteral("未发现设备，测试终止"));
    } else {
        step = connectDevice(m_devices.devices().first());
        if (!co_await within(page, std::move(step)))
            co_return;
        // Waits quickTestSettle after the connect call before listing files.
        if (!co_await clock().pause(scope(), quickTestSettle))
            co_return;
        step = listFiles();
        if (!co_await within(page, std::move(step)))
            co_return;
    }
    addLog(QStringLiteral("========== 快速测试完成 =========="));
}

// ---- scan and connection ----

QCoro::Task<bool> JieliNativeTestPageState::checkAndRequestPermissions()
{
    addLog(QStringLiteral("检查蓝牙权限..."));
    QCoro::Task<QList<PermissionStatus>> asking = container()->read(runtimePermissionsProvider).requestBluetooth();
    // If the page scope ended, this gives false, the same as a refusal, but without a refusal
    // line.
    const std::optional<QList<PermissionStatus>> answer = co_await within(scope(), std::move(asking));
    if (!answer)
        co_return false;
    const QList<PermissionStatus> &statuses = *answer;
    // An empty status list counts as refused; every status must be granted.
    const bool granted = !statuses.isEmpty()
                         && std::all_of(statuses.cbegin(), statuses.cend(),
                                        [](PermissionStatus s) { return s == PermissionStatus::granted; });
    if (granted) {
        addLog(QStringLiteral("✅ 蓝牙权限已授予"));
        co_return true;
    }
    addLog(QStringLiteral("❌ 蓝牙权限被拒绝"));
    showPermissionDialog();
    co_return false;
}

void JieliNativeTestPageState::showPermissionDialog()
{
    if (!alive() || !container())
        return;
    // The coroutine gets the container and the page scope, not this, and awaits the dialog within
    // the page scope.
    [[maybe_unused]] auto shown = [](ProviderContainer &owner, WorkScopePtr page) -> QCoro::Task<> {
        ConfirmDialogArgs args;
        args.title = QStringLiteral("需要蓝牙权限");
        args.content = QStringLiteral("此功能需要蓝牙扫描和连接权限才能正常工作。\n\n请在设置中授予权限。");
        args.confirmText = QStringLiteral("去设置");
        args.secondaryText = QStringLiteral("取消");
        QCoro::Task<std::optional<bool>> asking = owner.read(dialogServiceProvider).showConfirm(args);
        const std::optional<std::optional<bool>> answer = co_await within(page, std::move(asking));
        // Only an explicit true opens the Bluetooth settings; false or a dismissed dialog does
        // nothing.
        if (answer && *answer == true)
            owner.read(settingsLauncherProvider).openBluetoothSettings();
    }(*container(), scope());
}

void JieliNativeTestPageState::showBluetoothDialog()
{
    if (!alive() || !container())
        return;
    ConfirmDialogArgs args;
    args.title = QStringLiteral("蓝牙未开启");
    args.content = QStringLiteral("请在系统设置中开启蓝牙后重试。");
    args.confirmText = QStringLiteral("确定");
    // The dialog's answer is not awaited; it only informs.
    [[maybe_unused]] auto shown = container()->read(dialogServiceProvider).showConfirm(args);
}

void JieliNativeTestPageState::showFormatErrorDialog()
{
    if (!alive() || !container())
        return;
    ConfirmDialogArgs args;
    args.title = QStringLiteral("格式化不可用");
    args.content = QStringLiteral("设备不支持蓝牙格式化功能或当前状态不允许格式化。\n\n可能的原因：\n• 设备正在播放音乐\n"
                                  "• U盘被写保护\n• 设备固件不支持此功能\n\n建议的解决方法：\n1. 将U盘从设备中取出\n"
                                  "2. 插入电脑\n3. 使用电脑格式化为 FAT32 格式\n4. 重新插入设备\n\n"
                                  "请使用电脑自带的磁盘工具将U盘格式化为 FAT32，操作前请确认选中的是这个U盘");
    args.confirmText = QStringLiteral("知道了");
    // As with the Bluetooth dialog, the answer is not awaited.
    [[maybe_unused]] auto shown = container()->read(dialogServiceProvider).showConfirm(args);
}

// Runs in order: permissions, adapter state, an enable request followed by a pause of
// adapterSettle and a recheck, then the scan. Every await runs within the page scope; an empty
// answer means the page went, and the task returns silently.
QCoro::Task<> JieliNativeTestPageState::startScan()
{
    if (!m_service)
        co_return;
    const WorkScopePtr page = scope();
    const std::shared_ptr<JieliNativeService> service = m_service;
    QCoro::Task<bool> checking = checkAndRequestPermissions();
    const std::optional<bool> permitted = co_await within(page, std::move(checking));
    if (!permitted)
        co_return;
    if (!*permitted) {
        addLog(QStringLiteral("未获得权限，无法扫描"));
        co_return;
    }
    QCoro::Task<bool> asking = service->isBluetoothEnabled();
    const std::optional<bool> enabled = co_await within(page, std::move(asking));
    if (!enabled)
        co_return;
    if (*enabled) {
        addLog(QStringLiteral("✅ 蓝牙已开启"));
    } else {
        addLog(QStringLiteral("⚠️ 蓝牙未开启，正在尝试开启..."));
        QCoro::Task<NativeResult<bool>> switching = service->enableBluetooth();
        const std::optional<NativeResult<bool>> switched = co_await within(page, std::move(switching));
        if (!switched)
            co_return;
        // A failed enable call and a refused one each log their own line, and both open the
        // Bluetooth dialog.
        if (!switched->isOk()) {
            addLog(QStringLiteral("❌ 开启蓝牙失败: ") + switched->error().toString());
            showBluetoothDialog();
            co_return;
        }
        if (!switched->value()) {
            addLog(QStringLiteral("❌ 无法开启蓝牙，请手动开启"));
            showBluetoothDialog();
            co_return;
        }
        addLog(QStringLiteral("📶 蓝牙开启请求已发送，等待2秒..."));
        if (!co_await clock().pause(scope(), adapterSettle))
            co_return;
        asking = service->isBluetoothEnabled();
        const std::optional<bool> nowOn = co_await within(page, std::move(asking));
        if (!nowOn)
            co_return;
        if (!*nowOn) {
            addLog(QStringLiteral("❌ 蓝牙仍未开启，请手动开启蓝牙"));
            showBluetoothDialog();
            co_return;
        }
        addLog(QStringLiteral("✅ 蓝牙已开启"));
    }
    // The device list is cleared only once the adapter is confirmed on, so a failed check keeps
    // the previous results.
    m_isScanning = true;
    m_devices.clear();
    changed();
    addLog(QStringLiteral("开始扫描蓝牙设备..."));
    QCoro::Task<NativeResult<Unit>> starting = service->scan();
    const std::optional<NativeResult<Unit>> scanning = co_await within(page, std::move(starting));
    if (!scanning)
        co_return;
    // The scan call only starts scanning; results come as found-device events, and success leaves
    // the flag set.
    if (!scanning->isOk()) {
        addLog(QStringLiteral("扫描失败: ") + scanning->error().toString());
        m_isScanning = false;
        changed();
    }
}

QCoro::Task<> JieliNativeTestPageState::stopScan()
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    // No line is logged before the call. Only a successful stop clears m_isScanning.
    auto step = runDiagStep(this, scope(), service != nullptr, {{}, {}, QStringLiteral("停止扫描失败: ")},
                            [service] { return service->stopScan(); });
    const auto result = co_await step;
    if (!result || !result->isOk())
        co_return;
    m_isScanning = false;
    addLog(QStringLiteral("已停止扫描"));
}

QCoro::Task<> JieliNativeTestPageState::connectDevice(BluetoothDeviceInfo device)
{
    if (!m_service)
        co_return;
    const std::shared_ptr<JieliNativeService> service = m_service;
    // The selection is recorded before the call; the connected flag itself is set only by the
    // connected event.
    m_selectedDevice = device;
    changed();
    // Runs within the page scope rather than the link, because the connected event replaces the
    // link.
    auto step = runDiagStep(this, scope(), true,
                            {{}, QStringLiteral("正在连接设备: ") + device.id, QStringLiteral("连接失败: ")},
                            [service, id = device.id] { return service->connect(id); });
    co_await step;
}

QCoro::Task<> JieliNativeTestPageState::disconnectDevice()
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    // Needs only a service; the disconnected event then clears the device fields.
    auto step = runDiagStep(this, scope(), service != nullptr,
                            {{}, QStringLiteral("正在断开设备..."), QStringLiteral("断开失败: ")},
                            [service] { return service->disconnect(); });
    co_await step;
}

// ---- storage ----

QCoro::Task<> JieliNativeTestPageState::getStorageCapacity()
{
    if (!m_isConnected) {
        addLog(QStringLiteral("❌ 设备未连接"));
        co_return;
    }
    // Captured so that both reads and the busy flag belong to this link. If the link ends midway,
    // the flag stays set here and beginLink clears it.
    const WorkScopePtr link = m_link;
    m_isLoadingCapacity = true;
    changed();
    // Total first, then free. Each sub-step checks the connection again and logs its own failure,
    // and a failed sub-step does not stop the next one.
    QCoro::Task<> reading = getTotalSpace();
    if (!co_await within(link, std::move(reading)))
        co_return;
    reading = getFreeSpace();
    if (!co_await within(link, std::move(reading)))
        co_return;
    m_isLoadingCapacity = false;
    changed();
}

QCoro::Task<> JieliNativeTestPageState::getTotalSpace()
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    auto step = runDiagStep(this, m_link, m_isConnected,
                            {QStringLiteral("❌ 设备未连接"), QStringLiteral("📡 正在获取总存储容量..."),
                             QStringLiteral("❌ 获取总容量失败: ")},
                            [service] { return service->getTotalSpace(); });
    const auto result = co_await step;
    if (!result || !result->isOk())
        co_return;
    m_totalSpaceText = result->value().displayString();
    // The KB value feeds usedLine alongside the display text.
    m_totalSpaceKB = result->value().kb;
    addLog(QStringLiteral("✅ 总容量: ") + *m_totalSpaceText);
    addLog(QStringLiteral("   原始值: ") + QString::number(result->value().kb) + QStringLiteral(" KB"));
}

QCoro::Task<> JieliNativeTestPageState::getFreeSpace()
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    auto step = runDiagStep(this, m_link, m_isConnected,
                            {QStringLiteral("❌ 设备未连接"), QStringLiteral("📡 正在获取剩余存储空间..."),
                             QStringLiteral("❌ 获取剩余空间失败: ")},
                            [service] { return service->getFreeSpace(); });
    const auto result = co_await step;
    if (!result || !result->isOk())
        co_return;
    m_freeSpaceText = result->value().displayString();
    // Same as the total: the KB value feeds usedLine.
    m_freeSpaceKB = result->value().kb;
    addLog(QStringLiteral("✅ 剩余空间: ") + *m_freeSpaceText);
    addLog(QStringLiteral("   原始值: ") + QString::number(result->value().kb) + QStringLiteral(" KB"));
}

QCoro::Task<> JieliNativeTestPageState::listFiles(bool forceRefresh)
{
    // Needs a service but not a connection; the call runs within m_link.
    if (!m_service)
        co_return;
    const std::shared_ptr<JieliNativeService> service = m_service;
    const QString started =
        QStringLiteral("列举文件") + (forceRefresh ? QStringLiteral("（强制刷新）") : QString()) + QStringLiteral("...");
    // A forced listing drops the known sizes up front.
    if (forceRefresh)
        m_files.setSizes({});
    auto step = runDiagStep(this, m_link, true, {{}, started, QStringLiteral("列举文件失败: ")},
                            [service, forceRefresh] { return service->listFiles(forceRefresh); });
    const auto result = co_await step;
    if (!result || !result->isOk())
        co_return;
    const QList<NativeFileInfo> &files = result->value();
    // A forced listing that comes back empty is treated as still loading: the current list is
    // kept, and the contents are left to a file-list event.
    if (forceRefresh && files.isEmpty()) {
        addLog(QStringLiteral("正在从设备加载文件..."));
        co_return;
    }
    m_files.setFiles(files);
    addLog(QStringLiteral("找到 ") + QString::number(files.size()) + QStringLiteral(" 个文件"));
    // Sizes are fetched after every non-empty listing; fetchFileSizes itself returns early if a
    // fetch is already running.
    if (!files.isEmpty())
        [[maybe_unused]] auto sizes = fetchFileSizes();
}

QCoro::Task<> JieliNativeTestPageState::listFilesWithRefresh()
{
    // A second pull while one is running only changes the text; it does not start another listing.
    if (m_isRefreshing) {
        m_refreshText = QStringLiteral("刷新完成");
        changed();
        co_return;
    }
    const WorkScopePtr link = m_link;
    m_isRefreshing = true;
    m_refreshText = QStringLiteral("刷新中...");
    changed();
    QCoro::Task<> listing = listFiles(true);
    // If the link ends midway, beginLink resets the refreshing flag and its text.
    if (!co_await within(link, std::move(listing)))
        co_return;
    m_refreshText = QStringLiteral("刷新完成");
    m_isRefreshing = false;
    changed();
}

QCoro::Task<> JieliNativeTestPageState::fetchFileSizes()
{
    // At most one fetch runs at a time, guarded by m_isFetchingSizes.
    if (m_files.files().isEmpty() || m_isFetchingSizes || !m_service)
        co_return;
    // Folders are not counted. For example, 3 files and 2 folders give a count of 3, and the
    // closing line reports sizes found over that count, such as 2/3.
    const int count = int(std::count_if(m_files.files().cbegin(), m_files.files().cend(),
                                        [](const NativeFileInfo &f) { return f.isFile; }));
    if (count == 0)
        co_return;
    const WorkScopePtr link = m_link;
    const std::shared_ptr<JieliNativeService> service = m_service;
    m_isFetchingSizes = true;
    m_files.setFetching(true);
    addLog(QStringLiteral("开始获取文件大小: ") + QString::number(count) + QStringLiteral(" 个文件"));
    // The link is checked before logging, so progress reported after the link ended adds no line.
    const std::function<void(int, int)> onProgress = [this, link](int i, int n) {
        if (!link->isEnded())
            addLog(QStringLiteral("获取文件大小: ") + QString::number(i) + QLatin1Char('/') + QString::number(n));
    };
    // The whole list, folders included, goes to the service, together with the progress callback.
    QCoro::Task<QMap<qint64, FileSizeInfo>> asking = service->getFileSizes(m_files.files(), onProgress);
    const std::optional<QMap<qint64, FileSizeInfo>> answer = co_await within(link, std::move(asking));
    // An ended link leaves both fetching flags set here; beginLink clears them.
    if (!answer)
        co_return;
    const QMap<qint64, FileSizeInfo> &sizes = *answer;
    m_files.setSizes(sizes);
    m_isFetchingSizes = false;
    m_files.setFetching(false);
    addLog(QStringLiteral("✅ 文件大小获取完成: ") + QString::number(sizes.size()) + QLatin1Char('/') + QString::number(count));
}

QCoro::Task<> JieliNativeTestPageState::deleteFile(NativeFileInfo file)
{
    const std::shared_ptr<JieliNativeService> service = m_service;
    // Needs only a service. Success only means the request was sent; the list is refreshed when
    // the deleted event arrives.
    auto step = runDiagStep(this, m_link, service != nullptr,
                            {{}, QStringLiteral("正在删除: ") + file.name, QStringLiteral("❌ 删除失败: ")},
                            [service, file] { return service->deleteFile(file.cluster, file.devIndex); });
    const auto result = co_await step;
    if (result && result->isOk())
        addLog(QStringLiteral("删除请求已发送"));
}

QCoro::Task<> JieliNativeTestPageState::formatStorage()
{
    if (!m_isConnected) {
        addLog(QStringLiteral("❌ 设备未连接，无法格式化"));
        co_return;
    }
    // This link's storage: a confirmation given after it ended erases nothing.
    const WorkScopePtr link = m_link;
    const std::shared_ptr<JieliNativeService> service = m_service;
    ConfirmDialogArgs args;
    args.title = QStringLiteral("警告");
    args.content = QStringLiteral("格式化将删除U盘中的所有数据，且无法恢复！\n\n确定要继续吗？");
    args.confirmText = QStringLiteral("确定格式化");
    args.secondaryText = QStringLiteral("取消");
    QCoro::Task<std::optional<bool>> asking = container()->read(dialogServiceProvider).showConfirm(args);
    const std::optional<std::optional<bool>> answer = co_await within(link, std::move(asking));
    if (!answer)
        co_return;
    // Anything other than an explicit confirmation, a dismissed dialog included, cancels.
    if (*answer != true) {
        addLog(QStringLiteral("取消格式化"));
        co_return;
    }
    // Progress resets before the request; later values come from format progress events.
    m_formatProgress = 0;
    changed();
    // Runs in the link captured before the dialog, not in whatever link is current now.
    auto step = runDiagStep(this, link, true,
                            {{}, QStringLiteral("⚠️ 开始格式化，请勿断开连接..."), QStringLiteral("❌ 格式化失败: ")},
                            [service] { return service->formatStorage(); });
    const auto result = co_await step;
    if (result && result->isOk())
        addLog(QStringLiteral("✅ 格式化请求已发送，等待完成..."));
}

QCoro::Task<> JieliNativeTestPageState::uploadFile()
{
    if (!m_isConnected) {
        addLog(QStringLiteral("❌ 设备未连接，无法上传"));
        co_return;
    }
    // This link's storage: a file picked after it ended goes nowhere.
    const WorkScopePtr link = m_link;
    const std::shared_ptr<JieliNativeService> service = m_service;
    addLog(QStringLiteral("选择文件..."));
    QCoro::Task<PickedFile> picking = container()->read(fileDialogsProvider).openFile(OpenFilesOptions{});
    const std::optional<PickedFile> answer = co_await within(link, std::move(picking));
    if (!answer)
        co_return;
    const PickedFile &picked = *answer;
    // A picker error and a cancelled pick are told apart: an error result against an empty path.
    if (picked.isErr()) {
        addLog(QStringLiteral("❌ 选择文件失败：") + picked.error());
        co_return;
    }
    const std::optional<QString> path = picked.value();
    if (!path) {
        addLog(QStringLiteral("取消选择"));
        co_return;
    }
    const QFileInfo file(*path);
    // The path must name an existing regular file.
    if (!file.isFile()) {
        addLog(QStringLiteral("❌ 文件不存在"));
        co_return;
    }
    // The size is shown in KB with one decimal; for example, 2048 bytes give 2.0 KB.
    addLog(QStringLiteral("✅ 已选择文件: ") + file.fileName() + QStringLiteral(" (")
           + NumberFormat::oneDecimal(double(file.size()) / 1024) + QStringLiteral(" KB)"));
    // Progress resets before the request; completion is detected later from progress events.
    m_uploadProgress = 0;
    changed();
    // The absolute path and the bare file name go to the service, inside the link captured before
    // the picker opened.
    auto step = runDiagStep(this, link, true, {{}, QStringLiteral("📤 开始上传..."), QStringLiteral("❌ 上传失败: ")},
                            [service, path = file.absoluteFilePath(), name = file.fileName()] {
                                return service->uploadFile(path, name);
                            });
    const auto result = co_await step;
    if (result && result->isOk())
        addLog(QStringLiteral("✅ 上传请求已发送，等待完成..."));
}
