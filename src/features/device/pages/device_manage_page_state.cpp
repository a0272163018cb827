/*
 * Backs the storage page for one loudspeaker. The route args supply the connection service, the
 * display name and vid/pid. Once attached, the page holds the loudspeaker line until it leaves and
 * ends its work at a sign-out. loadAll reads the Bluetooth state, the storage, the space figures
 * and the file list into DeviceFileListModel. Delete, format, uploading chosen works and importing
 * local files each reload after a change. The two upload batches report through
 * TransferProgressValues in a held dialog, and every wait goes through `within` the page's scope,
 * so a leave or a sign-out stops a flow silently.
 */
#include "features/device/pages/device_manage_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/pages/flow_end.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/bluetooth_preflight.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/audio_downloader.h"
#include "shared/services/clock.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

namespace {

// The held progress dialog that showProgress opens for both upload batches.
const QUrl kManageTransferDialog(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/TransferProgressDialog.qml"));

// The device-side name as a file name: without path separators or characters a file name
// cannot hold, so the file always lies in its folder.
QString localFileNameFor(const QString &name)
{
    // Drops path separators, characters that file names reject and control characters, so
    // "a/b:c?.mp3" becomes "abc.mp3".
    QString cleaned;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
            || c == u'|' || c.category() == QChar::Other_Control)
            continue;
        cleaned += c;
    }
    cleaned = cleaned.trimmed();
    // A name that is empty after cleaning, or only "." or "..", would not name a file inside the
    // folder, so a fixed name is used instead.
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        cleaned = QStringLiteral("audio.mp3");
    return cleaned;
}

} // namespace

QVariant DeviceFileListModel::data(const QModelIndex &index, int role) const
{
    // Only the name role is served. Other roles and rows past the end give an empty value.
    if (!index.isValid() || index.row() >= m_files.size() || role != NameRole)
        return {};
    return m_files.at(index.row()).name;
}

void DeviceFileListModel::setEntries(const QList<FileInfo> &entries)
{
    QList<FileInfo> files;
    for (const FileInfo &entry : entries) {
        // Folders in the listing are left out, so rows are files only.
        if (entry.isFile)
            files.append(entry);
    }
    // An identical listing causes no reset, so a reload that changed nothing keeps the view's
    // scroll position.
    if (files == m_files)
        return;
    beginResetModel();
    m_files = files;
    endResetModel();
}

int usedPercent(qint64 totalKb, qint64 freeKb)
{
    // A zero or negative total gives 0 rather than dividing by zero.
    if (totalKb < 1)
        return 0;
    // The rounded used share: total 1000 KB with 250 KB free gives round(75.0) = 75.
    return int(std::round(double(totalKb - freeKb) / double(totalKb) * 100.0));
}

// The progress values are a child of the state and are handed to each dialog it opens.
DeviceManagePageState::DeviceManagePageState(QObject *parent)
    : RoutedPageState(parent), m_files(this), m_progress(new TransferProgressValues(this))
{
}

DeviceManagePageState::~DeviceManagePageState()
{
    // Closes a progress dialog that is still open, so it does not outlive the page.
    m_dialog.close();
}

void DeviceManagePageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    m_service = qobject_cast<JieliRcspService *>(args.value(QStringLiteral("rcspService")).value<QObject *>());
    m_givenName = args.value(QStringLiteral("deviceDisplayName")).toString();
    // vid and pid are read as int, though the tab passes them as 64-bit values.
    m_vid = args.value(QStringLiteral("vid")).toInt();
    m_pid = args.value(QStringLiteral("pid")).toInt();
    Q_EMIT stateChanged();
}

