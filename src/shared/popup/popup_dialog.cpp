/*
 * Shows a configured popup as a QML dialog and runs its action. `showPopup` hands the popup to the
 * dialog as a variant map, and QML sets that map and its `DialogRequest` on a `PopupDialogState`.
 * The state's one work scope, `m_work`, ties these together. Closing, the request finishing or the
 * state's destruction ends it, and every await in `handleAction` is wrapped in `within(work, …)`,
 * so nothing continues after that. `runAction` starts `handleAction` only while no action is
 * running, and an action that completes closes the popup.
 */
#include "shared/popup/popup_dialog.h"

#include "shared/core/provider_container.h"
#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "shared/core/service_location.h"
#include "shared/core/sign_in_status.h"
#include "shared/features/share/share_dialog.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/providers/global_providers.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "shared/services/wechat_sdk.h"
#include "utils/logger.h"
#include "utils/store_launcher.h"
#include "utils/web_url.h"

#include <QJsonObject>

namespace {
// Action prefixes: the rest of the action string after the prefix is the web address or the route
// location.
const QString kJumpUrl = QStringLiteral("jump_url@");
const QString kJumpPage = QStringLiteral("jump_page@");
} // namespace

QCoro::Task<> PopupDialog::showPopup(DialogService &dialogs, PopupInfo popup)
{
    QVariantMap properties;
    // Passed as a plain variant map in the same JSON shape that `PopupDialogState::setPopupMap`
    // reads back.
    properties.insert(QStringLiteral("popup"), popup.toJson().toJsonValue().toObject().toVariantMap());
    const QUrl component = QmlDialogService::dialogUrl("PopupDialog.qml");
    co_await dialogs.showDialog(component, properties, false);
}

PopupDialogState::PopupDialogState(QObject *parent) : QObject(parent) {}

PopupDialogState::~PopupDialogState()
{
    // Ends the work on destruction, so an action still waiting stops instead of touching a
    // destroyed state.
    m_work->end();
}

ProviderContainer *PopupDialogState::container() const
{
    return ProviderContainer::of(this, m_container);
}

QVariantMap PopupDialogState::popupMap() const
{
    return m_popup.toJson().toJsonValue().toObject().toVariantMap();
}

void PopupDialogState::setPopupMap(const QVariantMap &map)
{
    // A map that does not read as a popup is ignored, and the current popup stays.
    const JsonRead<PopupInfo> read = PopupInfo::fromJson(QJsonObject::fromVariantMap(map));
    if (read)
        setPopup(*read.value);
}

void PopupDialogState::setPopup(const PopupInfo &popup)
{
    // Setting an equal popup emits nothing.
    if (popup == m_popup)
        return;
    m_popup = popup;
    Q_EMIT stateChanged();
}

void PopupDialogState::setRequest(DialogRequest *request)
{
    if (request == m_request)
        return;
    m_request = request;
    // However the dialog goes (with the page it opened over, too), its action's work ends.
    if (request)
        connect(request, &DialogRequest::finished, m_work->context(), [work = m_work] { work->end(); });
    Q_EMIT stateChanged();
}

QString PopupDialogState::imageUrl() const
{
    return webUrlOrEmpty(m_popup.imageUrl);
}

void PopupDialogState::close()
{
    // The work ends before the dialog goes, so a `handleAction` still awaiting sees it ended and
    // returns. A closer set by tests takes precedence over the request.
    m_work->end();
    if (m_closer)
        m_closer();
    else if (m_request)
        m_request->dismiss();
}

void PopupDialogState::runAction()
{
    // While an action runs, further taps are ignored; `m_running` is cleared only when the action
    // completes with its work still alive.
    if (!m_running)
        handleAction();
}

void PopupDialogState::miniProgramRefused(const QString &what)
{
    appLog().w(QStringLiteral("[Popup] WeChat did not take the request: ") + what);
    // With no container the refusal is only logged.
    if (ProviderContainer *c = container())
        c->read(toasterProvider).show(QStringLiteral("未检测到微信，无法打开小程序"));
}

