/*
 * Drives the 我的 tab. start binds to the provider container, then follows the auth and profile
 * notifiers and the cache size, turning their changes into stateChanged and cacheSizeChanged. Each
 * getter derived from the profile returns an empty or default value unless the user is signed in
 * and a profile is loaded. Taps go through activate, which either pushes a named route or runs a
 * coroutine for customer service, the store, cache clearing or sign-out. Pull-to-refresh runs in a
 * child work scope held in m_refresh, and the end of that scope drives the refreshing property.
 */
#include "features/profile/pages/profile_page_state.h"

#include "config/app_config.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/profile/dialogs/login_out_dialog.h"
#include "features/profile/providers/cache_size.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/customer_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/logger.h"
#include "utils/store_launcher.h"
#include "utils/web_url.h"

ProfilePageState::ProfilePageState(QObject *parent) : PageState(parent) {}

ProfilePageState::~ProfilePageState() = default;

void ProfilePageState::start()
{
    // m_started is set only once a container has been found, so a call made too early can be
    // repeated later.
    if (m_started)
        return;
    // Tests give the container directly; in QML it is the engine's.
    setContainer(ProviderContainer::of(this, container()));
    ProviderContainer *c = container();
    if (!c) {
        appLog().w(QStringLiteral("[ProfilePage] no provider container"));
        return;
    }
    m_started = true;
    attachTab(3);
    m_auth = &c->read(authProvider);
    m_profile = &c->read(profileProvider);
    // The tab's reactions end with its stay.
    connect(m_auth, &AuthNotifier::stateChanged, stay()->context(), [this] { Q_EMIT stateChanged(); });
    connect(m_profile, &ProfileNotifier::stateChanged, stay()->context(), [this] { Q_EMIT stateChanged(); });
    watchCacheSize();
    Q_EMIT stateChanged();
}

void ProfilePageState::watchCacheSize()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    // Each call replaces the held value, and UniqueConnection stops repeated calls from connecting
    // twice to the same object.
    m_cacheSize = c->watch(cacheSizeProvider);
    connect(m_cacheSize.get(), &CacheSize::valueChanged, this, &ProfilePageState::cacheSizeChanged,
            Qt::UniqueConnection);
    // Measured again each time it is asked for, like a value made afresh.
    m_cacheSize->refresh();
    Q_EMIT cacheSizeChanged();
}

bool ProfilePageState::signedIn() const
{
    return m_auth && m_auth->isAuthenticated();
}

ProfilePageState::Status ProfilePageState::status() const
{
    // A signed-out page never reads the profile.
    if (!signedIn() || !m_profile)
        return Status::Loading;
    // The cast relies on this Status listing the same three cases, in the same order, as
    // ProfileNotifier::Status.
    return static_cast<Status>(m_profile->status());
}

QString ProfilePageState::errorMessage() const
{
    return signedIn() && m_profile ? m_profile->errorMessage() : QString();
}

QString ProfilePageState::displayName() const
{
    const UserProfile *p = signedIn() && m_profile ? m_profile->profile() : nullptr;
    return p ? p->displayName() : QString();
}

QString ProfilePageState::phone() const
{
    const UserProfile *p = signedIn() && m_profile ? m_profile->profile() : nullptr;
    return p ? p->phoneNum.value_or(QString()) : QString();
}

QString ProfilePageState::avatar() const
{
    const UserProfile *p = signedIn() && m_profile ? m_profile->profile() : nullptr;
    // Only a web address: the header must not load a local file the service names.
    return p ? webUrlOrEmpty(p->avatar) : QString();
}

QString ProfilePageState::quotaText() const
{
    const UserProfile *p = signedIn() && m_profile ? m_profile->profile() : nullptr;
    // Signed out or without a profile this reads 剩余：0条; with 12 dubbings left it reads 剩余：12条.
    return QStringLiteral("剩余：%1条").arg(p ? p->availableDubbings : 0);
}

QString ProfilePageState::bannerSubtitle() const
{
    const UserProfile *p = signedIn() && m_profile ? m_profile->profile() : nullptr;
    // Agency accounts get the per-dubbing price line; everyone else, including a signed-out user,
    // gets the purchase offer.
    return p && p->isAgency ? QStringLiteral("单条配音最低2.92元") : QStringLiteral("购买98元以上送Tallibox");
}

QString ProfilePageState::cacheSize() const
{
    // Empty before the cache size is first watched and while no measurement is stored.
    if (!m_cacheSize || !m_cacheSize->value().hasValue())
        return QString();
    return m_cacheSize->value().value();
}

bool ProfilePageState::debugCardVisible() const
{
    return AppConfig::enableDeviceDebug;
}

void ProfilePageState::push(const QString &name)
{
    if (ProviderContainer *c = container())
        c->read(routerProvider).pushNamed(name); // nothing comes back
}

void ProfilePageState::refresh()
{
    runRefresh();
}