void DeviceManagePageState::onAttached()
{
    // Without a service from the args the page attaches no reactions and loads nothing.
    if (!m_service)
        return;
    // The page shows the account's loudspeaker: its work ends at a sign-out too, before the link
    // under it goes, so the sign-out says nothing of the page's (no "设备连接已断开", no failed delete).
    scope()->endWith(container()->read(authProvider).session());
    // The page holds the loudspeaker line 管理 (or a finished send) handed it, and lets go of it
    // as it leaves: a transfer is cancelled and the link goes, unless a newer flow (a 管理 pressed
    // again right away) has taken the line, which keeps the link it makes.
    DeviceConnection &devices = container()->read(deviceConnectionProvider);
    // The page takes the line under its own scope and lets it go when that scope ends, which drops
    // the link then.
    devices.letGoAtEnd(devices.take(scope(), QStringLiteral("storage page")));
    // Reactions of the page's work: once it has ended (a leave, a sign-out) the page says and loads
    // nothing.
    connect(m_service.data(), &JieliRcspService::adapterStateChanged, scope()->context(), [this](BleAdapterState state) {
        // Reloads only when the adapter comes back after a load had found Bluetooth off.
        if (state == BleAdapterState::on && m_bluetoothOff)
            [[maybe_unused]] auto task = loadAll();
    });
    // A link that drops without the page asking: said once, and the card shows it.
    connect(m_service.data(), &JieliRcspService::connectionStateChanged, scope()->context(),
            [this](UdiskConnectionState state) {
        // Once the loss has been reported, later changes are ignored, so a loss is said at most
        // once per page.
        if (state == UdiskConnectionState::ready || m_linkLost)
            return;
        if (state == UdiskConnectionState::disconnected) {
            m_linkLost = true;
            toast(QStringLiteral("设备连接已断开"));
            Q_EMIT stateChanged();
        }
    });
    // The first load starts as the page attaches, with the loading state shown.
    [[maybe_unused]] auto task = loadAll();
}

void DeviceManagePageState::setLoading(bool loading)
{
    // Emits only on change, so repeated calls with the same value are silent.
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT stateChanged();
}

bool DeviceManagePageState::checkReady()
{
    // Bluetooth off is checked first and has its own toast, even when the link state is also not
    // ready.
    if (m_bluetoothOff) {
        toast(QStringLiteral("请先打开蓝牙"));
        return false;
    }
    // Only a ready link allows an action. Connected but not ready is refused the same way as
    // disconnected.
    if (m_service && m_service->connectionState() == UdiskConnectionState::ready)
        return true;
    toast(QStringLiteral("设备未连接，请返回重新连接"));
    return false;
}

QCoro::Task<> DeviceManagePageState::loadAll(bool showLoading)
{
    // An ended page or a missing service or container loads nothing.
    if (!m_service || !container() || scope()->isEnded())
        co_return;
    ProviderContainer &owner = *container();
    JieliRcspService &service = *m_service;
    // A newer load (a pull, a return to the page) owns the page's figures; the one before it ends,
    // and all end with the page.
    if (m_load)
        m_load->end();
    // A new child scope per load lets the earlier one be ended by itself, without touching the
    // page's other work.
    const WorkScopePtr load = m_load = scope()->child(QStringLiteral("storage load"));
    if (showLoading)
        setLoading(true);

    const std::optional<BluetoothCheck> checked = co_await within(load, checkBluetooth(service));
    if (!checked)
        co_return;
    const BluetoothCheck check = *checked;
    // With Bluetooth off, the page records whether the adapter is missing and stops loading.
    // reloadFinished ends any pull indicator.
    if (check == BluetoothCheck::off) {
        m_noAdapter = owner.read(deviceConnectionProvider).isAdapterAbsent();
        m_bluetoothOff = true;
        m_loading = false;
        Q_EMIT stateChanged();
        Q_EMIT reloadFinished();
        co_return;
    }
    // reloadFinished is emitted before the permission dialog is awaited, so the pull indicator
    // does not wait on the dialog.
    if (check != BluetoothCheck::ready) {
        setLoading(false);
        Q_EMIT reloadFinished();
        co_await within(load, showBluetoothPermissionDialog(owner));
        co_return;
    }
    // A load that finds Bluetooth ready clears the off mark set by an earlier one.
    if (m_bluetoothOff) {
        m_bluetoothOff = false;
        Q_EMIT stateChanged();
    }
    // The storage list is read only when none is selected yet. A page opened by 管理 arrives with
    // one already chosen.
    if (!service.selectedStorage()) {
        const auto storages = co_await within(load, service.getStorageDevices());
        if (!storages)
            co_return;
        if (storages->isErr() || !service.selectedStorage()) {
            toast(QStringLiteral("设备存储未就绪，请返回后重试"));
            setLoading(false);
            Q_EMIT reloadFinished();
            co_return;
        }
    }
    // The returned count is toasted only when it is positive; zero cleaned files stays silent.
    const std::optional<int> cleaned = co_await within(load, service.cleanTempFiles());
    if (!cleaned)
        co_return;
    if (*cleaned > 0)
        toast(QStringLiteral("已清理 %1 个残留临时文件").arg(*cleaned));

    // The name falls back from the route's name to the linked device's name, then to the storage's
    // name, then to a fixed default.
    QString name = m_givenName;
    if (name.isEmpty()) {
        if (const std::optional<BleDevice> linked = owner.read(deviceConnectionProvider).linkedDevice())
            name = linked->name;
    }
    if (name.isEmpty() && service.selectedStorage())
        name = service.selectedStorage()->name;
    if (name.isEmpty())
        name = QStringLiteral("Tallibox");

    const std::optional<udisk::Result<qint64>> total = co_await within(load, service.getTotalSpace());
    if (!total)
        co_return;
    // A failed read keeps the previous figure, so one bad read does not zero the space shown.
    if (total->isOk())
        m_total = total->value();
    const std::optional<udisk::Result<qint64>> free = co_await within(load, service.getFreeSpace());
    if (!free)
        co_return;
    if (free->isOk())
        m_free = free->value();
    const std::optional<udisk::Result<FileBrowseResult>> listed = co_await within(load, service.listFiles());
    if (!listed)
        co_return;
    // A listing that the link's end cut short says nothing: the page says the loss once.
    if (listed->isOk()) {
        m_files.setEntries(service.currentFiles());
    } else if (listed->error().type() != UdiskErrorType::notConnected) {
        // A timeout is recognised only by the error text, and gets its own toast suggesting a
        // pull.
        const bool timedOut = listed->error().message().contains(QStringLiteral("超时"));
        toast(timedOut ? QStringLiteral("获取音频列表超时，请下拉重试") : QStringLiteral("获取音频列表失败，请稍后重试"));
    }
    // The name is set only when a load gets this far. A load cut short keeps the old name.
    m_displayName = name;
    m_loading = false;
    Q_EMIT stateChanged();
    Q_EMIT reloadFinished();
}

