/*
 * Runs dubbing-package purchases and publishes each one as a five-case PaymentState. A purchase
 * sets creatingOrder, opens a child "purchase" scope of the API session, waits on PaymentService
 * inside it, and maps the answer to success, cancelled or failed. A success also refreshes the
 * profile and reports the purchase to the tracker. When the latest purchase scope ends, the state
 * returns to idle. status() casts the variant index, so the Status enum must list its cases in the
 * variant's order.
 */
#include "features/orders/providers/payment_notifier.h"

#include "features/orders/services/payment_service.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/api_client.h"
#include "shared/providers/global_providers.h"
#include "shared/services/ocean_engine_tracker.h"

// One PaymentNotifier per container.
const Provider<PaymentNotifier> paymentStateProvider{"paymentStateProvider", [](ProviderContainer &c) {
    return std::make_shared<PaymentNotifier>(c);
}};

const QString PaymentNotifier::timeoutText = QStringLiteral("支付超时，如已付款请稍后在订单列表查看");
const QString PaymentNotifier::unexpectedText = QStringLiteral("支付失败，请稍后重试");

// The else branch covers PaymentCancelled, the only alternative left.
QString paymentStateText(const PaymentState &state)
{
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, PaymentIdle>)
                return QStringLiteral("PaymentState.idle()");
            else if constexpr (std::is_same_v<S, PaymentCreatingOrder>)
                return QStringLiteral("PaymentState.creatingOrder()");
            else if constexpr (std::is_same_v<S, PaymentSuccess>)
                return QStringLiteral("PaymentState.success(orderId: %1)").arg(s.orderId);
            else if constexpr (std::is_same_v<S, PaymentFailed>)
                return QStringLiteral("PaymentState.failed(message: %1)").arg(s.message);
            else
                return QStringLiteral("PaymentState.cancelled()");
        },
        state);
}

PaymentNotifier::PaymentNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(&container)
{
}

QString PaymentNotifier::message() const
{
    if (const auto *failed = std::get_if<PaymentFailed>(&m_state))
        return failed->message;
    return {};
}

QString PaymentNotifier::payingPackageId() const
{
    const auto *paying = std::get_if<PaymentCreatingOrder>(&m_state);
    return paying ? paying->packageId : QString();
}

void PaymentNotifier::setState(PaymentState state)
{
    // Equal states emit nothing; for example, reset() while already idle is silent.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void PaymentNotifier::reset()
{
    setState(PaymentIdle{});
}

QCoro::Task<bool> PaymentNotifier::purchaseDubbingPackage(DubbingPackageConfig package)
{
    // Only a running purchase refuses: a final state never locks the page.
    if (std::holds_alternative<PaymentCreatingOrder>(m_state) || !m_container)
        co_return false;
    // Set before the first await, so a second call made during the wait already sees creatingOrder
    // and returns false.
    setState(PaymentCreatingOrder{package.id});
    const WorkScopePtr purchase = m_container->read(apiClientProvider).session()->child(QStringLiteral("purchase"));
    m_purchase = purchase;
    // The ended scope is compared with m_purchase, so an older scope that ends after a newer
    // purchase replaced it cannot put the newer one back to idle.
    purchase->onEnd(this, [this, ended = purchase.get()] {
        if (m_purchase.get() == ended)
            setState(PaymentIdle{});
    });
    // The notifier may be destroyed during the await; self is checked before any member is
    // touched.
    QPointer<PaymentNotifier> self(this);
    PaymentService &service = m_container->read(paymentServiceProvider);
    const std::optional<PaymentResult<QString>> answer =
        co_await within(purchase, service.purchaseDubbingPackage(package, purchase));
    // No answer means the purchase scope ended first; its onEnd callback has already set idle if
    // it was the latest scope.
    if (!self || !answer)
        co_return false;
    // m_purchase stays: the outcome is the account's too, and its sign-out puts it back to idle
    // before another account could find it on the purchase page.
    const PaymentResult<QString> &result = *answer;
    if (result.isOk()) {
        setState(PaymentSuccess{result.value()});
        onPurchased(package);
        co_return true;
    }
    const PaymentError &error = result.error();
    // Only the message kind shows the service's own text; timeouts and unexpected errors get the
    // fixed texts above.
    switch (error.kind) {
    case PaymentError::Kind::cancelled: setState(PaymentCancelled{}); break;
    case PaymentError::Kind::timedOut: setState(PaymentFailed{timeoutText}); break;
    case PaymentError::Kind::message: setState(PaymentFailed{error.text}); break;
    case PaymentError::Kind::unexpected: setState(PaymentFailed{unexpectedText}); break;
    }
    co_return false;
}

void PaymentNotifier::onPurchased(const DubbingPackageConfig &package)
{
    if (!m_container)
        return;
    // The profile refresh brings the account's dubbing total up to date after the buy.
    m_container->read(profileProvider).refreshProfile();
    m_container->read(oceanEngineTrackerProvider).trackPurchase(package.price, package.id, package.name);
}
