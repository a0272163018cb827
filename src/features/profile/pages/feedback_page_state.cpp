/*
 * Sends the feedback text to the profile service. runSubmit rejects blank text, takes the keyboard
 * focus away, shows a loading dialog and submits under a child scope that also ends with the
 * account session. Success closes the page; a failure toasts the service's error text.
 */
#include "features/profile/pages/feedback_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/profile/services/profile_api_service.h"
#include "shared/core/provider_container.h"
#include "shared/services/dialog_service.h"
#include "shared/widgets/shared_dialogs.h"

FeedbackPageState::FeedbackPageState(QObject *parent) : RoutedPageState(parent) {}

void FeedbackPageState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void FeedbackPageState::submit()
{
    runSubmit();
}

QCoro::Task<> FeedbackPageState::runSubmit()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // Whitespace-only text counts as empty, and it is the trimmed text that is sent.
    const QString content = m_text.trimmed();
    if (content.isEmpty()) {
        toast(QStringLiteral("请输入建议内容"));
        co_return;
    }
    Q_EMIT focusReleased();
    LoadingDialogHandle loading = LoadingDialog::show(c->read(dialogServiceProvider));
    ProfileApiService &api = c->read(profileApiServiceProvider);
    // The page's and the account's: a sign-out ends it as a leave does, without a word.
    const WorkScopePtr work = scope()->child(QStringLiteral("feedback"));
    work->endWith(c->read(authProvider).session());
    const std::optional<ApiResult<Unit>> result = co_await within(work, api.submitFeedback(content, work->token()));
    // The dialog is ours whatever happened to the page.
    loading.close();
    // When the work scope ends before the answer, nothing is toasted and the page stays open.
    if (!result)
        co_return;
    if (result->isOk()) {
        toast(QStringLiteral("提交成功"));
        close();
    } else {
        toast(result->error().text());
    }
}
