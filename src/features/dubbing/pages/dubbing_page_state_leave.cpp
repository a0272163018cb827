#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/draft_service.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/text_controller.h"

#include <QPointer>

// ---- leaving ----

bool DubbingPageState::hasUnsavedText() const
{
    return !m_text->text().trimmed().isEmpty();
}

bool DubbingPageState::refuseOrCancelWork()
{
    if (m_exporting) {
        toast(QStringLiteral("正在导出，请稍候"));
        return true;
    }
    if (m_processingShown) {
        cancelProcessing();
        return true;
    }
    return false;
}

bool DubbingPageState::interceptWindowClose()
{
    // Covered by a picker or the correction page, the editor still asks.
    if (!isMounted())
        return false;
    return m_leave.interceptWindowClose();
}

void DubbingPageState::handleBack()
{
    handleBackTask();
}

QCoro::Task<> DubbingPageState::handleBackTask()
{
    return m_leave.requestLeave();
}

QCoro::Task<bool> DubbingPageState::askToLeaveTask()
{
    if (!isMounted())
        co_return false;
    if (m_player)
        m_player->stop(false, false);
    if (!hasUnsavedText()) {
        m_leaving = true;
        closeWhenOnTop();
        co_return true;
    }
    Q_EMIT focusTaken();
    QPointer<DubbingPageState> self(this);
    const QString content = QStringLiteral("当前作品未保存，保存草稿便于下次编辑");
    const QString confirm = QStringLiteral("保存草稿");
    const QString title = QStringLiteral("提示");
    const std::optional<QString> secondary = QStringLiteral("直接退出");
    DialogService &dialogs = container()->read(dialogServiceProvider);
    const std::optional<bool> answer = co_await ConfirmDialog::show(dialogs, content, confirm, title, secondary);
    if (!self || !isMounted())
        co_return false;
    const int choice = !answer ? 2 : (*answer ? 0 : 1);
    if (choice == 0) {
        co_await saveAndExit();
        co_return !self || !self->isShown();
    }
    if (choice == 1) {
        // The unsaved copy, like the draft, is of the editor as it was opened; a page that went
        // meanwhile has left.
        if (!co_await untilOpened())
            co_return true;
        // Leaves at once; completes when the unsaved copy's save has ended, the editor gone.
        co_await saveUnsavedDraftAndExit();
        co_return true;
    }
    co_return false;
}

QCoro::Task<> DubbingPageState::saveAndExit()
{
    ProviderContainer &c = *container();
    if (!c.read(authProvider).isAuthenticated()) {
        c.read(loginLauncherProvider).startLogin();
        co_return;
    }
    QPointer<DubbingPageState> self(this);
    LoadingDialogHandle loading = LoadingDialog::show(c.read(dialogServiceProvider), QStringLiteral("保存中..."));
    // A save asked for during the opening's voice lookup waits for it: before, the editor holds no
    // draft id nor settings, and a second draft with the defaults would be made.
    if (!co_await untilOpened()) {
        loading.close();
        co_return;
    }
    const DubbingStateEditing *editing = dubbing().editing();
    const std::optional<QString> draftId = editing ? editing->draftId : std::nullopt;
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    const bool ok = co_await drafts->save(m_text->text(), draftId);
    loading.close();
    if (!self || !isMounted())
        co_return;
    if (ok) {
        toast(QStringLiteral("保存成功"));
        m_leaving = true;
        closeWhenOnTop(false);
    } else {
        toast(QStringLiteral("保存失败"));
    }
}

QCoro::Task<> DubbingPageState::saveUnsavedDraftAndExit()
{
    ProviderContainer &c = *container();
    const QString text = m_text->text();
    const bool signedIn = c.read(authProvider).isAuthenticated();
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    m_leaving = true;
    closeWhenOnTop();
    if (signedIn)
        co_await drafts->saveUnsaved(text);
}
