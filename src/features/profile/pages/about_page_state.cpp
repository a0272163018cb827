/*
 * Backs the about page: the contact lines are constants fixed at build time, while start records
 * the app version once and kicks off an update check through the checker made in onAttached.
 * checkForUpdates and runTapUpdate share m_checking, so a check never overlaps a running one. A
 * tap awaits a fresh check before choosing between the update dialog and a toast. Every change
 * reaches the view through the single stateChanged signal.
 */
#include "features/profile/pages/about_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/upgrade/upgrade_api_service.h"
#include "shared/upgrade/upgrade_checker.h"
#include "utils/platform_utils.h"

#include "build_config.h"

AboutPageState::AboutPageState(QObject *parent) : RoutedPageState(parent) {}

AboutPageState::~AboutPageState() = default;

QString AboutPageState::officialAccount() const
{
    return QStringLiteral(MIRAVO_ABOUT_OFFICIAL_ACCOUNT);
}

QString AboutPageState::contactHeading() const
{
    return QStringLiteral(MIRAVO_ABOUT_CONTACT_HEADING);
}

QString AboutPageState::contactEmail() const
{
    return QStringLiteral(MIRAVO_ABOUT_CONTACT_EMAIL);
}

QString AboutPageState::company() const
{
    return QStringLiteral(MIRAVO_ABOUT_COMPANY);
}

// Must run before start: without a checker, checkForUpdates returns at once and the status stays
// blank.
void AboutPageState::onAttached()
{
    ProviderContainer *c = container();
    m_checker = makeUpgradeChecker(*c);
}

void AboutPageState::start()
{
    // Repeated calls from the view are harmless, and a page whose scope has already ended does
    // nothing.
    if (m_started || scope()->isEnded())
        return;
    m_started = true;
    m_version = PlatformUtils::getAppVersion();
    Q_EMIT stateChanged();
    // Not awaited, so the version shows at once while the check runs.
    checkForUpdates();
}

QCoro::Task<> AboutPageState::checkForUpdates()
{
    if (m_checking || !m_checker)
        co_return;
    // The local copy keeps the checker alive across the suspension even if m_checker is replaced
    // meanwhile.
    std::shared_ptr<UpgradeChecker> checker = m_checker;
    m_checking = true;
    Q_EMIT stateChanged();
    const std::optional<ApiResult<UpgradeInfo>> result = co_await within(scope(), checker->checkForUpdate());
    // An empty optional means the page's scope ended first; no member is touched then.
    if (!result)
        co_return;
    m_checking = false;
    // A failed check keeps the previous m_info and status text; only m_checking is cleared.
    if (result->isOk()) {
        m_info = result->value();
        m_hasUpdate = m_info->hasUpdate;
        // An answer with hasUpdate true and latestVersion "2.1.0" shows "2.1.0"; any other answer
        // shows 无新版本.
        m_updateStatus = m_hasUpdate ? m_info->latestVersion : QStringLiteral("无新版本");
    }
    Q_EMIT stateChanged();
}

void AboutPageState::tapUpdate()
{
    runTapUpdate();
}

QCoro::Task<> AboutPageState::runTapUpdate()
{
    if (m_checking) {
        toast(QStringLiteral("正在检查更新中..."));
        co_return;
    }
    // A tap always runs a fresh check before deciding; if the scope ends during it, nothing is
    // shown.
    if (!co_await within(scope(), checkForUpdates()))
        co_return;
    if (m_hasUpdate && m_info) {
        // Over this page: an answer that comes while an agreement covers it waits for the user's return.
        whenOnTop([this, info = *m_info] { UpdateDialog::show(container()->read(dialogServiceProvider), info); });
        co_return;
    }
    toast(QStringLiteral("当前已是最新版本"));
}

void AboutPageState::openAgreement(const QString &name)
{
    if (!router())
        return;
    // Any name other than privacy_policy gets the user agreement title, and the name itself goes
    // to the markdown route as its argument.
    const QString title = name == QLatin1String("privacy_policy") ? QStringLiteral("隐私政策")
                                                                  : QStringLiteral("用户使用协议");
    router()->pushNamed(QStringLiteral("markdown"), {}, {{QStringLiteral("name"), name}},
                        {{QStringLiteral("title"), title}});
}
