/*
 * Runs the RCSP test page. On attach it creates a JieliRcspService from the device connection
 * provider and forwards the service's log and connection-state signals into the page's log; on
 * leave or destruction it stops the scan and disposes the service without waiting. Most view
 * actions start a coroutine and do not await it, and those coroutines await service calls through
 * within() or runDiagStep on a work scope, so when that scope ends they return early and leave the
 * page's fields alone. currentLink() hands out a child scope of the page that ends with the
 * service's link, and linkEnded() then resets the busy flags those early returns skipped. Scanning
 * and connecting take the loudspeaker line from the device connection provider, and many shown
 * values are read from the service whenever a property is read.
 */
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"

#include "features/device/providers/device_connection.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "features/diagnostics/pages/diag_step.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clipboard.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "utils/number_format.h"

#include <QFileInfo>

namespace {

// Lowercase true/false text used in the log lines' isEnd and hasMore fields.
QString rcspPageBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Formats an id as decimal followed by lowercase hex: label "UID: " with 255 gives "UID: 255
// (0xff)".
QString rcspPageIdLine(const char *label, qint64 value)
{
    return QString::fromUtf8(label) + QString::number(value) + QStringLiteral(" (0x") + QString::number(value, 16)
           + QLatin1Char(')');
}

// Divides in floating point, so 1536 bytes becomes 1.5 before NumberFormat::oneDecimal formats it;
// the result carries no unit, and the callers append " KB".
QString rcspPageKb(qint64 bytes)
{
    return NumberFormat::oneDecimal(double(bytes) / 1024);
}

// One row map for QML with label, value and tone keys; tone stays empty unless a caller sets it,
// as infoRows does with green and red.
QVariantMap rcspPageRow(const QString &label, const QString &value, const QString &tone = {})
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}

// True when at least one entry is a file; an empty list or a list of folders only gives false, and
// listFiles then starts no size fetch.
bool rcspPageHasFiles(const QList<FileInfo> &entries)
{
    return std::any_of(entries.cbegin(), entries.cend(), [](const FileInfo &f) { return f.isFile; });
}

// Message fragment of a cancelled request; listFiles and loadMoreFiles test error messages against
// it with contains() and stay silent on a match.
const QString kRcspCancelled = QStringLiteral("请求已被取消");

} // namespace

// Only builds the log model with the RCSP colour scheme and the two list models parented to the
// page; the service is created in onAttached, where the provider container is reachable.
JieliRcspTestPageState::JieliRcspTestPageState(QObject *parent)
    : RoutedPageState(parent), m_logs(std::make_unique<DiagLogModel>(&DiagLogModel::rcspColor)), m_devices(this),
      m_files(this)
{
}

JieliRcspTestPageState::~JieliRcspTestPageState()
{
    // Releases here as well as in onLeft; the second call finds m_service null and only resets the
    // scan receiver.
    releaseService();
}

void JieliRcspTestPageState::onLeft()
{
    releaseService();
}

void JieliRcspTestPageState::releaseService()
{
    // Dropping the scan's receiver object cuts the deviceFound and failed connections made with it
    // as context, so no more rows or lines arrive from a running scan.
    m_scanReceiver.reset();
    if (!m_service)
        return;
    // Cuts every connection from the service to this page, so connectionStateChanged and
    // logMessage no longer reach the log.
    QObject::disconnect(m_service.get(), nullptr, this, nullptr);
    // Not awaited: the service goes once it has disposed and the operations it failed returned
    // (each holds its own handle).
    [[maybe_unused]] auto release = [](std::shared_ptr<JieliRcspService> service) -> QCoro::Task<> {
        co_await service->stopScan();
        co_await service->dispose();
    }(std::move(m_service));
    // A moved-from shared_ptr is already null; resetting keeps that state explicit for the
    // !m_service checks the other methods make.
    m_service.reset();
}

Clock &JieliRcspTestPageState::clock() const
{
    // Needs the provider container, so it is only usable while the page is attached.
    return container()->read(clockProvider);
}

void JieliRcspTestPageState::onAttached()
{
    // Log lines take their timestamps from the provider clock.
    m_logs->setClock(&clock());
    std::unique_ptr<JieliRcspService> own = container()->read(deviceConnectionProvider).create();
    // The custom deleter calls deleteLater, so the QObject is destroyed from the event loop rather
    // than inside whatever call drops the last shared_ptr, such as the release coroutine.
    m_service = std::shared_ptr<JieliRcspService>(own.release(), [](JieliRcspService *s) { s->deleteLater(); });
    // isLinked, isReady and connectionStateTone read the state from the service on each call, so a
    // state change needs only a log line and changed().
    connect(m_service.get(), &JieliRcspService::connectionStateChanged, this, [this](UdiskConnectionState state) {
        addLog(QStringLiteral("连接状态: ") + stateName(state));
        changed();
    });
    connect(m_service.get(), &JieliRcspService::logMessage, this, [this](const QString &line) { addLog(line); });
    addLog(QStringLiteral("页面初始化完成 (RCSP 由应用自带的协议代码实现，不依赖厂商 SDK)"));
}

// Returns the page's share of the service link: the page scope itself when there is no service,
// the current share while it has not ended, or else a new child scope of the page. The new share
// ends when the service's link ends, and its end runs linkEnded; so a disconnect ends every step
// awaiting on it, and the next call makes a fresh share for the next link.
WorkScopePtr JieliRcspTestPageState::currentLink()
{
    if (!m_service)
        return scope();
    // While the share lasts, so does the link it follows: no newer one has begun.
    if (m_link && !m_link->isEnded())
        return m_link;
    m_link = scope()->child(QStringLiteral("link"));
    // Weak, so the callback registered on the service's link does not keep an abandoned share
    // alive; lock() fails once the share is gone.
    const std::weak_ptr<WorkScope> share = m_link;
    m_service->link()->onEnd(m_link.get(), [share] {
        if (const WorkScopePtr ending = share.lock())
            ending->end();
    });
    // Runs with the page as context: linkEnded clears the busy flags of the steps this share cut
    // short.
    m_link->onEnd(this, [this] { linkEnded(); });
    return m_link;
}

void JieliRcspTestPageState::linkEnded()
{
    // The page's own end changes nothing.
    if (scope()->isEnded())
        return;
    // A step whose link ended returns early from within() and never reaches its own reset, so
    // every busy flag such a step could have set is cleared here.
    m_isLoadingStorageInfo = false;
    m_isLoadingFiles = false;
    m_isFetchingSizes = false;
    m_files.setFetchingSizes(false);
    m_isAuthenticating = false;
    m_isUploading = false;
    m_isFormatting = false;
    // A cut-short refresh shows done instead of spinning; a cut-short load-more drops back to
    // idle, whose footer is the default text.
    if (m_refreshState == RefreshState::refreshing)
        m_refreshState = RefreshState::done;
    if (m_loadMoreState == LoadMoreState::loading)
        m_loadMoreState = LoadMoreState::idle;
    changed();
}

// Values belonging to the previous loudspeaker: capacity, the secondary authentication result and
// the file rows. Connect and disconnect both call it, so nothing stale stays on show.
void JieliRcspTestPageState::clearLinkFields()
{
    m_totalSpaceKb.reset();
    m_freeSpaceKb.reset();
    m_secondaryAuthResult.reset();
    m_files.setFiles({});
}

// ---- fields ----

UdiskConnectionState JieliRcspTestPageState::connectionState() const
{
    // Without a service the page reads as disconnected.
    return m_service ? m_service->connectionState() : UdiskConnectionState::disconnected;
}

// Tone 2 for ready, 1 for connected, 0 for every other state, including scanning and connecting.
int JieliRcspTestPageState::connectionStateTone() const
{
    switch (connectionState()) {
    case UdiskConnectionState::ready: return 2;
    case UdiskConnectionState::connected: return 1;
    default: return 0;
    }
}

bool JieliRcspTestPageState::isLinked() const
{
    const UdiskConnectionState state = connectionState();
    // Both connected and ready count as linked; isReady asks for ready alone, and the storage
    // steps require it.
    return state == UdiskConnectionState::connected || state == UdiskConnectionState::ready;
}

bool JieliRcspTestPageState::isReady() const
{
    return connectionState() == UdiskConnectionState::ready;
}

// Guards every dereference of the service's device info below.
bool JieliRcspTestPageState::hasDeviceInfo() const
{
    return m_service && m_service->deviceInfo().has_value();
}

QVariantList JieliRcspTestPageState::identityRows() const
{
    if (!hasDeviceInfo())
        return {};
    const RcspDeviceInfo &info = *m_service->deviceInfo();
    QVariantList rows;
    // Each id yields a label, a hex4 text and a decimal text; for example 26 gives "0x001A" and
    // "26".
    const std::pair<const char *, int> ids[] = {{"VID (厂商ID)", info.vid}, {"PID (产品ID)", info.pid}, {"UID (设备ID)", info.uid}};
    for (const auto &[label, value] : ids)
        rows << QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)},
                            {QStringLiteral("hex"), hex4(value)},
                            {QStringLiteral("decimal"), QString::number(value)}};
    return rows;
}

