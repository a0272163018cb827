/*
 * Decides whether the service's upgrade answer opens the dialog: the request runs within the
 * owner's scope, failures and "no update" return false, and an optional update is limited by a UTC
 * day number kept in the preferences, while a forced one skips that check.
 */
#include "shared/upgrade/upgrade_checker.h"

#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/upgrade/upgrade_api_service.h"

namespace {
constexpr qint64 kUpgradeMsPerDay = 86'400'000;
}

UpgradeChecker::UpgradeChecker(std::shared_ptr<UpgradeApiService> api, AppPreferences &preferences, Clock &clock,
                               ShowDialog showDialog)
    : m_api(std::move(api)), m_preferences(preferences), m_clock(clock), m_showDialog(std::move(showDialog))
{
}

// Rounds towards minus infinity. For -1 ms it gives -((1 + 86,399,999) / 86,400,000) = -1, the day
// before the epoch, where plain division would give 0.
qint64 UpgradeChecker::utcDay(qint64 msSinceEpoch)
{
    // Floor, also before 1970.
    return msSinceEpoch >= 0 ? msSinceEpoch / kUpgradeMsPerDay : -((-msSinceEpoch + kUpgradeMsPerDay - 1) / kUpgradeMsPerDay);
}

QCoro::Task<ApiResult<UpgradeInfo>> UpgradeChecker::checkForUpdate()
{
    co_return co_await m_api->getUpgradeInfo();
}

QCoro::Task<bool> UpgradeChecker::checkAndShowIfNeeded(WorkScopePtr owner)
{
    // An empty optional means the owner's scope ended first, so nothing is shown.
    const std::optional<ApiResult<UpgradeInfo>> result = co_await within(owner, checkForUpdate());
    if (!result)
        co_return false;
    if (result->isErr())
        co_return false;
    const UpgradeInfo info = result->value();
    if (!info.hasUpdate)
        co_return false;
    if (!info.forceUpdate) {
        const qint64 today = utcDay(m_clock.now().toMSecsSinceEpoch());
        if (m_preferences.lastUpdateShowTime() >= today)
            co_return false;
        // The day is stored before the dialog opens, so a second call on the same day returns
        // false.
        m_preferences.setLastUpdateShowTime(today);
    }
    if (m_showDialog)
        m_showDialog(info);
    co_return true;
}
