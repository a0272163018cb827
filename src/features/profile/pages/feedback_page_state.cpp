#include "features/profile/pages/feedback_page_state.h"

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
    QPointer<ProviderContainer> c = container();
    if (!c)
        co_return;
    const QString content = m_text.trimmed();
    if (content.isEmpty()) {
        toast(QStringLiteral("请输入建议内容"));
        co_return;
    }
    QPointer<FeedbackPageState> self(this);
    Q_EMIT focusReleased();
    LoadingDialogHandle loading = LoadingDialog::show(c->read(dialogServiceProvider));
    ProfileApiService &api = c->read(profileApiServiceProvider);
    const ApiResult<Unit> result = co_await api.submitFeedback(content);
    // The dialog is ours whatever happened to the page.
    loading.close();
    if (!self || !isShown())
        co_return;
    if (result.isOk()) {
        toast(QStringLiteral("提交成功"));
        close();
    } else {
        toast(result.error().text());
    }
}
