/*
 * Backs the update dialog's view with state and actions. `show` opens the QML dialog with the
 * upgrade info as a map, and `makeUpgradeChecker` wires that opening into an UpgradeChecker. The
 * dialog's UpdateDialogState resolves its installer through the provider container. The main
 * button either opens the download page, when the installer cannot install this answer, or runs
 * download → verify → start. Once the installer has started, the app waits `exitDelay` and leaves
 * through the router. A running download is tied to a CancelToken that back and destruction
 * cancel.
 */
#include "shared/upgrade/update_dialog.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_exit.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "shared/upgrade/update_installer.h"
#include "shared/upgrade/upgrade_api_service.h"
#include "shared/upgrade/upgrade_checker.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <QJsonDocument>
#include <QUrl>

QCoro::Task<> UpdateDialog::show(DialogService &dialogs, UpgradeInfo info)
{
    QVariantMap properties;
    // The info crosses into QML as a plain variant map built from its JSON form; `setInfoMap`
    // reverses the same path.
    properties.insert(QStringLiteral("info"), info.toJson().toJsonValue().toObject().toVariantMap());
    const QUrl component = QmlDialogService::dialogUrl("UpdateDialog.qml");
    co_await dialogs.showDialog(component, properties, !info.forceUpdate);
}

std::shared_ptr<UpgradeChecker> makeUpgradeChecker(ProviderContainer &container)
{
    auto api = std::make_shared<UpgradeApiService>(container.read(apiClientProvider));
    std::shared_ptr<DialogService> dialogs = container.handle(dialogServiceProvider);
    return std::make_shared<UpgradeChecker>(api, container.read(appPreferencesProvider), container.read(clockProvider),
                                            [dialogs](const UpgradeInfo &info) { UpdateDialog::show(*dialogs, info); });
}

UpdateDialogState::UpdateDialogState(QObject *parent) : QObject(parent) {}

UpdateDialogState::~UpdateDialogState()
{
    // `m_cancel` is set only while `download` awaits the installer, so this reaches only a
    // transfer still in flight.
    if (m_cancel)
        m_cancel->cancel(QStringLiteral("dialog closed"));
}

ProviderContainer *UpdateDialogState::container() const
{
    return ProviderContainer::of(this, m_container);
}

std::shared_ptr<UpdateInstaller> UpdateDialogState::installer() const
{
    ProviderContainer *c = container();
    // With no container there is no installer; every caller treats null as nothing to do.
    return c ? c->handle(updateInstallerProvider) : nullptr;
}

QVariantMap UpdateDialogState::infoMap() const
{
    return m_info.toJson().toJsonValue().toObject().toVariantMap();
}

void UpdateDialogState::setInfoMap(const QVariantMap &map)
{
    const JsonRead<UpgradeInfo> read = UpgradeInfo::fromJson(QJsonObject::fromVariantMap(map));
    // A map that does not parse as UpgradeInfo leaves the current info unchanged.
    if (read)
        setInfo(*read.value);
}

void UpdateDialogState::setInfo(const UpgradeInfo &info)
{
    // Equal info emits nothing, so rebinding the same map from QML does not refresh every
    // property.
    if (info == m_info)
        return;
    m_info = info;
    Q_EMIT stateChanged();
}

void UpdateDialogState::setRequest(DialogRequest *request)
{
    if (request == m_request)
        return;
    m_request = request;
    Q_EMIT stateChanged();
}

QString UpdateDialogState::title() const
{
    return QStringLiteral("发现新版本 ") + m_info.latestVersion;
}

bool UpdateDialogState::installs() const
{
    const std::shared_ptr<UpdateInstaller> inst = installer();
    return inst && inst->canInstall(m_info);
}

QString UpdateDialogState::mainText() const
{
    // Without an installer for this answer, the button always offers the download page, whatever
    // the phase.
    if (!installs())
        return QStringLiteral("前往下载");
    switch (m_phase) {
    case Phase::Idle: return QStringLiteral("立即更新");
    case Phase::Downloading: return QStringLiteral("下载中...");
    case Phase::Done: return QStringLiteral("安装");
    }
    return QString();
}

double UpdateDialogState::progress() const
{
    // A total under 1 yields 0, and the ratio is capped at 1: 512 of 1024 gives 0.5, and 1100 of
    // 1000 gives 1.0.
    return m_total < 1 ? 0.0 : std::min(1.0, double(m_received) / double(m_total));
}

QString UpdateDialogState::progressText() const
{
    return StringUtils::capacity(m_received) + QStringLiteral(" / ") + StringUtils::capacity(m_total);
}

void UpdateDialogState::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT stateChanged();
}

void UpdateDialogState::toast(const QString &text)
{
    if (ProviderContainer *c = container())
        c->read(toasterProvider).show(text);
}

void UpdateDialogState::closeDialog()
{
    // A closer, when set, is used instead of the dialog request.
    if (m_closer)
        m_closer();
    else if (m_request)
        m_request->dismiss();
}

void UpdateDialogState::pressLater()
{
    // Later is ignored on a mandatory dialog and while a download runs.
    if (forced() || !laterEnabled())
        return;
    closeDialog();
}