void DeviceManagePageState::deleteAt(int row)
{
    // Rows outside the file list are ignored.
    if (row < 0 || row >= m_files.files().size())
        return;
    [[maybe_unused]] auto task = deleteFile(m_files.files().at(row));
}

// The entry is taken by value, so the coroutine keeps its own copy even if the list reloads while
// the dialog is open.
QCoro::Task<> DeviceManagePageState::deleteFile(FileInfo entry)
{
    if (!checkReady())
        co_return;
    const WorkScopePtr page = scope();
    JieliRcspService &service = *m_service;
    ConfirmDialogArgs args;
    args.content = QStringLiteral("确定删除「") + entry.name + QStringLiteral("」？");
    args.confirmText = QStringLiteral("删除");
    args.secondaryText = QStringLiteral("取消");
    const std::optional<std::optional<bool>> confirmed =
        co_await within(page, container()->read(dialogServiceProvider).showConfirm(args));
    // A dismissed dialog counts as 取消.
    if (!confirmed || !confirmed->value_or(false))
        co_return;
    const std::optional<udisk::Result<Unit>> deleted = co_await within(page, service.deleteFile(entry));
    if (!deleted)
        co_return;
    if (deleted->isErr()) {
        // The service's error message is added to the toast.
        toast(QStringLiteral("删除失败: ") + deleted->error().message());
        co_return;
    }
    toast(QStringLiteral("删除成功"));
    // The list and space figures are reloaded after a successful delete, with the loading state
    // shown.
    co_await loadAll();
}

QCoro::Task<> DeviceManagePageState::formatStorage()
{
    if (!checkReady())
        co_return;
    const WorkScopePtr page = scope();
    JieliRcspService &service = *m_service;
    ConfirmDialogArgs args;
    args.content = QStringLiteral("将清空设备中所有文件，且无法恢复！");
    args.confirmText = QStringLiteral("确认清理");
    args.secondaryText = QStringLiteral("取消");
    const std::optional<std::optional<bool>> confirmed =
        co_await within(page, container()->read(dialogServiceProvider).showConfirm(args));
    if (!confirmed || !confirmed->value_or(false))
        co_return;
    // The toast comes before the format because the format is awaited with no other sign of
    // progress.
    toast(QStringLiteral("正在清理..."));
    const std::optional<udisk::Result<Unit>> formatted = co_await within(page, service.formatStorage());
    if (!formatted)
        co_return;
    if (formatted->isErr()) {
        toast(QStringLiteral("清理失败: ") + formatted->error().message());
        co_return;
    }
    toast(QStringLiteral("清理完成"));
    co_await loadAll();
}

