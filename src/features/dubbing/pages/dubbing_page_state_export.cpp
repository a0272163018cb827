#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

// ---- export ----

bool DubbingPageState::downloadEnabled() const
{
    return hasSynthesis() && !DubbingSelectors::isProcessing(dubbing().state());
}

QString DubbingPageState::exportText() const
{
    if (!container())
        return QStringLiteral("准备中...");
    const auto *exporting = std::get_if<DubbingStateExporting>(&dubbing().state());
    if (!exporting)
        return QStringLiteral("准备中...");
    switch (exporting->step) {
    case ExportStep::mixing:
        return QStringLiteral("混音中...");
    case ExportStep::encoding:
        return QStringLiteral("编码中...");
    case ExportStep::uploading:
        return QStringLiteral("上传中...");
    case ExportStep::saving:
        return QStringLiteral("保存中...");
    }
    return QStringLiteral("准备中...");
}

int DubbingPageState::exportPercent() const
{
    if (!container())
        return 0;
    const auto *exporting = std::get_if<DubbingStateExporting>(&dubbing().state());
    return exporting ? exporting->percent : 0;
}

QCoro::Task<> DubbingPageState::handleExportTask(std::optional<QString> retryTitle)
{
    if (!container() || scope()->isEnded())
        co_return;
    ProviderContainer &c = *container();
    DubbingNotifier &notifier = dubbing();
    const DubbingStateEditing *editing = notifier.editing();
    if (!editing) {
        toast(QStringLiteral("无法导出"));
        co_return;
    }
    if (!editing->ttsResult) {
        toast(QStringLiteral("请先合成语音"));
        co_return;
    }
    if (c.watch(needNewTtsProvider)->value()) {
        toast(QStringLiteral("请播放试听最新效果"));
        co_return;
    }
    m_player->stop();
    // The name, the hint and the panel are shown over silence, as the leave question is.
    const PreviewCover cover(*this);
    QString title;
    if (retryTitle) {
        title = *retryTitle;
    } else {
        DialogService &dialogs = c.read(dialogServiceProvider);
        const QString defaultName = StringUtils::getDubbingName(editing->text.trimmed());
        const std::optional<std::optional<QString>> name = co_await within(scope(), dialogs.showInput(defaultName));
        if (!name || !*name || (*name)->isEmpty())
            co_return;
        title = **name;
        AppPreferences &preferences = c.read(appPreferencesProvider);
        const std::optional<bool> goAhead = co_await within(scope(), DownloadHintDialog::show(dialogs, preferences));
        if (!goAhead || !*goAhead)
            co_return;
    }
    m_retryTitle = title;
    m_exportShown = true;
    m_exporting = true;
    Q_EMIT exportChanged();
    // The export itself cannot be cancelled once sent: leaving the page only stops waiting for it.
    const std::optional<std::optional<ApiError>> signInFailure =
        co_await within(scope(), notifier.exportDubbing(title));
    if (!signInFailure)
        co_return;
    m_exporting = false;
    // A sign-in failure: the request layer already started the login.
    if (m_exportShown && !std::holds_alternative<DubbingStateExporting>(notifier.state())) {
        m_exportShown = false;
        Q_EMIT exportChanged();
    }
}

void DubbingPageState::onDubbingStateChanged(const DubbingState &previous, const DubbingState &next)
{
    followShownSpeaker();
    Q_EMIT editorChanged();
    // Before a preview, the bar's total is the synthesis result's length.
    Q_EMIT playerChanged();
    updateProcessingPanel();
    if (const auto *exporting = std::get_if<DubbingStateExporting>(&next)) {
        appLog().d(QStringLiteral("[DubbingPage] Exporting: %1 %2%").arg(exporting->message).arg(exporting->percent));
        Q_EMIT exportChanged();
        return;
    }
    // The progress panel closes at the first state that is not an export: also the editing state
    // an export passes through while it redoes an expired voice or music, after which the export
    // goes on without it (leaving stays refused until it ends).
    if (m_exportShown) {
        m_exportShown = false;
        Q_EMIT exportChanged();
    }
    if (scope()->isEnded())
        return;
    if (const auto *completed = std::get_if<DubbingStateExportCompleted>(&next)) {
        appLog().d(QStringLiteral("[DubbingPage] Export completed, workId: ") + completed->workId);
        // The text is in the work now. A page over the editor (a login for a lost sign-in) stays
        // until it goes; 作品 then takes the editor's place, not that page's.
        m_leaving = true;
        const QVariantMap extra{{QStringLiteral("showShareDialog"), true}, {QStringLiteral("workId"), completed->workId}};
        replaceWhenOnTop(QStringLiteral("myWorks"), extra);
        return;
    }
    // Whatever ends in the error case (an export, or the recovery of an expired voice or music,
    // which fails from the editing state), the editor says it once and is the user's again: the
    // error case takes no edit, no voice, no preview and no draft id.
    const auto *error = std::get_if<DubbingStateError>(&next);
    if (!error)
        return;
    if (error->errorType == QLatin1String("quota_exceeded")) {
        handleQuotaExceeded();
        return;
    }
    appLog().d(QStringLiteral("[DubbingPage] Export error: ") + error->message);
    // A voice that could not be made again: the synthesis has already said why.
    const bool voiceRedoSaid = error->errorType == QLatin1String("tts_cache_expired")
                               && !std::holds_alternative<DubbingStateExporting>(previous);
    if (!voiceRedoSaid)
        toast(error->message);
    dubbing().clearError();
}

QCoro::Task<> DubbingPageState::handleQuotaExceeded()
{
    dubbing().clearError();
    // The pause and the purchase page are the page's: they end with it, and a page that came
    // over the editor meanwhile (a login for a lost sign-in) goes before the purchase opens.
    Clock &clock = container()->read(clockProvider);
    const std::chrono::milliseconds pause(150);
    if (!co_await within(scope(), clock.sleep(pause)))
        co_return;
    if (!co_await onTop(scope()))
        co_return;
    const QString route = QStringLiteral("purchasePackage");
    const std::optional<QVariant> answer = co_await within(scope(), router()->pushNamed(route));
    if (!answer)
        co_return;
    if (answer->metaType() == QMetaType::fromType<bool>() && answer->toBool())
        co_await handleExportTask(m_retryTitle);
}