QString JieliRcspTestPageState::uuid() const
{
    // Empty both when there is no device info and when the info carries no UUID.
    return hasDeviceInfo() ? m_service->deviceInfo()->uuid.value_or(QString()) : QString();
}

QVariantList JieliRcspTestPageState::infoRows() const
{
    if (!hasDeviceInfo())
        return {};
    const RcspDeviceInfo &info = *m_service->deviceInfo();
    QVariantList rows;
    rows << rcspPageRow(QStringLiteral("SDK类型"), QString::number(info.attribute6));
    // Firmware row: a non-empty version text shows as "text (code)"; without text, only a positive
    // code gets its own row; with neither, no firmware row appears.
    if (info.version && !info.version->isEmpty())
        rows << rcspPageRow(QStringLiteral("固件版本"),
                            *info.version + QStringLiteral(" (") + QString::number(info.versionCode) + QLatin1Char(')'));
    else if (info.versionCode > 0)
        rows << rcspPageRow(QStringLiteral("固件版本号"), QString::number(info.versionCode));
    rows << rcspPageRow(QStringLiteral("最大MTU"), QString::number(info.maxMtu) + QStringLiteral(" bytes"));
    rows << rcspPageRow(QStringLiteral("仅BLE模式"), info.flag17 ? QStringLiteral("是") : QStringLiteral("否"));
    // Each storage kind is marked supported only when the service lists a storage of that type
    // that is online; an offline one shows a red ✗.
    const QList<StorageDevice> storages = m_service->storageDevices();
    const std::pair<const char *, StorageType> kinds[] = {
        {"支持USB", StorageType::usb}, {"支持SD卡", StorageType::sdCard}, {"支持Flash", StorageType::flash}};
    for (const auto &[label, kind] : kinds) {
        // Copied out of the structured binding because the lambda captures it, which structured
        // bindings do not allow before C++20.
        const StorageType type = kind;
        const bool found = std::any_of(storages.cbegin(), storages.cend(),
                                       [type](const StorageDevice &s) { return s.type == type && s.online; });
        rows << rcspPageRow(QString::fromUtf8(label), found ? QStringLiteral("✓") : QStringLiteral("✗"),
                            found ? QStringLiteral("green") : QStringLiteral("red"));
    }
    return rows;
}

int JieliRcspTestPageState::keyLength() const
{
    // -1 when there is no device info or no key was returned, otherwise the key's length in bytes.
    if (!hasDeviceInfo() || !m_service->deviceInfo()->attribute11)
        return -1;
    return int(m_service->deviceInfo()->attribute11->size());
}

bool JieliRcspTestPageState::hasSelectedStorage() const
{
    return m_service && m_service->selectedStorage().has_value();
}

QString JieliRcspTestPageState::storageName() const
{
    return hasSelectedStorage() ? m_service->selectedStorage()->name : QString();
}

QString JieliRcspTestPageState::storageTypeName() const
{
    return hasSelectedStorage() ? storageTypeLabel(m_service->selectedStorage()->type) : QString();
}

// Cluster 0 shows as the root name; a path of clusters 0 and 1234 reads "路径: /根目录/1234".
QString JieliRcspTestPageState::pathLine() const
{
    if (!m_service)
        return {};
    QStringList parts;
    for (quint32 cluster : m_service->currentPath())
        parts << (cluster == 0 ? QStringLiteral("根目录") : QString::number(cluster));
    return QStringLiteral("路径: /") + parts.join(QLatin1Char('/'));
}

bool JieliRcspTestPageState::canGoBack() const
{
    // A path of one entry is taken as the root, with no parent to go back to.
    return m_service && m_service->currentPath().size() > 1;
}

// Refreshing and done have their own texts; idle falls through to the default pull-down hint.
QString JieliRcspTestPageState::refreshText() const
{
    switch (m_refreshState) {
    case RefreshState::refreshing: return QStringLiteral("刷新中...");
    case RefreshState::done: return QStringLiteral("刷新完成");
    case RefreshState::idle: break;
    }
    return QStringLiteral("下拉刷新");
}

QString JieliRcspTestPageState::footerText() const
{
    // Idle and more both show the default pull-up hint; failed invites a tap to retry.
    switch (m_loadMoreState) {
    case LoadMoreState::loading: return QStringLiteral("加载中...");
    case LoadMoreState::noMore: return QStringLiteral("没有更多文件了");
    case LoadMoreState::failed: return QStringLiteral("加载失败，点击重试");
    case LoadMoreState::idle:
    case LoadMoreState::more: break;
    }
    return QStringLiteral("上拉加载更多");
}

// Ignored when unchanged, and turning it on is refused while a batch runs. Turning it off is
// always accepted: startBatchTest and runSingleBatchTest read m_batchMode between steps to stop.
void JieliRcspTestPageState::setBatchMode(bool on)
{
    if (on == m_batchMode || (m_isBatchRunning && on))
        return;
    m_batchMode = on;
    changed();
}

void JieliRcspTestPageState::setBatchCountText(const QString &text)
{
    // The typed text is kept as is; the count changes only when parsePositive accepts it, so "0"
    // or "abc" keep the last good count.
    m_batchCountText = text;
    if (const auto value = parsePositive(text))
        m_batchCount = *value;
    changed();
}

void JieliRcspTestPageState::setBatchUseFormat(bool on)
{
    // Locked while a batch runs, like the reconnect option below.
    if (m_isBatchRunning || on == m_batchUseFormat)
        return;
    m_batchUseFormat = on;
    changed();
}

void JieliRcspTestPageState::setBatchReconnect(bool on)
{
    if (m_isBatchRunning || on == m_batchReconnect)
        return;
    m_batchReconnect = on;
    changed();
}

void JieliRcspTestPageState::setReconnectDelayText(const QString &text)
{
    // Same rule as the count: the text always updates, the seconds only for a positive whole
    // number.
    m_reconnectDelayText = text;
    if (const auto value = parsePositive(text))
        m_reconnectDelaySeconds = *value;
    changed();
}

QString JieliRcspTestPageState::batchDescription() const
{
    // With count 3, reconnect on, a 5-second delay and deletion the text reads "自动执行 3 次:
    // 上传→断开(5s)→重连→删除".
    QString text = QStringLiteral("自动执行 ") + QString::number(m_batchCount) + QStringLiteral(" 次: 上传");
    if (m_batchReconnect)
        text += QStringLiteral("→断开(") + QString::number(m_reconnectDelaySeconds) + QStringLiteral("s)→重连");
    return text + QStringLiteral("→") + (m_batchUseFormat ? QStringLiteral("格式化") : QStringLiteral("删除"));
}

QString JieliRcspTestPageState::batchSpeedText() const
{
    // Empty until at least one upload's time has been added.
    if (m_batchElapsedMs <= 0)
        return {};
    return speedText(m_batchBytes, m_batchElapsedMs) + QStringLiteral(" KB/s");
}

// ---- texts ----

QString JieliRcspTestPageState::stateName(UdiskConnectionState state)
{
    switch (state) {
    case UdiskConnectionState::scanning: return QStringLiteral("扫描中");
    case UdiskConnectionState::connecting: return QStringLiteral("连接中");
    case UdiskConnectionState::connected: return QStringLiteral("已连接");
    case UdiskConnectionState::ready: return QStringLiteral("已就绪");
    case UdiskConnectionState::disconnected: break;
    }
    return QStringLiteral("未连接");
}

// Three bands by MTU: 247 and above, below 185, and 185 to 246 in between. The rate line computes
// (mtu - 3) × 133 / 1024, so an MTU of 247 gives 244 × 133 / 1024 ≈ 31.7.
QStringList JieliRcspTestPageState::mtuLines(int mtu)
{
    const QString m = QString::number(mtu);
    QStringList lines{QStringLiteral("━━━━━━ 连接参数 ━━━━━━"), QStringLiteral("📊 实际协商 MTU: ") + m + QStringLiteral(" 字节")};
    if (mtu >= 247) {
        lines << QStringLiteral("✅ DLE: 很可能支持 (MTU=") + m + QStringLiteral(", ACL 包可达 251 字节)")
              << QStringLiteral("   理论传输效率提升: ~9x");
    } else if (mtu < 185) {
        lines << QStringLiteral("❌ DLE: 可能不支持 (MTU=") + m + QStringLiteral(", ACL 包可能仅 27 字节)")
              << QStringLiteral("   传输速度受限");
    } else {
        lines << QStringLiteral("⚠️ DLE: 可能支持 (MTU=") + m + QLatin1Char(')');
    }
    lines << QStringLiteral("📈 理论最大速率: ~") + NumberFormat::oneDecimal((mtu - 3) * 133.0 / 1024) + QStringLiteral(" KB/s")
          << QStringLiteral("   (实际速率受设备处理能力和环境影响)") << QStringLiteral("━━━━━━━━━━━━━━━━━━━━━━");
    return lines;
}