void DeviceManagePageState::showProgress()
{
    // The values are reset before the dialog opens, so it never shows the previous batch's title
    // or percent.
    m_progress->setTitle({});
    m_progress->setStatus({});
    m_progress->setPercent(0);
    const QVariantMap properties{{QStringLiteral("progress"), QVariant::fromValue(m_progress)}};
    // The handle is kept in m_dialog so closeProgress and the destructor can close this dialog.
    m_dialog = container()->read(dialogServiceProvider).showHeldBlurDialog(kManageTransferDialog, properties);
}

void DeviceManagePageState::closeProgress()
{
    m_dialog.close();
}

QCoro::Task<> DeviceManagePageState::finishBatch(int succeeded, int failed)
{
    closeProgress();
    // Any failure switches the toast to the succeeded/failed counts.
    if (failed > 0)
        toast(QStringLiteral("上传完成：成功 %1 个，失败 %2 个").arg(succeeded).arg(failed));
    else
        toast(QStringLiteral("全部上传成功（%1 个）").arg(succeeded));
    // The reload runs only on a ready link and without the loading state, so a lost link adds no
    // second message.
    if (m_service && m_service->connectionState() == UdiskConnectionState::ready)
        co_await loadAll(false);
}

QCoro::Task<> DeviceManagePageState::showStorageFullDialog()
{
    ConfirmDialogArgs args;
    // The wording depends on whether the device has no files at all.
    args.content = m_files.rowCount() == 0 ? QStringLiteral("设备空间不足，请减少选择或选择更小的音频")
                                           : QStringLiteral("U盘内存不足，请先删除旧文件");
    args.confirmText = QStringLiteral("知道了");
    co_await within(scope(), container()->read(dialogServiceProvider).showConfirm(args));
}

QCoro::Task<> DeviceManagePageState::addWorks()
{
    if (!checkReady())
        co_return;
    // The selection page returns the chosen works; nothing returned means the page's scope ended.
    const std::optional<QVariant> popped = co_await within(scope(), router()->pushNamed(QStringLiteral("selectWorks")));
    if (!popped)
        co_return;
    const QList<Work> works = popped->value<QList<Work>>();
    // An empty choice, such as a back press, sends nothing.
    if (works.isEmpty())
        co_return;
    co_await sendWorks(works);
}

