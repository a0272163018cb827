#pragma once

#include "shared/core/api_error.h"
#include "shared/core/work_scope.h"
#include "shared/upgrade/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class AppPreferences;
class Clock;
class UpgradeApiService;

// Asks the service for an update and offers it: a mandatory one at every start of the shell,
// an optional one at most once per UTC day.
class UpgradeChecker {
public:
    // Opens the update dialog for an answer; not awaited by the checker.
    using ShowDialog = std::function<void(const UpgradeInfo &)>;

    UpgradeChecker(std::shared_ptr<UpgradeApiService> api, AppPreferences &preferences, Clock &clock,
                   ShowDialog showDialog);

    // The service's answer, unchanged.
    QCoro::Task<ApiResult<UpgradeInfo>> checkForUpdate();
    // True when the dialog was opened. `owner` is the scope of the navigator the dialog belongs
    // to: once it has ended, nothing is shown.
    QCoro::Task<bool> checkAndShowIfNeeded(WorkScopePtr owner);

    // Whole UTC days since the epoch.
    static qint64 utcDay(qint64 msSinceEpoch);

private:
    std::shared_ptr<UpgradeApiService> m_api;
    AppPreferences &m_preferences;
    Clock &m_clock;
    ShowDialog m_showDialog;
};