bool UpdateDialogState::back()
{
    // Returning true marks the back press as handled even though a mandatory dialog stays open.
    if (forced())
        return true; // refused, but taken
    // The download is cancelled before closing, so it ends as cancelled, which shows no toast.
    if (m_cancel)
        m_cancel->cancel(QStringLiteral("dialog closed"));
    closeDialog();
    return true;
}

void UpdateDialogState::pressMain()
{
    // QML cannot await, so the task is started here and not waited for.
    runMain();
}

QCoro::Task<> UpdateDialogState::runMain()
{
    if (!mainEnabled())
        co_return;
    if (!installs()) {
        ProviderContainer *c = container();
        if (!c)
            co_return;
        launchExternalWebUrl(*c, updateDownloadPage());
        // A mandatory dialog stays open after the page is opened, so the user cannot go on without
        // updating.
        if (!forced())
            closeDialog();
        co_return;
    }
    if (m_phase == Phase::Done)
        co_await install(true);
    else
        co_await download();
}

QCoro::Task<> UpdateDialogState::download()
{
    std::shared_ptr<UpdateInstaller> inst = installer();
    if (!inst)
        co_return;
    // The dialog may be destroyed while the download is awaited; this guard is checked after each
    // resumption.
    QPointer<UpdateDialogState> self(this);
    QUrl shown(m_info.downloadUrl);
    shown.setQuery(QString());
    shown.setFragment(QString());
    // The cache path is derived from the full link, query included, while the log shows the link
    // without its query and fragment.
    const QString path = VerifiedUpdateInstaller::installerPath(m_info.downloadUrl);
    // Signed links carry their signature in the query: it never reaches the log.
    appLog().d(QStringLiteral("开始下载安装包: ") + shown.toString() + QStringLiteral(" → ") + path);
    CancelToken cancel;
    m_cancel = cancel;
    m_received = 0;
    // A total of 1 with 0 received shows an empty bar and never divides by zero.
    m_total = 1;
    setPhase(Phase::Downloading);
    Q_EMIT progressChanged();
    // The download works on a copy, so a later `setInfo` cannot change which file is fetched or
    // the digest it is checked against.
    const UpgradeInfo info = m_info;
    UpdateInstaller::Progress progress = [self](qint64 received, qint64 total) {
        if (!self)
            return;
        self->m_received = received;
        // An unknown length (0) is kept as 1, so `progress` stays defined.
        self->m_total = total > 0 ? total : 1;
        Q_EMIT self->progressChanged();
    };
    const InstallerDownload result = co_await inst->download(info, cancel, progress);
    if (!self)
        co_return;
    m_cancel.reset();
    switch (result.outcome) {
    case InstallerDownload::Outcome::cancelled:
        // Cancellation comes only from `back` or the destructor, both of which close the dialog,
        // so no message is shown and no state is reset.
        co_return;
    case InstallerDownload::Outcome::mismatch:
        appLog().e(QStringLiteral("下载安装包失败: "), result.error);
        toast(QStringLiteral("安装包校验失败，请重试"));
        // Both failures go back to Idle, so the main button starts a fresh download.
        setPhase(Phase::Idle);
        co_return;
    case InstallerDownload::Outcome::failed:
        appLog().e(QStringLiteral("下载安装包失败: "), result.error);
        toast(QStringLiteral("下载失败，请重试"));
        setPhase(Phase::Idle);
        co_return;
    case InstallerDownload::Outcome::ok:
        break;
    }
    m_path = result.path;
    // The bytes were hashed as they arrived, so the file is not read again before it starts.
    co_await install(false);
}

QCoro::Task<> UpdateDialogState::install(bool checkAgain)
{
    std::shared_ptr<UpdateInstaller> inst = installer();
    ProviderContainer *c = container();
    if (!inst || !c)
        co_return;
    QString error;
    const UpdateInstaller::StartOutcome outcome = inst->start(m_path, m_info, checkAgain, &error);
    if (outcome == UpdateInstaller::StartOutcome::mismatch) {
        // A file that fails its digest is deleted and forgotten, and the phase returns to Idle, so
        // the next press downloads again.
        QFile::remove(m_path);
        m_path.clear();
        toast(QStringLiteral("安装包校验失败，请重试"));
        setPhase(Phase::Idle);
        co_return;
    }
    if (outcome == UpdateInstaller::StartOutcome::failed) {
        appLog().e(QStringLiteral("打开安装包失败: "), error);
        toast(QStringLiteral("无法打开安装包，请手动打开下载文件"));
        // A file that verified but would not open is kept: in Done the main button retries the
        // start, hashing the file again first.
        setPhase(Phase::Done);
        co_return;
    }
    // The installer replaces the application: leave it the files, and start no second one.
    m_starting = true;
    // `m_starting` turns the main button off for the rest of the dialog's life.
    Q_EMIT stateChanged();
    // Shared handles and a guarded router are taken before the sleep, and only these locals are
    // used after it, since the dialog may be gone by then.
    std::shared_ptr<Clock> clock = c->handle(clockProvider);
    std::shared_ptr<AppExit> exit = c->handle(appExitProvider);
    QPointer<Router> router = &c->read(routerProvider);
    co_await clock->sleep(exitDelay);
    // The window's own way out, as the shell's double back takes it: a page with something to
    // lose is asked first, and work its leave started (the unsaved copy's save) ends before the
    // router closes the window.
    if (!router || !router->interceptWindowClose())
        exit->exit(0);
}