// Each work is downloaded into a temporary folder and then uploaded. A failure at work i counts it
// and all works after it as failed, and ends the batch.
QCoro::Task<> DeviceManagePageState::sendWorks(QList<Work> works)
{
    if (!checkReady())
        co_return;
    const WorkScopePtr page = scope();
    ProviderContainer &owner = *container();
    JieliRcspService &service = *m_service;
    Clock &clock = owner.read(clockProvider);
    const QString cacheRoot = owner.read(storagePathsProvider).cacheDirectory;

    const std::optional<udisk::Result<qint64>> freeRead = co_await within(page, service.getFreeSpace());
    if (!freeRead)
        co_return;
    // An unknown free space, from a failed read, turns off every space check below.
    std::optional<qint64> free = freeRead->isOk() ? std::optional<qint64>(freeRead->value()) : std::nullopt;
    showProgress();
    // However the batch ends, its dialog goes with it.
    FlowEnd end(this, page, [this] { closeProgress(); });
    AudioDownloader downloader(clock);
    const int n = int(works.size());
    int succeeded = 0;
    int failed = 0;
    // i is 1-based for the "i/n" title.
    for (int i = 1; i <= n; ++i) {
        const Work &work = works.at(i - 1);
        const QString url = work.param ? work.param->audioUrl.value_or(QString()) : QString();
        // A work without an audio URL, or with one the downloader will not fetch, counts as one
        // failure and the batch goes on.
        if (url.isEmpty() || !AudioDownloader::isFetchable(QUrl(url))) {
            ++failed;
            continue;
        }
        const QString remoteName = work.name() + QStringLiteral(".mp3");
        m_progress->setTitle(QStringLiteral("%1/%2  %3").arg(i).arg(n).arg(remoteName));
        m_progress->setStatus(QStringLiteral("正在下载音频，请稍候"));
        m_progress->setPercent(0);
        // A fresh owner-only folder in the private cache; removed whatever happens.
        QDir().mkpath(cacheRoot);
        // QTemporaryDir removes the folder and the download when it goes out of scope at the end
        // of each pass.
        QTemporaryDir folder(QDir(cacheRoot).filePath(QStringLiteral("device_upload_XXXXXX")));
        // A folder that cannot be made fails this work and the rest: n = 5, failing at i = 2, adds
        // 4.
        if (!folder.isValid()) {
            failed += n - i + 1;
            break;
        }
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString local = folder.filePath(localFileNameFor(remoteName));
        // With a known free space the download is capped one byte above it in bytes, so 2 KB free
        // gives 2049.
        const qint64 maxBytes = free ? std::min(downloadMaxBytes, *free * 1024 + 1) : downloadMaxBytes;
        QCoro::Task<AudioDownloader::Outcome> downloading =
            downloader.download(QUrl(url), local, downloadLimit, maxBytes, page->token());
        const std::optional<AudioDownloader::Outcome> got = co_await within(page, std::move(downloading));
        if (!got)
            co_return;
        // tooLarge with the cap below the general limit means the free space was the cap that
        // stopped it, so the storage-full dialog ends the batch without the summary toast.
        if (*got == AudioDownloader::Outcome::tooLarge && free && maxBytes < downloadMaxBytes) {
            // Larger than the free space: the storage-full path.
            closeProgress();
            co_await showStorageFullDialog();
            co_return;
        }
        // Any other download outcome fails this work and the rest, as above.
        if (*got != AudioDownloader::Outcome::done) {
            failed += n - i + 1;
            break;
        }
        // The size is checked again in device KB after the download.
        const qint64 sizeKb = deviceSizeKb(QFileInfo(local).size());
        if (free && sizeKb > *free) {
            closeProgress();
            co_await showStorageFullDialog();
            co_return;
        }
        m_progress->setStatus(QStringLiteral("数据正在传输中，请不要中断"));
        // Progress updates that arrive after the page ended are dropped.
        JieliRcspService::ProgressCallback onProgress = [this, page](const TransferProgress &p) {
            if (!page->isEnded())
                m_progress->setPercent(p.percent());
        };
        const std::optional<udisk::Result<Unit>> uploaded =
            co_await within(page, service.uploadFile(local, onProgress, remoteName));
        if (!uploaded)
            co_return;
        // A failed upload ends the batch too, counting the rest as failed.
        if (uploaded->isErr()) {
            failed += n - i + 1;
            break;
        }
        ++succeeded;
        // The free space falls by each uploaded size and never below zero: 500 KB free and a 120
        // KB file leave 380.
        if (free)
            free = sizeKb >= *free ? 0 : *free - sizeKb;
    }
    end.finish();
    co_await finishBatch(succeeded, failed);
}

QStringList DeviceManagePageState::supportedImportPaths(const QStringList &paths)
{
    QStringList kept;
    for (const QString &path : paths) {
        // A picked address that is not a local file is dropped.
        const QUrl asUrl(path);
        const QString local = asUrl.isLocalFile() ? asUrl.toLocalFile() : path;
        // Anything still holding a scheme separator after conversion, such as an https address, is
        // dropped.
        if (local.contains(QLatin1String("://")))
            continue;
        const QString lower = local.toLower();
        if (lower.endsWith(QLatin1String(".mp3")) || lower.endsWith(QLatin1String(".wav")))
            kept.append(local);
    }
    return kept;
}