QStringList JieliRcspTestPageState::deviceInfoLines(const RcspDeviceInfo &info)
{
    // The fixed lines come first; the firmware, EDR and BLE address lines appear only when the
    // info carries them, and the key line shows either its byte count or that none was returned.
    QStringList lines{QStringLiteral("===== 设备认证信息 ====="), rcspPageIdLine("📱 UID: ", info.uid),
                      rcspPageIdLine("🏷️ PID: ", info.pid), rcspPageIdLine("🏭 VID: ", info.vid),
                      QStringLiteral("💾 SDK类型: ") + QString::number(info.attribute6),
                      QStringLiteral("📡 最大MTU: ") + QString::number(info.maxMtu),
                      QStringLiteral("🔗 仅BLE: ") + rcspPageBool(info.flag17)};
    if (info.version && !info.version->isEmpty())
        lines << QStringLiteral("💾 固件: ") + *info.version + QStringLiteral(" (") + QString::number(info.versionCode) + QLatin1Char(')');
    else if (info.versionCode > 0)
        lines << QStringLiteral("💾 固件版本号: ") + QString::number(info.versionCode);
    if (info.address2)
        lines << QStringLiteral("📍 EDR地址: ") + *info.address2;
    if (info.address17)
        lines << QStringLiteral("📍 BLE地址: ") + *info.address17;
    if (!info.attribute11)
        lines << QStringLiteral("🔐 认证密钥: 未返回");
    else
        lines << QStringLiteral("🔐 认证密钥: ") + QString::number(info.attribute11->size()) + QStringLiteral(" 字节 ✓");
    lines << QStringLiteral("========================");
    return lines;
}

