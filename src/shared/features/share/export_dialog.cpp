/*
 * Drives the download progress dialog. `show` opens the QML dialog unless the cache file already
 * exists. The dialog's state object runs the download once when started, updates the progress text
 * and closes with true, false or nothing. Every close goes through `safeClose`, which runs once,
 * cancels the transfer and emits `closeRequested` on the next loop turn.
 */
#include "shared/features/share/export_dialog.h"

#include "shared/core/api_client.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/features/share/audio_file_download.h"
#include "shared/providers/global_providers.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "utils/string_utils.h"

#include <QFileInfo>
#include <QTimer>

QCoro::Task<std::optional<bool>> ExportDialog::show(ProviderContainer &container, QString url, QString savePath)
{
    // An existing file counts as finished, since only complete downloads are renamed into the
    // cache.
    if (QFileInfo::exists(savePath))
        co_return true;
    QVariantMap properties{{QStringLiteral("url"), url}, {QStringLiteral("savePath"), savePath}};
    const QUrl component(QStringLiteral("qrc:/qt/qml/Miravo/shared/features/share/ExportDialog.qml"));
    QCoro::Task<std::optional<QVariant>> shown =
        container.read(dialogServiceProvider).showBlurDialog(component, std::move(properties));
    const std::optional<QVariant> answer = co_await shown;
    // Any answer that is not a bool, including a dialog closed without one, is read as none.
    if (!answer || answer->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return answer->toBool();
}

ExportDialogState::ExportDialogState(QObject *parent)
    : QObject(parent)
{
}

ExportDialogState::~ExportDialogState()
{
    // A dialog that leaves the screen takes its transfer with it.
    m_cancel.cancel(QStringLiteral("关闭对话框"));
}

void ExportDialogState::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void ExportDialogState::setSavePath(const QString &path)
{
    if (path == m_savePath)
        return;
    m_savePath = path;
    Q_EMIT savePathChanged();
}

QString ExportDialogState::progressTextFor(qint64 received, qint64 total)
{
    // A negative total is unknown, so only the received size shows; otherwise the text is
    // received/total.
    if (total < 0)
        return StringUtils::capacity(received);
    return StringUtils::capacity(received) + u'/' + StringUtils::capacity(total);
}

void ExportDialogState::start()
{
    if (m_started)
        return;
    m_started = true;
    run();
}

void ExportDialogState::cancel()
{
    safeClose(std::nullopt);
}

QCoro::Task<> ExportDialogState::run()
{
    ProviderContainer *container = ProviderContainer::of(this, m_container);
    if (!container) {
        safeClose(std::nullopt);
        co_return;
    }
    const std::shared_ptr<Clock> clock = container->handle(clockProvider);
    const std::shared_ptr<Toaster> toaster = container->handle(toasterProvider);
    // The dialog may be destroyed while the download runs, so the guard is checked before each
    // touch.
    QPointer<ExportDialogState> self(this);
    auto progress = [self](qint64 received, qint64 total) {
        if (!self)
            return;
        self->m_progressText = progressTextFor(received, total);
        Q_EMIT self->progressTextChanged();
    };
    // The account's download: its sign-out ends it and closes the dialog without a word. (A
    // container that never made the service's client has no session to end.)
    const std::shared_ptr<ApiClient> api = container->existing(apiClientProvider);
    // Without a client, a local scope that nothing ends lets the download run to its own end.
    const WorkScopePtr session = api ? api->session() : WorkScope::create(QStringLiteral("no session"));
    QCoro::Task<AudioFileDownloadResult> download =
        downloadAudioFile(*clock, m_url, m_savePath, m_cancel, std::move(progress));
    // If the session ends first, this gives none at once and the dialog closes without a toast;
    // the transfer stops when that close cancels m_cancel.
    const std::optional<AudioFileDownloadResult> answer = co_await within(session, std::move(download));
    if (!answer) {
        if (self)
            self->safeClose(std::nullopt);
        co_return;
    }
    const AudioFileDownloadResult &result = *answer;
    switch (result.kind) {
    case AudioFileDownloadResult::Kind::Saved:
        if (self)
            self->safeClose(true);
        break;
    case AudioFileDownloadResult::Kind::NotOk:
        if (self)
            self->safeClose(false);
        break;
    case AudioFileDownloadResult::Kind::Failed:
        // The toaster is held here, so the failure text still shows after the dialog is gone.
        toaster->show(result.message);
        if (self)
            self->safeClose(std::nullopt);
        break;
    }
}

void ExportDialogState::safeClose(std::optional<bool> result)
{
    if (m_closed)
        return;
    // Setting the flag first makes any reentrant close from the emitted signal return early.
    m_closed = true;
    Q_EMIT closedChanged();
    m_cancel.cancel(QStringLiteral("关闭对话框"));
    const QVariant value = result ? QVariant(*result) : QVariant();
    // After the current frame, so a close never runs inside the handler that caused it.
    QTimer::singleShot(0, this, [this, value] { Q_EMIT closeRequested(value); });
}
