/*
 * Decides which of the popups the service returns for a page event get shown, and shows them in
 * turn. The provider wires the manager to a show callback that opens each popup through the dialog
 * layer, and `init` must supply the API client and preferences before `check` does anything.
 * `check` fetches the list, tests each popup against its stored day stamp and interval, records
 * the stamp, waits out the popup's delay and awaits its closing before the next one. It stops as
 * soon as the navigator is unmounted or the manager is destroyed.
 */
#include "shared/popup/popup_manager.h"

#include "shared/core/router.h"
#include "shared/popup/popup_api_service.h"
#include "shared/popup/popup_dialog.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "utils/logger.h"

#include <exception>

const Provider<PopupManager> popupManagerProvider{"popupManagerProvider", [](ProviderContainer &c) {
    // The dialog layer is read when a popup shows: it needs the router, which needs this manager.
    QPointer<ProviderContainer> container(&c);
    auto show = [container](PopupInfo popup) -> QCoro::Task<> {
        // The container may be gone by the time a popup is due; then nothing is shown and the task
        // completes at once.
        if (!container)
            co_return;
        std::shared_ptr<DialogService> dialogs = container->handle(dialogServiceProvider);
        co_await PopupDialog::showPopup(*dialogs, popup);
    };
    return std::make_shared<PopupManager>(c.read(clockProvider), show);
}};

namespace {
constexpr qint64 kPopupMsPerDay = 86'400'000;
}

bool PopupContext::isMounted() const
{
    if (!router)
        return false;
    // A negative navigator stands for the root stack, which counts as mounted for as long as the
    // router lives.
    if (navigator < 0)
        return true;
    // A tab navigator counts only while its shell, remembered by key, is still on the root stack.
    for (const RoutePage &page : router->rootStack()) {
        if (page.isShell && page.key == shellKey)
            return true;
    }
    return false;
}

PopupContext PopupContext::of(Router *router, int navigator)
{
    PopupContext context{router, navigator, 0};
    if (router && navigator >= 0) {
        for (const RoutePage &page : router->rootStack()) {
            // Each shell on the root stack overwrites the key, so the last one wins; with no shell
            // the key stays 0 and isMounted finds no match.
            if (page.isShell)
                context.shellKey = page.key;
        }
    }
    return context;
}

PopupManager::PopupManager(Clock &clock, ShowPopup show, QObject *parent)
    : QObject(parent), m_clock(clock), m_show(std::move(show))
{
}

PopupManager::~PopupManager() = default;

void PopupManager::init(ApiClient &client, AppPreferences &preferences)
{
    m_api = std::make_shared<PopupApiService>(client);
    m_preferences = &preferences;
}

qint64 PopupManager::hourStamp(qint64 msSinceEpoch)
{
    // Floor division, so times before the epoch fall into the earlier day: 90,000,000 ms gives day
    // 1 and stamp 24, while -1 ms gives day -1 and stamp -24.
    const qint64 day = msSinceEpoch >= 0 ? msSinceEpoch / kPopupMsPerDay
                                         : -((-msSinceEpoch + kPopupMsPerDay - 1) / kPopupMsPerDay);
    return day * 24;
}

QCoro::Task<> PopupManager::check(PopupContext context, QString page, QString event)
{
    if (!context.isMounted())
        co_return;
    if (!m_api || !m_preferences) {
        appLog().w(QStringLiteral("PopupManager 未初始化，跳过弹窗检查"));
        co_return;
    }
    QPointer<PopupManager> self(this);
    // The local copy keeps the service alive across the await even if a later init replaces m_api.
    std::shared_ptr<PopupApiService> api = m_api;
    const ApiResult<QList<PopupInfo>> result = co_await api->getPopups(page, event);
    // An error or an empty list ends the check silently, and so does destruction of the manager
    // during the request.
    if (!self || result.isErr() || result.value().isEmpty())
        co_return;
    try {
        const QList<PopupInfo> popups = result.value();
        const qint64 now = hourStamp(m_clock.now().toMSecsSinceEpoch());
        for (const PopupInfo &popup : popups) {
            if (!context.isMounted() || !self)
                co_return;
            // A popup with no stored stamp reads as 0, so it always passes the interval test.
            const qint64 last = m_preferences->popupStamp(popup.name).value_or(0);
            // Both stamps are day starts counted in hours. With an interval of 24, a popup shown
            // yesterday (difference 24) shows again today. With 36 it needs two days (difference
            // 48). Force skips the test.
            if (now - last < popup.popupIntervalHours && !popup.force)
                continue;
            // Counted as shown from here, even when the navigator goes during the delay.
            m_preferences->setPopupStamp(popup.name, now);
            if (popup.showDelaySeconds > 0) {
                const std::chrono::seconds delay(popup.showDelaySeconds);
                co_await m_clock.sleep(delay);
            }
            if (!self || !context.isMounted())
                co_return;
            // Calling a copy keeps the callback alive for the whole await, whatever happens to the
            // manager meanwhile.
            ShowPopup show = m_show;
            co_await show(popup);
        }
    } catch (const std::exception &e) {
        // Exceptions are logged here instead of propagating, so awaiting check does not throw.
        appLog().e(QStringLiteral("PopupManager.check 失败: "), QString::fromUtf8(e.what()));
    }
}