QString JieliRcspTestPageState::hex4(qint64 value)
{
    // Uppercase hex padded to four digits: 26 gives "0x001A". rightJustified does not truncate, so
    // 0x12345 keeps all five digits.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

// Takes KB and returns empty when unknown. 1048576 KB and up shows GB, under 1024 shows whole KB,
// the rest MB: 2097152 gives 2 GB, 512 gives "512 KB", and 1536 gives 1.5 MB, the GB and MB values
// passing through NumberFormat::twoDecimals.
QString JieliRcspTestPageState::spaceDisplay(std::optional<qint64> kb)
{
    if (!kb)
        return {};
    if (*kb >= 1048576)
        return NumberFormat::twoDecimals(double(*kb) / 1048576) + QStringLiteral(" GB");
    if (*kb < 1024)
        return QString::number(*kb) + QStringLiteral(" KB");
    return NumberFormat::twoDecimals(double(*kb) / 1024) + QStringLiteral(" MB");
}

QString JieliRcspTestPageState::usedLineFor(std::optional<qint64> totalKb, std::optional<qint64> freeKb)
{
    // Needs both values; either one missing gives an empty line.
    if (!totalKb || !freeKb)
        return {};
    // Used space in KB: a total of 1048576 and free space of 524288 leave 524288 KB, shown as 512
    // MB and 50 percent.
    const qint64 used = *totalKb - *freeKb;
    // A total of zero shows "-" instead of dividing by zero.
    const QString share = *totalKb == 0 ? QStringLiteral("-") : NumberFormat::oneDecimal(double(used) * 100 / double(*totalKb));
    return QStringLiteral("已用: ") + NumberFormat::twoDecimals(double(used) / 1024) + QStringLiteral(" MB (") + share
           + QStringLiteral("%)");
}

QString JieliRcspTestPageState::speedText(qint64 bytes, qint64 elapsedMs)
{
    // Under 1 ms gives "-", so there is no division by zero. Otherwise it computes KB per second:
    // 102400 bytes in 2000 ms is 100 KB over 2 s, giving 50.0.
    if (elapsedMs < 1)
        return QStringLiteral("-");
    return NumberFormat::oneDecimal(double(bytes) / 1024 / (double(elapsedMs) / 1000));
}

std::optional<int> JieliRcspTestPageState::parsePositive(const QString &text)
{
    bool ok = false;
    // Trims first, so " 12 " gives 12; non-numbers, text out of int range, zero and negatives all
    // give nullopt.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// ---- log ----

void JieliRcspTestPageState::addLog(const QString &message)
{
    // Once the page's scope has ended, lines are dropped, so coroutines finishing late write
    // nothing.
    if (!alive())
        return;
    m_logs->add(message);
}

// ---- view actions ----

void JieliRcspTestPageState::scanPressed()
{
    // Toggles on the scanning flag; the task is started and not awaited.
    if (m_isScanning)
        [[maybe_unused]] auto task = stopScan();
    else
        [[maybe_unused]] auto task = startScan();
}

void JieliRcspTestPageState::connectRow(int row)
{
    // Rows outside the list are ignored. The device is passed by value, so later changes to the
    // list do not reach the running connect.
    if (row < 0 || row >= m_devices.devices().size())
        return;
    [[maybe_unused]] auto task = connectDevice(m_devices.devices().at(row));
}

void JieliRcspTestPageState::disconnectPressed() { [[maybe_unused]] auto task = disconnectDevice(); }
void JieliRcspTestPageState::quickTestPressed() { [[maybe_unused]] auto task = runQuickTest(); }
void JieliRcspTestPageState::authenticatePressed() { [[maybe_unused]] auto task = performSecondaryAuth(); }
void JieliRcspTestPageState::storagePressed() { [[maybe_unused]] auto task = getStorageDevices(); }
void JieliRcspTestPageState::capacityPressed() { [[maybe_unused]] auto task = getStorageCapacity(); }
void JieliRcspTestPageState::uploadPressed() { [[maybe_unused]] auto task = uploadFile(); }
void JieliRcspTestPageState::formatPressed() { [[maybe_unused]] auto task = formatStorage(); }
void JieliRcspTestPageState::loadMorePressed() { [[maybe_unused]] auto task = loadMoreFiles(); }
void JieliRcspTestPageState::backPressed() { [[maybe_unused]] auto task = goBack(); }
void JieliRcspTestPageState::batchPressed()
{
    // Stopping only clears the batch flag; the running batch notices it between its steps.
    if (m_isBatchRunning)
        stopBatchTest();
    else
        [[maybe_unused]] auto task = startBatchTest();
}

void JieliRcspTestPageState::refreshPressed()
{
    // Set before the listing starts so the refresh header reacts at once; listFiles or linkEnded
    // later moves it to done.
    m_refreshState = RefreshState::refreshing;
    changed();
    [[maybe_unused]] auto task = listFiles();
}

void JieliRcspTestPageState::openRow(int row)
{
    // Out-of-range rows are ignored; the entry is copied into the task.
    if (row < 0 || row >= m_files.files().size())
        return;
    [[maybe_unused]] auto task = enterFolder(m_files.files().at(row));
}

void JieliRcspTestPageState::deleteRow(int row)
{
    if (row < 0 || row >= m_files.files().size())
        return;
    [[maybe_unused]] auto task = deleteFile(m_files.files().at(row));
}

void JieliRcspTestPageState::copyUuid()
{
    const QString text = uuid();
    // There is nothing to copy without a UUID, and nothing to do once the page is detached and has
    // no container.
    if (text.isEmpty() || !container())
        return;
    container()->read(clipboardProvider).setText(text);
    toastFor(QStringLiteral("UUID 已复制"), std::chrono::milliseconds(1000));
}

// ---- scan and connection ----

QCoro::Task<> JieliRcspTestPageState::startScan()
{
    // A second start while scanning does nothing here; scanPressed routes such a press to stopScan
    // instead.
    if (m_isScanning || !m_service)
        co_return;
    addLog(QStringLiteral("检查蓝牙权限..."));
    addLog(QStringLiteral("✅ 桌面端蓝牙权限由系统管理"));
    addLog(QStringLiteral("━━━━━━ BLE 能力检测 ━━━━━━"));
    addLog(QStringLiteral("当前平台不支持 BLE 能力检测"));
    addLog(QStringLiteral("━━━━━━━━━━━━━━━━━━━━━━━━"));
    m_isScanning = true;
    // Ending the previous scan's scope makes its startScan return from within() empty, which
    // leaves the flag and the list to this scan.
    if (m_scan)
        m_scan->end();
    // A scan takes the loudspeaker line: a flow of the product pages that held it ends silently,
    // and one that takes it later ends this scan.
    m_scan = container()->read(deviceConnectionProvider).take(scope(), QStringLiteral("rcsp page scan"));
    const WorkScopePtr scan = m_scan;
    // Each scan starts from an empty device list.
    m_devices.clear();
    addLog(QStringLiteral("开始扫描杰理设备 (关键字: Tallibox)..."));
    changed();

    // A local copy keeps the service alive for this scan even if the page releases m_service
    // meanwhile.
    const std::shared_ptr<JieliRcspService> service = m_service;
    const auto done = Completer<bool>::create();
    // A fresh receiver per scan: releasing it, in releaseService or when a later scan replaces it
    // here, cuts this scan's handlers.
    m_scanReceiver = std::make_shared<QObject>();
    QObject *receiver = m_scanReceiver.get();
    BleScanStreamPtr stream = service->startScan();
    connect(stream.get(), &BleScanStream::deviceFound, receiver, [this](const BleDevice &device) {
        // Rows are taken only while the page is alive; when append reports the device was not
        // added, no line is written.
        if (!alive() || !m_devices.append(device))
            return;
        addLog(QStringLiteral("发现设备: ") + device.name + QStringLiteral(" (") + device.id + QStringLiteral(") RSSI: ")
               + QString::number(device.rssi));
        changed();
    });
    connect(stream.get(), &BleScanStream::failed, receiver,
            [this](const QString &message) { addLog(QStringLiteral("扫描错误: ") + message); });
    // Completes on the stream itself, so the wait ends also after the page went.
    connect(stream.get(), &BleScanStream::finished, stream.get(), [done] { done->complete(true); });
    // A scan started since owns the flag and the list.
    QCoro::Task<bool> ending = done->wait();
    if (!co_await within(scan, std::move(ending)))
        co_return;
    // Only this scan's receiver is dropped; one belonging to a later scan stays.
    if (m_scanReceiver.get() == receiver)
        m_scanReceiver.reset();
    m_isScanning = false;
    addLog(QStringLiteral("扫描完成，共发现 ") + QString::number(m_devices.rowCount()) + QStringLiteral(" 个设备"));
    changed();
}

QCoro::Task<> JieliRcspTestPageState::stopScan()
{
    // Runs even when no scan is on: the service is asked to stop and the line is logged anyway.
    if (!m_service)
        co_return;
    const std::shared_ptr<JieliRcspService> service = m_service;
    // The stop belongs to the scan it stops; a scan started meanwhile keeps its flag.
    const WorkScopePtr scan = m_scan ? m_scan : scope();
    QCoro::Task<> stopping = service->stopScan();
    if (!co_await within(scan, std::move(stopping)))
        co_return;
    m_isScanning = false;
    addLog(QStringLiteral("已停止扫描"));
    changed();
}

QCoro::Task<> JieliRcspTestPageState::connectDevice(BleDevice device)
{
    if (!m_service)
        co_return;
    const std::shared_ptr<JieliRcspService> service = m_service;
    // A scan still running is stopped first, awaited on the page scope, so connecting does not
    // overlap scanning.
    if (m_isScanning) {
        QCoro::Task<> stopping = stopScan();
        if (!co_await within(scope(), std::move(stopping)))
            co_return;
    }
    // Recorded before the connect completes; the batch's reconnect reads it later.
    m_selectedDevice = device;
    m_devices.setSelectedId(device.id);
    // Connecting takes the loudspeaker line too: a flow of the product pages that held it ends.
    container()->read(deviceConnectionProvider).take(scope(), QStringLiteral("rcsp page connect"));
    // Nothing of the loudspeaker before stays on show for this one.
    clearLinkFields();
    changed();
    addLog(QStringLiteral("正在连接设备: ") + device.name);
    // The secondary authentication flag is read here, so toggling it affects only the next
    // connect.
    QCoro::Task<udisk::Result<Unit>> connecting = service->connect(device, m_secondaryAuthEnabled);
    // The connect's own link, taken as it begins: a disconnect or another connect ends it, and
    // then this connect says nothing.
    const WorkScopePtr link = currentLink();
    const std::optional<udisk::Result<Unit>> result = co_await within(link, std::move(connecting));
    // Empty when the link ended during the connect; the ending link has already cleared the flags.
    if (!result)
        co_return;
    if (!result->isOk()) {
        addLog(QStringLiteral("❌ 连接失败: ") + result->error().message());
        co_return;
    }
    addLog(QStringLiteral("✅ 设备连接成功"));
    if (service->deviceInfo()) {
        for (const QString &line : deviceInfoLines(*service->deviceInfo()))
            addLog(line);
    }
    // Connection parameters follow the device information in the log.
    showMtuAndDleInfo();
    changed();
    // Not awaited; it reads the storages, capacity and files on its own, and returns at once
    // unless the loudspeaker is ready.
    [[maybe_unused]] auto fetch = autoFetchAllInfo();
}

QCoro::Task<> JieliRcspTestPageState::disconnectDevice()
{
    if (!m_service)
        co_return;
    const std::shared_ptr<JieliRcspService> service = m_service;
    addLog(QStringLiteral("正在断开设备..."));
    QCoro::Task<> disconnecting = service->disconnect();
    // A connect made before the disconnect has finished owns the page's fields: this one's end
    // leaves them to it.
    const WorkScopePtr link = currentLink();
    if (!co_await within(link, std::move(disconnecting)))
        co_return;
    m_selectedDevice.reset();
    m_devices.setSelectedId({});
    clearLinkFields();
    addLog(QStringLiteral("设备已断开"));
    changed();
}

void JieliRcspTestPageState::showMtuAndDleInfo()
{
    if (!m_service)
        return;
    // One log line for each line of mtuLines, built from the service's negotiated MTU.
    for (const QString &line : mtuLines(m_service->mtuSize()))
        addLog(line);
}

void JieliRcspTestPageState::logStorageList(const QList<StorageDevice> &list)
{
    // Logs the count and each storage's index, name, type and online state, then the selected
    // storage if the service chose one.
    addLog(QStringLiteral("✅ 找到 ") + QString::number(list.size()) + QStringLiteral(" 个存储设备:"));
    for (const StorageDevice &s : list)
        addLog(QStringLiteral("  - [") + QString::number(s.index) + QStringLiteral("] ") + s.name + QStringLiteral(" (")
               + storageTypeLabel(s.type) + QStringLiteral(") - ") + (s.online ? QStringLiteral("在线") : QStringLiteral("离线")));
    if (m_service && m_service->selectedStorage())
        addLog(QStringLiteral("📂 当前选中: ") + m_service->selectedStorage()->name);
    changed();
}

void JieliRcspTestPageState::logEntries(const QList<FileInfo> &entries)
{
    // Files and folders are told apart by icon; each line carries the cluster number.
    for (const FileInfo &f : entries)
        addLog(QStringLiteral("  ") + (f.isFile ? QStringLiteral("📄") : QStringLiteral("📁")) + QLatin1Char(' ') + f.name
               + QStringLiteral(" (cluster: ") + QString::number(f.cluster) + QLatin1Char(')'));
}

void JieliRcspTestPageState::setLoadingFiles(bool on)
{
    m_isLoadingFiles = on;
    changed();
}

void JieliRcspTestPageState::endRefresh()
{
    m_refreshState = RefreshState::done;
    changed();
}

void JieliRcspTestPageState::setLoadMore(LoadMoreState state)
{
    m_loadMoreState = state;
    changed();
}

// Reads in a fixed order: storages, total space, free space, then the file list only if a storage
// is selected. A failed step is logged and the next one still runs; a link that ends stops the
// rest, and linkEnded clears the loading flags.
QCoro::Task<> JieliRcspTestPageState::autoFetchAllInfo()
{
    if (!isReady())
        co_return;
    const WorkScopePtr link = currentLink();
    const std::shared_ptr<JieliRcspService> service = m_service;
    m_isLoadingStorageInfo = true;
    addLog(QStringLiteral("📡 获取存储设备列表..."));
    changed();
    QCoro::Task<udisk::Result<QList<StorageDevice>>> listing = service->getStorageDevices();
    const auto storages = co_await within(link, std::move(listing));
    if (!storages)
        co_return;
    if (storages->isOk())
        logStorageList(storages->value());
    else
        addLog(QStringLiteral("❌ 获取存储设备失败: ") + storages->error().message());

    QCoro::Task<udisk::Result<qint64>> reading = service->getTotalSpace();
    const auto total = co_await within(link, std::move(reading));
    if (!total)
        co_return;
    if (total->isOk()) {
        m_totalSpaceKb = total->value();
        addLog(QStringLiteral("✅ 总容量: ") + totalSpaceDisplay());
    } else {
        addLog(QStringLiteral("⚠️ 获取总容量失败: ") + total->error().message());
    }
    reading = service->getFreeSpace();
    const auto free = co_await within(link, std::move(reading));
    if (!free)
        co_return;
    if (free->isOk()) {
        m_freeSpaceKb = free->value();
        addLog(QStringLiteral("✅ 剩余空间: ") + freeSpaceDisplay());
    } else {
        addLog(QStringLiteral("⚠️ 获取剩余空间失败: ") + free->error().message());
    }
    if (service->selectedStorage()) {
        setLoadingFiles(true);
        addLog(QStringLiteral("📂 获取文件列表..."));
        QCoro::Task<udisk::Result<FileBrowseResult>> browsing = service->listFiles();
        const auto page = co_await within(link, std::move(browsing));
        if (!page)
            co_return;
        if (page->isOk()) {
            m_files.setFiles(page->value().files);
            addLog(QStringLiteral("✅ 找到 ") + QString::number(page->value().files.size())
                   + QStringLiteral(" 个文件/文件夹 (isEnd=") + rcspPageBool(page->value().isEnd) + QLatin1Char(')'));
            logEntries(page->value().files);
        } else {
            addLog(QStringLiteral("⚠️ 获取文件列表失败: ") + page->error().message());
        }
        // Cleared without its own notification; the changed() at the end covers it.
        m_isLoadingFiles = false;
    }
    m_isLoadingStorageInfo = false;
    changed();
}

QCoro::Task<> JieliRcspTestPageState::getStorageDevices()
{
    const std::shared_ptr<JieliRcspService> service = m_service;
    // The step gets the link, the readiness test and its log texts; only a successful list is
    // handled here.
    auto step = runDiagStep(this, currentLink(), isReady(),
                            {QStringLiteral("❌ 设备未就绪"), QStringLiteral("📡 获取存储设备列表..."),
                             QStringLiteral("❌ 获取存储设备失败: ")},
                            [service] { return service->getStorageDevices(); });
    const auto storages = co_await step;
    if (storages && storages->isOk())
        logStorageList(storages->value());
}

QCoro::Task<> JieliRcspTestPageState::getStorageCapacity()
{
    // Checked before the loading flag is set, so a press while not ready leaves the flag
    // untouched.
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪"));
        co_return;
    }
    const WorkScopePtr link = currentLink();
    m_isLoadingStorageInfo = true;
    changed();
    // Total and free are read one after the other, each as its own step with its own lines; the
    // flag is cleared only after both, or by linkEnded if the link ends first.
    QCoro::Task<> reading = getTotalSpace();
    if (!co_await within(link, std::move(reading)))
        co_return;
    reading = getFreeSpace();
    if (!co_await within(link, std::move(reading)))
        co_return;
    m_isLoadingStorageInfo = false;
    changed();
}

QCoro::Task<> JieliRcspTestPageState::getTotalSpace()
{
    const std::shared_ptr<JieliRcspService> service = m_service;
    auto step = runDiagStep(this, currentLink(), isReady(),
                            {QStringLiteral("❌ 设备未就绪"), QStringLiteral("📡 正在获取总存储容量..."),
                             QStringLiteral("❌ 获取总容量失败: ")},
                            [service] { return service->getTotalSpace(); });
    const auto total = co_await step;
    if (!total)
        co_return;
    if (total->isOk()) {
        m_totalSpaceKb = total->value();
        addLog(QStringLiteral("✅ 总容量: ") + totalSpaceDisplay());
        addLog(QStringLiteral("   原始值: ") + QString::number(total->value()) + QStringLiteral(" KB"));
    }
    changed();
}

QCoro::Task<> JieliRcspTestPageState::getFreeSpace(bool silent)
{
    const std::shared_ptr<JieliRcspService> service = m_service;
    // Silent mode passes empty texts, so the refreshes after upload and delete store the new free
    // space without log lines.
    const DiagStepLines lines = silent ? DiagStepLines{}
                                       : DiagStepLines{QStringLiteral("❌ 设备未就绪"), QStringLiteral("📡 正在获取剩余存储空间..."),
                                                       QStringLiteral("❌ 获取剩余空间失败: ")};
    auto step = runDiagStep(this, currentLink(), isReady(), lines, [service] { return service->getFreeSpace(); });
    const auto free = co_await step;
    if (!free)
        co_return;
    if (free->isOk()) {
        m_freeSpaceKb = free->value();
        if (!silent) {
            addLog(QStringLiteral("✅ 剩余空间: ") + freeSpaceDisplay());
            addLog(QStringLiteral("   原始值: ") + QString::number(free->value()) + QStringLiteral(" KB"));
        }
    }
    changed();
}

// Scans for quickTestScan, stops, connects to the first device found, waits quickTestSettle and,
// if the loudspeaker is ready, reads the storages. Every wait is on the page scope, so a
// disconnect along the way does not end the test.
QCoro::Task<> JieliRcspTestPageState::runQuickTest()
{
    // The page's own: it scans, connects and reads across links, and ends only with the page.
    const WorkScopePtr page = scope();
    addLog(QStringLiteral("========== 开始快速测试 =========="));
    // Kept as a task and not awaited yet: the pause below lets it run for the scan time.
    QCoro::Task<> scan = startScan();
    // pause returns false when the page's scope ends, and the test then stops.
    if (!co_await clock().pause(scope(), quickTestScan))
        co_return;
    QCoro::Task<> step = stopScan();
    if (!co_await within(page, std::move(step)))
        co_return;
    // The scan's own closing line comes first.
    if (!co_await within(page, std::move(scan)))
        co_return;
    // Uses the rows the scan collected; an empty list ends the test with a line.
    if (m_devices.rowCount() == 0) {
        addLog(QStringLiteral("未发现设备，测试终止"));
    } else {
        // Always the first row in the device list.
        step = connectDevice(m_devices.devices().first());
        if (!co_await within(page, std::move(step)))
            co_return;
        if (!co_await clock().pause(scope(), quickTestSettle))
            co_return;
        // The storage read runs only if the connect reached ready within the settle time.
        if (isReady()) {
            step = getStorageDevices();
            if (!co_await within(page, std::move(step)))
                co_return;
        }
    }
    addLog(QStringLiteral("========== 快速测试完成 =========="));
}

// ---- authentication ----

void JieliRcspTestPageState::setSecondaryAuthEnabled(bool on)
{
    // A change drops the previous result, since it described the other setting; the flag reaches
    // the service at the next connect.
    m_secondaryAuthEnabled = on;
    m_secondaryAuthResult.reset();
    addLog(on ? QStringLiteral("🔐 二次认证已启用") : QStringLiteral("🔓 二次认证已禁用"));
    changed();
}

QCoro::Task<> JieliRcspTestPageState::performSecondaryAuth()
{
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪，无法执行二次认证"));
        co_return;
    }
    const std::shared_ptr<JieliRcspService> service = m_service;
    m_isAuthenticating = true;
    m_secondaryAuthResult.reset();
    changed();
    // Readiness was checked above, so the step's own condition is true and its not-ready text
    // empty.
    auto step = runDiagStep(this, currentLink(), true,
                            {{}, QStringLiteral("🔐 开始执行二次认证..."), QStringLiteral("❌ 二次认证失败: ")},
                            [service] { return service->authenticateDevice(); });
    const auto result = co_await step;
    if (!result)
        co_return;
    // A failed call leaves false with the step's failure line; a call that succeeded but answered
    // no sets false with its own line.
    if (!result->isOk()) {
        m_secondaryAuthResult = false;
    } else if (result->value()) {
        m_secondaryAuthResult = true;
        addLog(QStringLiteral("✅ 二次认证成功!"));
    } else {
        m_secondaryAuthResult = false;
        addLog(QStringLiteral("❌ 二次认证返回失败"));
    }
    m_isAuthenticating = false;
    changed();
}