QCoro::Task<> PopupDialogState::jumpPage(const QString &location)
{
    ProviderContainer *c = container();
    // Called only from `handleAction` after its container check, so `c` is not null here.
    Router &router = c->read(routerProvider);
    const std::optional<RouteMatch> match = matchLocation(router.routes(), location);
    if (!match || !match->route->openFromService) {
        appLog().w(QStringLiteral("未知 popup action: ") + m_popup.action);
        co_return;
    }
    // A tab is shown under the shell's rule: works and device need a signed-in user.
    const int tab = match->route->tab;
    // Instead of opening a tab that needs sign-in, login starts. `jumpPage` then returns normally,
    // and `handleAction` closes the popup.
    if ((tab == 1 || tab == 2) && !c->read(signInStatusProvider).isAuthenticated()) {
        c->read(loginLauncherProvider).startLogin();
        co_return;
    }
    co_await openServiceLocation(router, location);
}

QCoro::Task<> PopupDialogState::handleAction()
{
    // The popup goes (and its work ends) before the container: the work is the one check.
    ProviderContainer *const c = container();
    const WorkScopePtr work = m_work;
    if (!c || work->isEnded())
        co_return;
    // Marks the action as running and notifies QML before the first await.
    m_running = true;
    Q_EMIT stateChanged();
    const QString action = m_popup.action;
    // Every wait is within the popup's work: once it is closed (or gone), nothing more runs, says
    // or opens anything.
    if (action.isEmpty()) {
        // nothing to run
    } else if (action.startsWith(kJumpUrl)) {
        // The web page opens only web addresses: any other says "无法打开链接" there, with the
        // address, rather than the popup closing without a word.
        const QString url = action.mid(kJumpUrl.size());
        if (!url.isEmpty()) {
            // The popup waits for the task returned by the push before it closes.
            QCoro::Task<QVariant> showing = c->read(routerProvider).pushNamed(QStringLiteral("webView"), url);
            // An empty result means the work ended first. `close` has then already run, or the
            // state is gone, so no member is touched.
            if (!co_await within(work, std::move(showing)))
                co_return;
        }
    } else if (action.startsWith(kJumpPage)) {
        const QString location = action.mid(kJumpPage.size());
        if (!location.isEmpty()) {
            QCoro::Task<> jumping = jumpPage(location);
            if (!co_await within(work, std::move(jumping)))
                co_return;
        }
    } else if (action == QLatin1String("jump_online_customer_service")) {
        // The settings' link only: a popup has no built-in chat to fall back on. Settings that
        // failed at start are asked for again now.
        QCoro::Task<> loading = c->read(appSettingProvider).load();
        if (!co_await within(work, std::move(loading)))
            co_return;
        const QString link = c->read(appSettingProvider).wechatCustomerServiceLink();
        QCoro::Task<bool> opening = ShareDialog::openCustomerServiceChat(*c, link);
        // Empty if the work ended while waiting; `false` if the chat could not be opened, which
        // shows a toast.
        const std::optional<bool> opened = co_await within(work, std::move(opening));
        if (!opened)
            co_return;
        if (!*opened)
            c->read(toasterProvider).show(QStringLiteral("联系微信客服失败，请确保您已经安装微信"));
    } else if (action == QLatin1String("jump_store_to_rate_app")) {
        // Not awaited: the popup closes right after the store is launched.
        StoreLauncher::launchStore();
    } else if (action == QLatin1String("jump_to_wechat_miniprogram")) {
        WechatSdk &wechat = c->read(wechatSdkProvider);
        // A missing user name or path is passed as an empty string.
        QCoro::Task<bool> opening = wechat.openMiniProgram(m_popup.miniprogramUserName.value_or(QString()),
                                                           m_popup.miniprogramPath.value_or(QString()));
        const std::optional<bool> taken = co_await within(work, std::move(opening));
        if (!taken)
            co_return;
        if (!*taken)
            miniProgramRefused(action);
    } else if (action == QLatin1String("share_miniprogram_to_wechat")) {
        WechatSdk &wechat = c->read(wechatSdkProvider);
        QCoro::Task<bool> sharing = wechat.shareMiniProgram(
            m_popup.miniprogramWebPageUrl.value_or(QString()), m_popup.miniprogramUserName.value_or(QString()),
            m_popup.miniprogramPath.value_or(QString()), m_popup.miniprogramTitle.value_or(QStringLiteral("Miravo")));
        const std::optional<bool> taken = co_await within(work, std::move(sharing));
        if (!taken)
            co_return;
        if (!*taken)
            miniProgramRefused(action);
    } else {
        // An unknown action is only logged; the popup still closes below.
        appLog().w(QStringLiteral("未知 popup action: ") + action);
    }
    if (work->isEnded())
        co_return;
    // Reset and announced before `close`, which ends the work and dismisses the dialog.
    m_running = false;
    Q_EMIT stateChanged();
    close();
}
