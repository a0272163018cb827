/*
 * Loads the dubbing package pricing and holds the offer the purchase page shows, as a loading,
 * loaded or error state. Each load ends the previous pricing scope and opens its own. On success
 * it picks the selection: the package being paid if a purchase runs, otherwise the first default.
 * setState rebuilds the QML maps only when the package list itself differs, so a change of
 * selection alone emits just stateChanged. The selection is read and locked through the
 * container's PaymentNotifier, and status() relies on Status listing its cases in the variant's
 * order.
 */
#include "features/orders/providers/purchase_package_notifier.h"

#include "features/orders/providers/payment_notifier.h"
#include "features/orders/services/order_api_service.h"

#include <QVariantMap>

#include <algorithm>

const Provider<PurchaseDubbingPackageNotifier> purchaseDubbingPackageProvider{
    "purchaseDubbingPackageProvider", [](ProviderContainer &c) {
        // Starts in loading; the page's opening loads it.
        return std::make_shared<PurchaseDubbingPackageNotifier>(c);
    }};

namespace {
// Worked texts: charsPerUse 0 gives "-". A price of 9799 gives the gift "无", while 9800 or more
// gives "送1个". benefitName is priceYuan() followed by "元包".
QVariantMap offerMap(const DubbingPackageConfig &p)
{
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("price"), p.price},
            {QStringLiteral("priceYuan"), p.priceYuan()},
            {QStringLiteral("unitPrice"), p.unitPrice()},
            {QStringLiteral("count"), p.count},
            {QStringLiteral("charsPerUseText"),
             p.charsPerUse > 0 ? QStringLiteral("%1/条").arg(p.charsPerUse) : QStringLiteral("-")},
            {QStringLiteral("benefitName"), p.priceYuan() + QStringLiteral("元包")},
            {QStringLiteral("giftText"), p.price < 9800 ? QStringLiteral("无") : QStringLiteral("送1个")},
            {QStringLiteral("validity"), p.validDurationFormatted()},
            {QStringLiteral("tag"), p.tag}};
}
} // namespace

PurchaseDubbingPackageNotifier::PurchaseDubbingPackageNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(&container)
{
}

PurchaseDubbingPackageNotifier::~PurchaseDubbingPackageNotifier()
{
    // Ends a pricing load still under way; its within() then yields no answer and the load stops
    // at the empty check.
    if (m_load)
        m_load->end();
}

QString PurchaseDubbingPackageNotifier::errorMessage() const
{
    if (const auto *error = std::get_if<PurchaseDubbingPackageError>(&m_state))
        return error->message;
    return {};
}

int PurchaseDubbingPackageNotifier::selectedIndex() const
{
    const auto *loaded = std::get_if<PurchaseDubbingPackageLoaded>(&m_state);
    // A loaded but empty list reads as -1, although defaultIndex stored 0 for it.
    return loaded && !loaded->packages.isEmpty() ? loaded->selectedIndex : -1;
}

const DubbingPackageConfig *PurchaseDubbingPackageNotifier::selectedPackage() const
{
    const auto *loaded = std::get_if<PurchaseDubbingPackageLoaded>(&m_state);
    // The bounds check also covers an empty list, which gives nullptr.
    if (!loaded || loaded->selectedIndex < 0 || loaded->selectedIndex >= loaded->packages.size())
        return nullptr;
    return &loaded->packages.at(loaded->selectedIndex);
}

int PurchaseDubbingPackageNotifier::defaultIndex(const QList<DubbingPackageConfig> &packages)
{
    for (int i = 0; i < packages.size(); ++i) {
        if (packages.at(i).isDefault)
            return i;
    }
    // 0 also for an empty list, so callers must still check the bounds.
    return 0;
}

void PurchaseDubbingPackageNotifier::setState(PurchaseDubbingPackageState state)
{
    if (state == m_state)
        return;
    // newOffer is true when entering loaded from loading or error, or when the packages differ.
    // For example, moving the selection from 0 to 2 over the same list keeps the maps.
    const bool newOffer = std::holds_alternative<PurchaseDubbingPackageLoaded>(state)
        && (!std::holds_alternative<PurchaseDubbingPackageLoaded>(m_state)
            || std::get<PurchaseDubbingPackageLoaded>(state).packages
                != std::get<PurchaseDubbingPackageLoaded>(m_state).packages);
    m_state = std::move(state);
    if (newOffer) {
        m_packageMaps.clear();
        for (const DubbingPackageConfig &p : std::get<PurchaseDubbingPackageLoaded>(m_state).packages)
            m_packageMaps.append(offerMap(p));
        Q_EMIT packagesChanged();
    }
    Q_EMIT stateChanged();
}

QCoro::Task<> PurchaseDubbingPackageNotifier::load()
{
    if (!m_container)
        co_return;
    // A newer load owns the list; the one before it ends.
    if (m_load)
        m_load->end();
    // m_load is replaced before the await, so this load is the one a later load or the destructor
    // ends.
    const WorkScopePtr load = m_load = WorkScope::create(QStringLiteral("pricing"));
    setState(PurchaseDubbingPackageLoading{});
    std::optional<ApiResult<QList<DubbingPackageConfig>>> answer =
        co_await within(load, m_container->read(orderApiServiceProvider).getDubbingPackagePricing());
    // No answer means a newer load or the destructor ended this one, and that owner now decides
    // the state.
    if (!answer)
        co_return;
    const ApiResult<QList<DubbingPackageConfig>> &result = *answer;
    if (result.isErr()) {
        setState(PurchaseDubbingPackageError{result.error().text()});
        co_return;
    }
    const QList<DubbingPackageConfig> packages = result.value();
    // Reopened while a purchase runs: the page shows the package being paid.
    const QString paying = m_container->read(paymentStateProvider).payingPackageId();
    const auto paid = std::find_if(packages.cbegin(), packages.cend(),
                                   [&](const DubbingPackageConfig &p) { return !paying.isEmpty() && p.id == paying; });
    // If the package being paid is third in the list, the index is 2; otherwise defaultIndex picks
    // it.
    const int index = paid != packages.cend() ? int(paid - packages.cbegin()) : defaultIndex(packages);
    setState(PurchaseDubbingPackageLoaded{packages, index});
}

void PurchaseDubbingPackageNotifier::reopen()
{
    // A QCoro task starts running at once, so the load goes on without this caller waiting for it.
    load();
}

void PurchaseDubbingPackageNotifier::selectPackage(int index)
{
    const auto *loaded = std::get_if<PurchaseDubbingPackageLoaded>(&m_state);
    if (!loaded || index < 0 || index >= loaded->packages.size())
        return;
    // The selection is the package being paid until its payment ends.
    if (m_container && !m_container->read(paymentStateProvider).payingPackageId().isEmpty())
        return;
    // Same packages, new index: setState emits only stateChanged.
    setState(PurchaseDubbingPackageLoaded{loaded->packages, index});
}