// ---- storage browser ----

QCoro::Task<> JieliRcspTestPageState::listFiles()
{
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪"));
        // The refresh header is released on this early return too, so it does not keep spinning.
        endRefresh();
        co_return;
    }
    const WorkScopePtr link = currentLink();
    const std::shared_ptr<JieliRcspService> service = m_service;
    // Without a selected storage it first reads the storages, then gives up with a line if still
    // none was chosen.
    if (!service->selectedStorage()) {
        addLog(QStringLiteral("⚠️ 请先获取存储设备"));
        QCoro::Task<> fetching = getStorageDevices();
        if (!co_await within(link, std::move(fetching)))
            co_return;
        if (!service->selectedStorage()) {
            addLog(QStringLiteral("❌ 无可用存储设备"));
            endRefresh();
            co_return;
        }
    }
    setLoadingFiles(true);
    addLog(QStringLiteral("📂 获取文件列表... (路径深度: ") + QString::number(service->currentPath().size()) + QLatin1Char(')'));
    // Sizes of the previous rows are dropped before the new page arrives.
    m_files.clearSizes();
    QCoro::Task<udisk::Result<FileBrowseResult>> browsing = service->listFiles();
    const auto result = co_await within(link, std::move(browsing));
    if (!result)
        co_return;
    if (!result->isOk()) {
        // Cancelled requests end quietly and other errors are logged; the refresh ends either way.
        if (!result->error().message().contains(kRcspCancelled))
            addLog(QStringLiteral("❌ 获取文件列表失败: ") + result->error().message());
        endRefresh();
    } else {
        const FileBrowseResult &page = result->value();
        m_files.setFiles(page.files);
        addLog(QStringLiteral("✅ 找到 ") + QString::number(page.files.size()) + QStringLiteral(" 个文件/文件夹 (isEnd=")
               + rcspPageBool(page.isEnd) + QStringLiteral(", hasMore=") + rcspPageBool(!page.isEnd) + QLatin1Char(')'));
        logEntries(page.files);
        endRefresh();
        // The footer follows the page's end flag: noMore at the end, more otherwise.
        setLoadMore(page.isEnd ? LoadMoreState::noMore : LoadMoreState::more);
        // Sizes are fetched only when the page holds files, and the fetch is not awaited.
        if (rcspPageHasFiles(page.files))
            [[maybe_unused]] auto sizes = fetchFileSizes();
    }
    // Reached after both outcomes; when the link ended, linkEnded clears the flag instead.
    setLoadingFiles(false);
}

