/*
 * Implements the three quota list pages on a shared base. The base tracks sign-in, forwards the
 * Paginator's refresh and load-more to whatever notifier list() returns, and asks for a first load
 * when the page is attached and again whenever the account signs back in. Each subclass chooses
 * the notifier: the order records and owned packages read container-wide providers, while the
 * consumption page watches a per-package family entry named by its route args and lets go of it on
 * leaving. onAttached reads the container without a null check, so it needs a container.
 */
#include "features/orders/pages/quota_list_page_states.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/orders/providers/quota_lists.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"

QCoro::Task<> QuotaListPageState::refresh()
{
    QuotaListNotifier *notifier = list();
    if (!notifier)
        co_return;
    // An empty outcome means the wait did not finish within the page's scope, so onRefreshed is
    // skipped and no toast or profile refresh follows.
    const std::optional<PageOutcome> outcome = co_await within(scope(), notifier->refresh());
    if (outcome)
        onRefreshed(*outcome);
}

QCoro::Task<> QuotaListPageState::loadMore()
{
    if (QuotaListNotifier *notifier = list())
        co_await within(scope(), notifier->loadMore());
}

void QuotaListPageState::reload()
{
    // The lists are the account's: a signed-out page asks nothing (the sign-in flow owns that case).
    if (!container() || !container()->read(authProvider).isAuthenticated())
        return;
    // list() can be null here, for example on the consumption page before it has watched its
    // package.
    if (QuotaListNotifier *notifier = list())
        notifier->load();
}

bool QuotaListPageState::signedIn() const
{
    return m_signedIn;
}

void QuotaListPageState::onAttached()
{
    AuthNotifier &auth = container()->read(authProvider);
    m_signedIn = auth.isAuthenticated();
    // The connection is tied to stay()->context(), so it is dropped when that context object goes.
    // Only a real change counts. A sign-in reloads; a sign-out only flips the flag, because the
    // notifiers clear their own rows.
    connect(&auth, &AuthNotifier::stateChanged, stay()->context(), [this, &auth] {
        const bool now = auth.isAuthenticated();
        if (now == m_signedIn)
            return;
        m_signedIn = now;
        Q_EMIT signedInChanged();
        if (now)
            reload();
    });
    // Both signals fire at once so QML re-reads the values taken at attach. reload comes last, and
    // on the consumption page that call is what creates the list.
    Q_EMIT signedInChanged();
    Q_EMIT listChanged();
    reload();
}

QuotaListNotifier *OrderRecordPageState::list() const
{
    return container() ? &container()->read(orderRecordProvider) : nullptr;
}

// An applied or overtaken refresh stays silent.
void OrderRecordPageState::onRefreshed(PageOutcome outcome)
{
    // Overtaken by a newer load is no failure.
    if (outcome == PageOutcome::failed)
        toast(QStringLiteral("刷新失败"));
}

QuotaListNotifier *UserDubbingPackagePageState::list() const
{
    return container() ? &container()->read(userDubbingPackageProvider) : nullptr;
}

qint64 UserDubbingPackagePageState::remainingTotal() const
{
    if (!container())
        return 0;
    const UserProfile *profile = container()->read(profileProvider).profile();
    // A profile that is not loaded yet reads as 0 dubbings.
    return profile ? profile->availableDubbings : 0;
}

void UserDubbingPackagePageState::onAttached()
{
    connect(&container()->read(profileProvider), &ProfileNotifier::stateChanged, this,
            &UserDubbingPackagePageState::remainingChanged);
    Q_EMIT remainingChanged();
    QuotaListPageState::onAttached();
}

void UserDubbingPackagePageState::onRefreshed(PageOutcome outcome)
{
    // The header shows the account's total: it follows the service too.
    if (outcome == PageOutcome::applied)
        container()->read(profileProvider).refreshProfile();
}

void UserDubbingPackagePageState::openPackage(const QString &packageId)
{
    // Nothing happens without a router or while another page covers this one.
    if (router() && isOnTop())
        router()->pushNamed(QStringLiteral("dubbingConsumption"), packageId);
}

// Anything other than the three named statuses, "expired" among them, falls to the grey below.
// Only "exhausted" depends on the theme.
QColor UserDubbingPackagePageState::statusColor(const QString &status, bool dark)
{
    if (status == QLatin1String("pending"))
        return QColor(0x1A, 0x90, 0xFC);
    if (status == QLatin1String("active"))
        return QColor(0x0A, 0xB9, 0x0B);
    if (status == QLatin1String("exhausted"))
        return dark ? QColor(0xBB, 0xBB, 0xBB) : QColor(0x24, 0x24, 0x24);
    return QColor(0xA0, 0xA0, 0xA0);
}

DubbingConsumptionPageState::DubbingConsumptionPageState(QObject *parent) : QuotaListPageState(parent) {}

DubbingConsumptionPageState::~DubbingConsumptionPageState() = default;

void DubbingConsumptionPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
}

QuotaListNotifier *DubbingConsumptionPageState::list() const
{
    return m_notifier.get();
}

void DubbingConsumptionPageState::reload()
{
    // The base handles a second call, which loads the existing list again, and the signed-out
    // case, where it returns quietly. Only the first signed-in call watches. A missing packageId
    // yields an empty id, whose notifier fails with "配音包不存在".
    if (m_notifier || !container() || !container()->read(authProvider).isAuthenticated()) {
        QuotaListPageState::reload();
        return;
    }
    const QString packageId = m_args.value(QStringLiteral("packageId")).toString();
    // Watching the family builds (and loads) the package's notifier, or shares the open one.
    m_notifier = container()->watch(dubbingConsumptionProvider, packageId);
    Q_EMIT listChanged();
}

void DubbingConsumptionPageState::onLeft()
{
    // Dropping the pointer releases this page's hold on the family entry and makes list() null, so
    // the next reload watches again.
    m_notifier.reset();
    Q_EMIT listChanged();
}
