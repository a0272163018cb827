#include "features/profile/pages/settings_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/profile/providers/wechat_binding.h"
#include "shared/core/provider_container.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/customer_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "shared/widgets/shared_dialogs.h"

namespace {
// Runs on values alone: the sign-out may take the page away.
QCoro::Task<> signOutToCancel(QPointer<ProviderContainer> c)
{
    co_await c->read(authProvider).logout();
    if (!c)
        co_return;
    const QString link = customerServiceLink(*c);
    const bool opened = co_await openCustomerServiceLink(*c, link);
    if (!c)
        co_return;
    Toaster &toaster = c->read(toasterProvider);
    if (!opened)
        toaster.show(QStringLiteral("联系微信客服失败，请确保您已经安装微信."));
    toaster.show(QStringLiteral("已退出登录，请联系客服完成注销"));
}
} // namespace

SettingsPageState::SettingsPageState(QObject *parent) : RoutedPageState(parent) {}

SettingsPageState::~SettingsPageState() = default;

void SettingsPageState::onAttached()
{
    ProviderContainer *c = container();
    m_theme = &c->read(themeModeProvider);
    connect(m_theme, &ThemeModeNotifier::stateChanged, this, &SettingsPageState::themeChanged);
    // Kept alive while the page shows, so the identity query runs when it opens.
    m_wechat = c->watch(wechatBindingProvider);
    Q_EMIT themeChanged();
}

QString SettingsPageState::themeText() const
{
    if (!m_theme)
        return QString();
    switch (m_theme->state()) {
    case ThemeMode::System: return QStringLiteral("跟随系统");
    case ThemeMode::Light: return QStringLiteral("浅色");
    case ThemeMode::Dark: return QStringLiteral("深色");
    }
    return QString();
}

bool SettingsPageState::wechatBound() const
{
    return m_wechat && m_wechat->value().hasValue() && m_wechat->value().value();
}

void SettingsPageState::cycleTheme()
{
    if (m_theme)
        m_theme->cycleTheme();
}

void SettingsPageState::cancelAccount()
{
    runCancelAccount();
}

QCoro::Task<> SettingsPageState::runCancelAccount()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // The service has no deletion endpoint: the staff does it, so the dialog says so and the
    // client never claims the account is gone.
    const std::optional<std::optional<bool>> answer = co_await within(
        scope(), ConfirmDialog::show(
                     c->read(dialogServiceProvider),
                     QStringLiteral("注销账号需由客服核实后办理，办理后将无法使用此账号登录。确认后将退出当前账号并打开客服页面。"),
                     QStringLiteral("确认"), QStringLiteral("注销账号"), QStringLiteral("取消")));
    if (!answer || *answer != true)
        co_return;
    // The sign-out and the customer service go on if the sign-out takes the page away.
    if (co_await within(scope(), signOutToCancel(c)))
        closeWhenOnTop();
}