QString DeviceManagePageState::baseNameOf(const QString &path)
{
    // Both slash kinds count as separators, so "C:\music\a.mp3" gives "a.mp3". A path without one
    // gives lastIndexOf -1 and returns the whole string.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QCoro::Task<> DeviceManagePageState::importLocalFile()
{
    // A missing link or container stops the flow before any picker opens.
    if (!checkReady() || !container())
        co_return;
    OpenFilesOptions options;
    options.title = QStringLiteral("选择本地音频");
    // Upper-case patterns too: the filter is case-sensitive on some platforms.
    options.nameFilters = {QStringLiteral("音频文件 (*.mp3 *.wav *.MP3 *.WAV)")};
    options.multiple = true;
    options.startFolder = container()->read(storagePathsProvider).exportDirectory;
    // The picker opens in the last folder used, with the export folder as the start.
    QCoro::Task<PickedFiles> picking = openFilesFromLastFolder(container()->handle(fileDialogsProvider),
                                                                container()->handle(appPreferencesProvider), options);
    const std::optional<PickedFiles> picked = co_await within(scope(), std::move(picking));
    if (!picked)
        co_return;
    // A picker error is toasted with its text.
    if (picked->isErr()) {
        toast(QStringLiteral("选择文件失败：") + picked->error());
        co_return;
    }
    // Picking nothing imports nothing.
    if (picked->value().isEmpty())
        co_return;
    QCoro::Task<> importing = importFiles(picked->value());
    co_await importing;
}

// Unlike sendWorks, the total size is checked against the space before anything is uploaded, and
// the first failed upload ends the batch.
QCoro::Task<> DeviceManagePageState::importFiles(QStringList paths)
{
    if (!checkReady())
        co_return;
    // Unsupported picks are dropped silently, and a selection with none left does nothing.
    const QStringList files = supportedImportPaths(paths);
    if (files.isEmpty())
        co_return;
    const WorkScopePtr page = scope();
    JieliRcspService &service = *m_service;
    DialogService &dialogs = container()->read(dialogServiceProvider);

    const std::optional<udisk::Result<qint64>> totalRead = co_await within(page, service.getTotalSpace());
    if (!totalRead)
        co_return;
    if (totalRead->isOk())
        m_total = totalRead->value();
    // When the total read fails, the last known total is used.
    const qint64 total = m_total;
    const std::optional<udisk::Result<qint64>> freeRead = co_await within(page, service.getFreeSpace());
    if (!freeRead)
        co_return;
    if (freeRead->isOk())
        m_free = freeRead->value();
    // An unknown free space counts as 0 here, so any selection with a non-zero size is refused as
    // not fitting.
    const qint64 free = freeRead->isOk() ? freeRead->value() : 0;
    qint64 size = 0;
    // The selection's size is summed in device KB.
    for (const QString &file : files)
        size += deviceSizeKb(QFileInfo(file).size());
    ConfirmDialogArgs tooLarge;
    tooLarge.confirmText = QStringLiteral("知道了");
    // The capacity check runs only with a known positive total, and comes before the free-space
    // check.
    if (total > 0 && size > total) {
        tooLarge.content = QStringLiteral("选择的音频总大小超过设备容量，请减少选择或选择更小的音频");
        co_await within(page, dialogs.showConfirm(tooLarge));
        co_return;
    }
    if (size > free) {
        tooLarge.content = m_files.rowCount() == 0 ? QStringLiteral("设备空间不足，请减少选择或选择更小的音频")
                                                   : QStringLiteral("U盘内存不足，请先删除旧文件");
        co_await within(page, dialogs.showConfirm(tooLarge));
        co_return;
    }
    // Progress is shown only after both checks pass, so a refused selection never flashes the
    // dialog.
    showProgress();
    FlowEnd end(this, page, [this] { closeProgress(); });
    const int n = int(files.size());
    int succeeded = 0;
    int failed = 0;
    for (int i = 1; i <= n; ++i) {
        const QString &file = files.at(i - 1);
        const QString name = baseNameOf(file);
        m_progress->setTitle(QStringLiteral("%1/%2  %3").arg(i).arg(n).arg(name));
        m_progress->setStatus(QStringLiteral("数据正在传输中，请不要中断"));
        m_progress->setPercent(0);
        JieliRcspService::ProgressCallback onProgress = [this, page](const TransferProgress &p) {
            if (!page->isEnded())
                m_progress->setPercent(p.percent());
        };
        const std::optional<udisk::Result<Unit>> uploaded = co_await within(page, service.uploadFile(file, onProgress, name));
        if (!uploaded)
            co_return;
        if (uploaded->isErr()) {
            // The current file and all after it count as failed: n = 4, failing at i = 2, gives 3.
            failed = n - i + 1;
            break;
        }
        ++succeeded;
    }
    end.finish();
    co_await finishBatch(succeeded, failed);
}