QCoro::Task<> ProfilePageState::runRefresh()
{
    // refreshing() stays true until m_refresh ends, so a second pull is ignored until the first is
    // answered or cut short.
    if (!m_profile || refreshing())
        co_return;
    const WorkScopePtr pull = scope()->child(QStringLiteral("profile refresh"));
    m_refresh = pull;
    // A sign-out cuts the pull short without a word: it is no failure of the pull.
    pull->onEnd(this, [this] { Q_EMIT refreshingChanged(); });
    Q_EMIT refreshingChanged();
    const std::optional<bool> ok = co_await within(pull, m_profile->refreshProfile());
    // No answer means the pull's scope ended first; its onEnd handler has already told the view.
    if (!ok)
        co_return;
    // Ending the pull here runs its onEnd handler, which emits refreshingChanged so the spinner
    // stops.
    pull->end();
    if (!*ok)
        toast(QStringLiteral("刷新失败，请稍后重试"));
    // The cache is measured again after every answered pull, whether it failed or not.
    watchCacheSize();
}

void ProfilePageState::retry()
{
    if (m_profile)
        m_profile->loadProfile();
}

void ProfilePageState::activate(const QString &entry)
{
    runEntry(entry);
}

QCoro::Task<> ProfilePageState::runEntry(QString entry)
{
    // Keys found here are plain route pushes; every other key falls through to the special cases
    // below.
    static const QHash<QString, QString> routes{
        {QStringLiteral("myWorks"), QStringLiteral("myWorks")},
        {QStringLiteral("myDrafts"), QStringLiteral("myDrafts")},
        {QStringLiteral("help"), QStringLiteral("help")},
        {QStringLiteral("orderRecord"), QStringLiteral("orderRecord")},
        {QStringLiteral("feedback"), QStringLiteral("feedback")},
        {QStringLiteral("about"), QStringLiteral("about")},
        {QStringLiteral("settings"), QStringLiteral("settings")},
    };
    if (const auto route = routes.constFind(entry); route != routes.constEnd()) {
        push(*route);
        co_return;
    }
    if (entry == QLatin1String("rcspTest")) {
        // Without the device debug build flag, the debug entry is silently ignored.
        if (debugCardVisible())
            push(QStringLiteral("rcspTest"));
        co_return;
    }
    if (entry == QLatin1String("customerService")) {
        co_await contactCustomerService();
    } else if (entry == QLatin1String("goodReview")) {
        // The store launch reports success as a bool, which decides between a log line and a toast
        // for the user.
        if (StoreLauncher::launchStore()) {
            appLog().d(QStringLiteral("Store launched successfully!"));
        } else {
            appLog().w(QStringLiteral("Failed to launch store."));
            toast(QStringLiteral("无法打开应用商店"));
        }
    } else if (entry == QLatin1String("clearCache")) {
        co_await clearCache();
    } else if (entry == QLatin1String("logout")) {
        ProviderContainer *c = container();
        // Sign-out goes through its confirmation dialog, bound to this tab's scope.
        if (c)
            co_await LoginOutDialog::show(*c, scope());
    } else {
        appLog().w(QStringLiteral("[ProfilePage] unknown entry ") + entry);
    }
}

QCoro::Task<> ProfilePageState::contactCustomerService()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    const QString link = customerServiceLink(*c);
    // opened is empty when the tab's scope ended; only an explicit false means the link failed, so
    // a call that was cut short shows nothing.
    const std::optional<bool> opened = co_await within(scope(), openCustomerServiceLink(*c, link));
    if (opened && !*opened)
        toast(QStringLiteral("联系微信客服失败，请确保您已经安装微信."));
}

QCoro::Task<> ProfilePageState::clearCache()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    const WorkScopePtr tab = scope();
    const std::optional<std::optional<bool>> answer =
        co_await within(tab, ConfirmDialog::show(c->read(dialogServiceProvider), QStringLiteral("是否清除缓存"),
                                                 QStringLiteral("确定"), QStringLiteral("提示"), QStringLiteral("取消")));
    // A dismissed dialog (empty inner answer) and 取消 both stop here; only an explicit true goes on
    // to clear.
    if (!answer || *answer != true)
        co_return;
    // Watched here as well, so the value stays alive for the whole clear even if m_cacheSize is
    // empty.
    std::shared_ptr<CacheSize> cache = c->watch(cacheSizeProvider);
    if (!co_await within(tab, cache->clear()))
        co_return;
    toast(QStringLiteral("缓存已清除"));
    // Measures again and re-emits, so the row shows the emptied size.
    watchCacheSize();
}

void ProfilePageState::openPackages()
{
    push(QStringLiteral("myPackage"));
}

void ProfilePageState::openPurchase()
{
    runPurchase();
}

QCoro::Task<> ProfilePageState::runPurchase()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // The purchase page hands back its result as a QVariant when it is popped.
    const std::optional<QVariant> result =
        co_await within(scope(), c->read(routerProvider).pushNamed(QStringLiteral("purchasePackage")));
    // Only a completed purchase refreshes; the header's action is not awaited.
    if (!result || !m_profile || result->metaType().id() != QMetaType::Bool || !result->toBool())
        co_return;
    // Not awaited: the header updates through the profile notifier's stateChanged once the answer
    // arrives.
    m_profile->refreshProfile();
}