QCoro::Task<> JieliRcspTestPageState::loadMoreFiles()
{
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪"));
        // When not ready the footer goes back to more, so the user can try again once ready.
        setLoadMore(LoadMoreState::more);
        co_return;
    }
    const WorkScopePtr link = currentLink();
    const std::shared_ptr<JieliRcspService> service = m_service;
    // The service tracks the end of the listing; at the end nothing is asked of the loudspeaker.
    if (service->isFileListEnd()) {
        addLog(QStringLiteral("⚠️ 已加载所有文件"));
        setLoadMore(LoadMoreState::noMore);
        co_return;
    }
    setLoadingFiles(true);
    setLoadMore(LoadMoreState::loading);
    addLog(QStringLiteral("📂 加载更多文件..."));
    // Two layers of optional: the outer one from within() is empty when the link ended, the inner
    // one from the service is empty when it had nothing more to load.
    QCoro::Task<std::optional<udisk::Result<FileBrowseResult>>> browsing = service->loadMore();
    const auto loaded = co_await within(link, std::move(browsing));
    if (!loaded)
        co_return;
    const std::optional<udisk::Result<FileBrowseResult>> &answer = *loaded;
    if (!answer) {
        addLog(QStringLiteral("⚠️ 没有更多文件"));
        setLoadMore(LoadMoreState::noMore);
    } else if (!answer->isOk()) {
        // A cancelled request goes back to more without a line; any other error shows the retry
        // footer.
        if (answer->error().message().contains(kRcspCancelled)) {
            setLoadMore(LoadMoreState::more);
        } else {
            addLog(QStringLiteral("❌ 加载更多失败: ") + answer->error().message());
            setLoadMore(LoadMoreState::failed);
        }
    } else {
        const FileBrowseResult &page = answer->value();
        // Rows come from the service's whole current listing rather than this batch alone, so
        // earlier pages stay; the log counts the new batch and the total.
        m_files.setFiles(service->currentFiles());
        addLog(QStringLiteral("✅ 加载了 ") + QString::number(page.files.size()) + QStringLiteral(" 个文件/文件夹 (总计: ")
               + QString::number(m_files.rowCount()) + QStringLiteral(", isEnd=") + rcspPageBool(page.isEnd) + QLatin1Char(')'));
        logEntries(page.files);
        // An empty batch counts as the end even when isEnd is false.
        setLoadMore(!page.isEnd && !page.files.isEmpty() ? LoadMoreState::more : LoadMoreState::noMore);
    }
    setLoadingFiles(false);
}

QCoro::Task<> JieliRcspTestPageState::enterFolder(FileInfo entry)
{
    // Files are refused with a line; only folders are entered.
    if (entry.isFile) {
        addLog(QStringLiteral("⚠️ 这是一个文件，不是文件夹"));
        co_return;
    }
    const std::shared_ptr<JieliRcspService> service = m_service;
    // The loading flag is set only with a service; without one the step is given false as its
    // condition.
    if (service)
        setLoadingFiles(true);
    auto step = runDiagStep(this, currentLink(), service != nullptr,
                            {{}, QStringLiteral("📂 进入文件夹: ") + entry.name, QStringLiteral("❌ 进入文件夹失败: ")},
                            [service, entry] { return service->enterFolder(entry); });
    const auto result = co_await step;
    if (!result)
        co_return;
    if (result->isOk())
        showFolder(result->value());
    setLoadingFiles(false);
}

QCoro::Task<> JieliRcspTestPageState::goBack()
{
    if (!m_service)
        co_return;
    // At the root there is nothing to go back to: a line is logged and nothing is sent.
    if (m_service->currentPath().size() <= 1) {
        addLog(QStringLiteral("⚠️ 已在根目录"));
        co_return;
    }
    const std::shared_ptr<JieliRcspService> service = m_service;
    setLoadingFiles(true);
    auto step = runDiagStep(this, currentLink(), true,
                            {{}, QStringLiteral("📂 返回上级目录..."), QStringLiteral("❌ 返回上级目录失败: ")},
                            [service] { return service->goBack(); });
    const auto result = co_await step;
    if (!result)
        co_return;
    if (result->isOk())
        showFolder(result->value());
    setLoadingFiles(false);
}

void JieliRcspTestPageState::showFolder(const FileBrowseResult &page)
{
    // Replaces the rows with the folder's first page and logs whether more remain; the load-more
    // footer is not changed here.
    m_files.setFiles(page.files);
    addLog(QStringLiteral("✅ 找到 ") + QString::number(page.files.size()) + QStringLiteral(" 个文件/文件夹 (hasMore=")
           + rcspPageBool(!page.isEnd) + QLatin1Char(')'));
}

QCoro::Task<> JieliRcspTestPageState::fetchFileSizes()
{
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪"));
        co_return;
    }
    // Only file entries are asked for; folders are skipped, and a list without files ends with a
    // line.
    QList<FileInfo> files;
    for (const FileInfo &f : m_files.files()) {
        if (f.isFile)
            files << f;
    }
    if (files.isEmpty()) {
        addLog(QStringLiteral("⚠️ 没有文件需要获取大小"));
        co_return;
    }
    const std::shared_ptr<JieliRcspService> service = m_service;
    m_isFetchingSizes = true;
    m_files.setFetchingSizes(true);
    changed();
    // The progress callback does nothing: the page shows only the fetching flag, not per-file
    // progress.
    auto step = runDiagStep(this, currentLink(), true,
                            {{}, QStringLiteral("📏 正在获取 ") + QString::number(files.size()) + QStringLiteral(" 个文件的大小..."),
                             QStringLiteral("❌ 获取文件大小失败: ")},
                            [service, files] { return service->getFileSizes(files, [](int, int) {}); });
    const auto result = co_await step;
    if (!result)
        co_return;
    if (result->isOk()) {
        const QMap<quint32, qint64> &sizes = result->value();
        // Sizes come keyed by cluster and are merged into the model's map; the summary counts
        // sizes returned over files asked, such as 3/5, and a line follows for each file that got
        // one.
        m_files.mergeSizes(sizes);
        addLog(QStringLiteral("✅ 获取文件大小完成: ") + QString::number(sizes.size()) + QLatin1Char('/')
               + QString::number(files.size()) + QStringLiteral(" 个"));
        for (const FileInfo &f : std::as_const(files)) {
            const auto size = sizes.constFind(f.cluster);
            if (size != sizes.cend())
                addLog(QStringLiteral("  📄 ") + f.name + QStringLiteral(": ") + DiagFileListModel::formatFileSize(*size));
        }
    }
    // Cleared after success or failure; a link end leaves it to linkEnded.
    m_isFetchingSizes = false;
    m_files.setFetchingSizes(false);
    changed();
}

// Shared by upload and batch: checks readiness, reads the storages if none is selected, then opens
// the file dialog, all on the current link. Returns nullopt when not ready, with no storage, on a
// dialog error, when the user cancels, or when the link ends meanwhile; only a chosen path comes
// back.
QCoro::Task<std::optional<QString>> JieliRcspTestPageState::pickFileForStorage(QString notReady, QString prompt,
                                                                               QString cancelled)
{
    if (!isReady()) {
        addLog(notReady);
        co_return std::nullopt;
    }
    // The pick is for this link's storage: a file picked after it ended goes nowhere.
    const WorkScopePtr link = currentLink();
    ProviderContainer &owner = *container();
    const std::shared_ptr<JieliRcspService> service = m_service;
    if (!service->selectedStorage()) {
        addLog(QStringLiteral("⚠️ 请先获取存储设备"));
        QCoro::Task<> fetching = getStorageDevices();
        if (!co_await within(link, std::move(fetching)))
            co_return std::nullopt;
        if (!service->selectedStorage()) {
            addLog(QStringLiteral("❌ 无可用存储设备"));
            co_return std::nullopt;
        }
    }
    addLog(prompt);
    QCoro::Task<PickedFile> picking = owner.read(fileDialogsProvider).openFile(OpenFilesOptions{});
    const std::optional<PickedFile> picked = co_await within(link, std::move(picking));
    if (!picked)
        co_return std::nullopt;
    if (picked->isErr()) {
        addLog(QStringLiteral("❌ 选择文件失败：") + picked->error());
        co_return std::nullopt;
    }
    // An empty value means the dialog closed without a choice; it is logged and returned as
    // nullopt.
    if (!picked->value())
        addLog(cancelled);
    co_return picked->value();
}

