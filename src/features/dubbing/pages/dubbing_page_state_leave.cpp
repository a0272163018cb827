#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/draft_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/text_controller.h"

// ---- leaving ----

namespace {
// The copy is the account's, not the editor's: it runs within the session on values alone (the
// editor is gone by then) and ends at a sign-out.
QCoro::Task<> saveUnsavedCopy(WorkScopePtr session, std::shared_ptr<DraftService> drafts, QString text)
{
    QCoro::Task<> saving = drafts->saveUnsaved(std::move(text));
    co_await within(std::move(session), std::move(saving));
}
} // namespace

bool DubbingPageState::hasUnsavedText() const
{
    return !m_text->text().trimmed().isEmpty() && !showsSavedDraft();
}

DraftParam DubbingPageState::draftBody(const QString &text) const
{
    return container()->watch(draftServiceProvider)->buildDraftParam(text);
}

bool DubbingPageState::showsSavedDraft() const
{
    // A draft still opening (its voice looked up) holds nothing of the user's but its text.
    if (m_openingDraftText)
        return m_text->text() == *m_openingDraftText;
    const DubbingStateEditing *editing = dubbing().editing();
    return m_savedDraft && editing && editing->draftId && draftBody(m_text->text()) == *m_savedDraft;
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

bool DubbingPageState::holdsSomething() const
{
    return !scope()->isEnded() && !m_leaving && (m_exporting || m_processingShown || hasUnsavedText());
}

QCoro::Task<Router::LeaveAnswer> DubbingPageState::askToLeave()
{
    if (scope()->isEnded())
        co_return Router::LeaveAnswer{};
    if (refuseOrCancelWork())
        co_return Router::LeaveAnswer{};
    if (m_player)
        m_player->stop(false, false);
    if (!hasUnsavedText())
        co_return Router::LeaveAnswer{true, {}, {}};
    // The question is asked over silence: a mix asked for just before it (a slider, a drag) does
    // not start under it. An editor that stays previews anew.
    const PreviewCover cover(*this);
    Q_EMIT focusTaken();
    const QString content = QStringLiteral("当前作品未保存，保存草稿便于下次编辑");
    const QString confirm = QStringLiteral("保存草稿");
    const QString title = QStringLiteral("提示");
    const std::optional<QString> secondary = QStringLiteral("直接退出");
    DialogService &dialogs = container()->read(dialogServiceProvider);
    const std::optional<std::optional<bool>> answer =
        co_await within(scope(), ConfirmDialog::show(dialogs, content, confirm, title, secondary));
    if (!answer)
        co_return Router::LeaveAnswer{};
    // Closed without a choice: the editor stays.
    if (!*answer)
        co_return Router::LeaveAnswer{};
    if (**answer) {
        const bool saved = co_await saveDraft();
        co_return saved ? Router::LeaveAnswer{true, {}, {}} : Router::LeaveAnswer{};
    }
    // The unsaved copy, like the draft, is of the editor as it was opened.
    if (!co_await untilOpened())
        co_return Router::LeaveAnswer{};
    co_return unsavedCopyOnLeaving();
}

Router::LeaveAnswer DubbingPageState::unsavedCopyOnLeaving()
{
    ProviderContainer &c = *container();
    if (!c.read(authProvider).isAuthenticated())
        return {true, {}, {}};
    const WorkScopePtr session = c.read(authProvider).session();
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    const QString text = m_text->text();
    return {true, [session, drafts, text] { return saveUnsavedCopy(session, drafts, text); }, QStringLiteral("正在保存…")};
}

QCoro::Task<bool> DubbingPageState::saveDraft()
{
    ProviderContainer &c = *container();
    if (!c.read(authProvider).isAuthenticated()) {
        c.read(loginLauncherProvider).startLogin();
        co_return false;
    }
    LoadingDialogHandle loading = LoadingDialog::show(c.read(dialogServiceProvider), QStringLiteral("保存中..."));
    // A save asked for during the opening's voice lookup waits for it: before, the editor holds no
    // draft id nor settings, and a second draft with the defaults would be made.
    if (!co_await untilOpened()) {
        loading.close();
        co_return false;
    }
    const DubbingStateEditing *editing = dubbing().editing();
    const std::optional<QString> draftId = editing ? editing->draftId : std::nullopt;
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    // What is sent is what the draft holds from now on, whatever is typed while it is sent.
    const QString text = m_text->text();
    const DraftParam body = draftBody(text);
    // The draft is the page's and the account's: leaving or a sign-out drops its answer.
    const WorkScopePtr saving = scope()->child(QStringLiteral("draft save"));
    saving->endWith(c.read(authProvider).session());
    const std::optional<std::optional<QString>> saved = co_await within(saving, drafts->save(text, draftId));
    saving->end();
    loading.close();
    if (!saved)
        co_return false;
    // The dubbing is that draft from now on: a later save updates it, never makes a second one.
    if (*saved) {
        dubbing().setDraftId(**saved);
        m_savedDraft = body;
    }
    toast(*saved ? QStringLiteral("保存成功") : QStringLiteral("保存失败"));
    co_return saved->has_value();
}