QCoro::Task<> JieliRcspTestPageState::uploadFile()
{
    // Taken first, so the pick and the upload belong to the same link.
    const WorkScopePtr link = currentLink();
    const QString notReady = QStringLiteral("❌ 设备未就绪，无法上传");
    const QString prompt = QStringLiteral("选择文件...");
    const QString cancelled = QStringLiteral("取消选择");
    // None also when the link ended meanwhile.
    const std::optional<QString> path = co_await pickFileForStorage(notReady, prompt, cancelled);
    if (!path)
        co_return;
    const std::shared_ptr<JieliRcspService> service = m_service;
    const QFileInfo file(*path);
    // The picked path must still be a regular file when the upload starts.
    if (!file.isFile()) {
        addLog(QStringLiteral("❌ 文件不存在"));
        co_return;
    }
    // Storage name for the starting line; empty if none is selected by now.
    const QString storage = service->selectedStorage() ? service->selectedStorage()->name : QString();
    addLog(QStringLiteral("✅ 已选择文件: ") + file.fileName() + QStringLiteral(" (") + rcspPageKb(file.size()) + QStringLiteral(" KB)"));
    m_isUploading = true;
    m_uploadProgress = 0;
    changed();
    // Ignores progress once the link has ended. The bar moves on every report, and a log line is
    // written whenever the percent is a multiple of ten.
    const JieliRcspService::ProgressCallback onProgress = [this, link](const TransferProgress &progress) {
        if (link->isEnded())
            return;
        const int percent = progress.percent();
        m_uploadProgress = percent;
        if (percent % 10 == 0)
            addLog(QStringLiteral("进度: ") + QString::number(percent) + QLatin1Char('%'));
        changed();
    };
    auto step = runDiagStep(this, link, true, {{}, QStringLiteral("📤 开始上传到: ") + storage, QStringLiteral("❌ 上传失败: ")},
                            [service, onProgress, path = file.absoluteFilePath(), name = file.fileName()] {
                                return service->uploadFile(path, onProgress, name);
                            });
    const auto result = co_await step;
    if (!result)
        co_return;
    if (result->isOk()) {
        addLog(QStringLiteral("✅ 上传完成!"));
        // The listing and the silent free-space read start after a success and are not awaited.
        [[maybe_unused]] auto list = listFiles();
        [[maybe_unused]] auto free = getFreeSpace(true);
    }
    // Cleared on success and on failure; a link end leaves it to linkEnded.
    m_isUploading = false;
    changed();
}

QCoro::Task<> JieliRcspTestPageState::deleteFile(FileInfo entry)
{
    const std::shared_ptr<JieliRcspService> service = m_service;
    auto step = runDiagStep(this, currentLink(), service != nullptr,
                            {{}, QStringLiteral("🗑️ 正在删除: ") + entry.name, QStringLiteral("❌ 删除失败: ")},
                            [service, entry] { return service->deleteFile(entry); });
    const auto result = co_await step;
    // A failure stops here with the step's own line, leaving the row in the list.
    if (!result || !result->isOk())
        co_return;
    addLog(QStringLiteral("✅ 文件已删除"));
    // The row is dropped by cluster instead of relisting, and free space is reread silently.
    m_files.removeCluster(entry.cluster);
    changed();
    [[maybe_unused]] auto free = getFreeSpace(true);
}

QCoro::Task<> JieliRcspTestPageState::formatStorage()
{
    // Readiness and a selected storage are required before any dialog is shown.
    if (!isReady()) {
        addLog(QStringLiteral("❌ 设备未就绪，无法格式化"));
        co_return;
    }
    if (!m_service->selectedStorage()) {
        addLog(QStringLiteral("❌ 无存储设备可格式化"));
        co_return;
    }
    // The format is this link's storage's: a confirmation given after the link ended erases nothing.
    const WorkScopePtr link = currentLink();
    const std::shared_ptr<JieliRcspService> service = m_service;
    // Read before the dialog, so the confirmation and the step name the storage that was selected
    // when asked.
    const QString name = service->selectedStorage()->name;
    ConfirmDialogArgs args;
    args.title = QStringLiteral("确认格式化");
    args.content = QStringLiteral("格式化将删除 ") + name + QStringLiteral(" 中的所有数据，且无法恢复！\n\n确定要继续吗？");
    args.confirmText = QStringLiteral("确定格式化");
    args.secondaryText = QStringLiteral("取消");
    QCoro::Task<std::optional<bool>> asking = container()->read(dialogServiceProvider).showConfirm(args);
    // The outer optional is empty when the link ended while asking; anything but an explicit true
    // counts as cancel.
    const std::optional<std::optional<bool>> answer = co_await within(link, std::move(asking));
    if (!answer)
        co_return;
    if (*answer != true) {
        addLog(QStringLiteral("取消格式化"));
        co_return;
    }
    m_isFormatting = true;
    changed();
    auto step = runDiagStep(this, link, true,
                            {{}, QStringLiteral("⚠️ 开始格式化 ") + name + QStringLiteral("，请勿断开连接..."),
                             QStringLiteral("❌ 格式化失败: ")},
                            [service] { return service->formatStorage(); });
    const auto result = co_await step;
    if (!result)
        co_return;
    if (!result->isOk()) {
        // A failed format opens the explanatory dialog without waiting for it.
        showFormatErrorDialog();
    } else {
        addLog(QStringLiteral("✅ 格式化成功！"));
        // Rows and capacity are cleared at once; after rereadAfterFormat, scheduled with the link
        // as its scope, the capacity and the list are read again.
        m_files.setFiles({});
        m_totalSpaceKb.reset();
        m_freeSpaceKb.reset();
        clock().later(link, rereadAfterFormat, this, [this] {
            [[maybe_unused]] auto capacity = getStorageCapacity();
            [[maybe_unused]] auto list = listFiles();
        });
    }
    m_isFormatting = false;
    changed();
}

void JieliRcspTestPageState::showFormatErrorDialog()
{
    // Does nothing once the page has no container; the dialog is not awaited.
    if (!container())
        return;
    ConfirmDialogArgs args;
    args.title = QStringLiteral("格式化不可用");
    args.content = QStringLiteral("设备不支持蓝牙格式化功能或当前状态不允许格式化。\n\n可能的原因：\n• 设备固件不支持此功能\n"
                                  "• 存储设备正在被使用\n• 存储设备处于保护状态\n\n替代方案：\n1. 将U盘从设备中取出\n"
                                  "2. 插入电脑\n3. 使用电脑格式化为 FAT32 格式\n4. 重新插入设备");
    args.confirmText = QStringLiteral("知道了");
    [[maybe_unused]] auto shown = container()->read(dialogServiceProvider).showConfirm(args);
}

// ---- batch ----

QCoro::Task<> JieliRcspTestPageState::startBatchTest()
{
    // The page's own: its cycles disconnect and reconnect, and it ends only with the page.
    const WorkScopePtr page = scope();
    const QString notReady = QStringLiteral("❌ 设备未就绪，无法执行批量测试");
    const QString prompt = QStringLiteral("请选择测试文件...");
    const QString cancelled = QStringLiteral("取消选择，批量测试终止");
    // The pick runs on the current link; everything after it runs on the page scope.
    const std::optional<QString> path = co_await pickFileForStorage(notReady, prompt, cancelled);
    if (!path)
        co_return;
    const std::shared_ptr<JieliRcspService> service = m_service;
    const QFileInfo file(*path);
    // Path and name are stored before the file check; runSingleBatchTest reads them from these
    // fields each round.
    m_batchTestFile = file.absoluteFilePath();
    m_batchTestFileName = file.fileName();
    if (!file.isFile()) {
        addLog(QStringLiteral("❌ 测试文件不存在"));
        co_return;
    }
    // With formatting, the destructive run is confirmed once; an empty answer from within() means
    // the page ended.
    if (m_batchUseFormat) {
        // Every cycle erases the storage: asked once, before anything is sent.
        ConfirmDialogArgs args;
        args.title = QStringLiteral("确认格式化");
        args.content = QStringLiteral("批量测试每一轮都会格式化 ") + (service->selectedStorage() ? service->selectedStorage()->name : QString())
                       + QStringLiteral("，删除其中所有数据，且无法恢复！确定要继续吗？");
        args.confirmText = QStringLiteral("开始测试");
        args.secondaryText = QStringLiteral("取消");
        QCoro::Task<std::optional<bool>> asking = container()->read(dialogServiceProvider).showConfirm(args);
        const std::optional<std::optional<bool>> answer = co_await within(page, std::move(asking));
        if (!answer)
            co_return;
        if (*answer != true) {
            addLog(QStringLiteral("取消批量测试"));
            co_return;
        }
    }
    addLog(QStringLiteral("========== 开始批量测试 =========="));
    addLog(QStringLiteral("📁 测试文件: ") + file.fileName() + QStringLiteral(" (") + rcspPageKb(file.size()) + QStringLiteral(" KB)"));
    addLog(QStringLiteral("🔄 测试次数: ") + QString::number(m_batchCount) + QStringLiteral(" 次"));
    addLog(QStringLiteral("🧹 清理模式: ") + (m_batchUseFormat ? QStringLiteral("格式化") : QStringLiteral("删除文件")));
    if (m_batchReconnect)
        addLog(QStringLiteral("📴 断开重连: 启用 (等待 ") + QString::number(m_reconnectDelaySeconds) + QStringLiteral(" 秒)"));
    // All counters restart, so the results and the speed describe only this run.
    m_isBatchRunning = true;
    m_batchRound = 0;
    m_batchSuccessCount = 0;
    m_batchFailureCount = 0;
    m_batchBytes = 0;
    m_batchElapsedMs = 0;
    changed();
    // Each round first checks the batch flag, so turning batch mode off or pressing stop ends the
    // run before its next round; batch mode must be on for any round to run.
    for (int i = 1; i <= m_batchCount; ++i) {
        if (!m_batchMode) {
            addLog(QStringLiteral("⚠️ 批量测试已取消"));
            break;
        }
        m_batchRound = i;
        addLog(QStringLiteral("---------- 第 ") + QString::number(i) + QLatin1Char('/') + QString::number(m_batchCount)
               + QStringLiteral(" 轮 ----------"));
        changed();
        QCoro::Task<bool> cycle = runSingleBatchTest();
        // Empty only when the page ended; the run then returns without a summary.
        const std::optional<bool> ok = co_await within(page, std::move(cycle));
        if (!ok)
            co_return;
        if (*ok)
            ++m_batchSuccessCount;
        else
            ++m_batchFailureCount;
        changed();
        // The pause between rounds is skipped after the last round and once stopped.
        if (i < m_batchCount && m_batchMode) {
            if (!co_await clock().pause(scope(), batchPause))
                co_return;
        }
    }
    // The summary prints whether the run finished or was stopped.
    printBatchTestResult();
    m_isBatchRunning = false;
    changed();
}

QCoro::Task<bool> JieliRcspTestPageState::runSingleBatchTest()
{
    // A round needs a test file and a service; otherwise it counts as a failure.
    if (!m_batchTestFile || !m_batchTestFileName || !m_service)
        co_return false;
    const WorkScopePtr page = scope();
    const std::shared_ptr<JieliRcspService> service = m_service;
    Clock &clk = clock();
    const QString name = *m_batchTestFileName;
    const qint64 size = QFileInfo(*m_batchTestFile).size();
    // Upload time is measured on the provider clock, from the call to its result.
    const qint64 start = clk.elapsedMs();
    addLog(QStringLiteral("📤 上传: ") + name);
    m_isUploading = true;
    m_uploadProgress = 0;
    changed();
    const JieliRcspService::ProgressCallback onProgress = [this, page](const TransferProgress &progress) {
        if (page->isEnded())
            return;
        m_uploadProgress = progress.percent();
        changed();
    };
    QCoro::Task<udisk::Result<Unit>> uploading = service->uploadFile(*m_batchTestFile, onProgress, name);
    const std::optional<udisk::Result<Unit>> uploaded = co_await within(page, std::move(uploading));
    if (!uploaded)
        co_return false;
    const udisk::Result<Unit> &upload = *uploaded;
    if (!upload.isOk()) {
        addLog(QStringLiteral("❌ 上传失败: ") + upload.error().message());
    } else {
        // Bytes and time are added only for successful uploads: 204800 bytes in 4000 ms add 200 KB
        // and 4 s, and the round line shows 50.0 KB/s.
        const qint64 elapsed = clk.elapsedMs() - start;
        m_batchBytes += size;
        m_batchElapsedMs += elapsed;
        addLog(QStringLiteral("✅ 上传完成 (") + speedText(size, elapsed) + QStringLiteral(" KB/s)"));
    }
    m_isUploading = false;
    changed();
    if (!upload.isOk())
        co_return false;

    // Reconnecting runs only with a selected device. It goes straight to the service, so the
    // page's selection and link fields stay and no automatic reads start.
    if (m_batchReconnect && m_selectedDevice) {
        const BleDevice device = *m_selectedDevice;
        addLog(QStringLiteral("📴 断开蓝牙连接..."));
        QCoro::Task<> disconnecting = service->disconnect();
        if (!co_await within(page, std::move(disconnecting)))
            co_return false;
        addLog(QStringLiteral("⏳ 等待 ") + QString::number(m_reconnectDelaySeconds) + QStringLiteral(" 秒（设备播放音乐）..."));
        // The wait is m_reconnectDelaySeconds pauses of reconnectStep each, checking the batch
        // flag before each one so a stop cuts it short.
        for (int s = 0; s < m_reconnectDelaySeconds; ++s) {
            if (!m_batchMode) {
                addLog(QStringLiteral("⚠️ 测试已取消"));
                co_return false;
            }
            if (!co_await clock().pause(scope(), reconnectStep))
                co_return false;
        }
        addLog(QStringLiteral("📶 重新连接设备: ") + device.name);
        QCoro::Task<udisk::Result<Unit>> connecting = service->connect(device, m_secondaryAuthEnabled);
        const auto reconnect = co_await within(page, std::move(connecting));
        if (!reconnect)
            co_return false;
        if (!reconnect->isOk()) {
            addLog(QStringLiteral("❌ 重连失败: ") + reconnect->error().message());
            co_return false;
        }
        addLog(QStringLiteral("✅ 重连成功"));
        // The storages are reread after the reconnect; the result is not inspected, and only a
        // page end stops here.
        QCoro::Task<udisk::Result<QList<StorageDevice>>> reading = service->getStorageDevices();
        if (!co_await within(page, std::move(reading)))
            co_return false;
        changed();
    }

    if (m_batchUseFormat) {
        addLog(QStringLiteral("🔄 格式化存储..."));
        m_isFormatting = true;
        changed();
        QCoro::Task<udisk::Result<Unit>> formatting = service->formatStorage();
        const auto formatted = co_await within(page, std::move(formatting));
        if (!formatted)
            co_return false;
        const udisk::Result<Unit> &format = *formatted;
        if (!format.isOk())
            addLog(QStringLiteral("❌ 格式化失败: ") + format.error().message());
        else {
            addLog(QStringLiteral("✅ 格式化完成"));
            m_files.setFiles({});
        }
        m_isFormatting = false;
        changed();
        // With formatting, the round's result is the format's, and no delete follows.
        co_return format.isOk();
    }

    addLog(QStringLiteral("🗑️ 删除文件: ") + name);
    // Delete mode relists the current folder and deletes the first file with the uploaded name.
    QCoro::Task<udisk::Result<FileBrowseResult>> browsing = service->listFiles();
    const auto listed = co_await within(page, std::move(browsing));
    if (!listed)
        co_return false;
    const udisk::Result<FileBrowseResult> &listing = *listed;
    std::optional<FileInfo> target;
    if (!listing.isOk()) {
        addLog(QStringLiteral("⚠️ 获取文件列表失败: ") + listing.error().message());
    } else {
        for (const FileInfo &f : listing.value().files) {
            if (f.isFile && f.name == name) {
                target = f;
                break;
            }
        }
    }
    // Not finding it, including when the listing failed, counts as a success with a warning.
    if (!target) {
        addLog(QStringLiteral("⚠️ 未找到上传的文件，跳过删除"));
        co_return true;
    }
    QCoro::Task<udisk::Result<Unit>> deleting = service->deleteFile(*target);
    const auto deleted = co_await within(page, std::move(deleting));
    if (!deleted)
        co_return false;
    const udisk::Result<Unit> &removed = *deleted;
    if (!removed.isOk()) {
        addLog(QStringLiteral("❌ 删除失败: ") + removed.error().message());
        co_return false;
    }
    addLog(QStringLiteral("✅ 删除完成"));
    co_return true;
}

void JieliRcspTestPageState::stopBatchTest()
{
    // Only the flag changes: a service call in progress finishes, and the loop stops at its next
    // check.
    m_batchMode = false;
    addLog(QStringLiteral("⏹️ 正在停止批量测试..."));
    changed();
}

void JieliRcspTestPageState::printBatchTestResult()
{
    addLog(QStringLiteral("========== 批量测试结果 =========="));
    addLog(QStringLiteral("📊 总轮次: ") + QString::number(m_batchRound));
    addLog(QStringLiteral("✅ 成功: ") + QString::number(m_batchSuccessCount) + QStringLiteral(" 次"));
    addLog(QStringLiteral("❌ 失败: ") + QString::number(m_batchFailureCount) + QStringLiteral(" 次"));
    // Totals and average speed appear only when some upload succeeded.
    if (m_batchElapsedMs > 0 && m_batchBytes > 0) {
        addLog(QStringLiteral("📦 总传输: ") + rcspPageKb(m_batchBytes) + QStringLiteral(" KB"));
        addLog(QStringLiteral("⏱️ 总耗时: ") + NumberFormat::oneDecimal(double(m_batchElapsedMs) / 1000) + QStringLiteral(" 秒"));
        addLog(QStringLiteral("🚀 平均速度: ") + speedText(m_batchBytes, m_batchElapsedMs) + QStringLiteral(" KB/s"));
    }
    // The rate is over rounds started: 3 successes in 4 rounds give 75.0, and no rounds gives 0.
    const QString rate = m_batchRound < 1 ? QStringLiteral("0")
                                          : NumberFormat::oneDecimal(double(m_batchSuccessCount) / m_batchRound * 100);
    addLog(QStringLiteral("📈 成功率: ") + rate + QLatin1Char('%'));
    addLog(QStringLiteral("=================================="));
}
