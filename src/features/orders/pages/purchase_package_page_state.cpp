/*
 * Backs the dubbing-package purchase page. It exposes the package offer and the payment state to
 * the view, starts a purchase of the selected package and reports how a payment ended. Every
 * notifier is reached through the attached container, and the offer and payment accessors return
 * null once the page's scope has ended. onAttached wires profile and payment changes to the page's
 * signals, reopens the offer and reports a payment that finished while no page was listening.
 * onPaymentChanged then toasts each final status and resets the notifier; after a success it also
 * blocks a second purchase and closes the page.
 */
#include "features/orders/pages/purchase_package_page_state.h"

#include "features/orders/providers/payment_notifier.h"
#include "features/orders/providers/purchase_package_notifier.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/wechat_sdk.h"

#include <algorithm>

PurchaseDubbingPackagePageState::PurchaseDubbingPackagePageState(QObject *parent) : RoutedPageState(parent) {}

PurchaseDubbingPackageNotifier *PurchaseDubbingPackagePageState::offer() const
{
    // Returns null without a container or once the page's scope has ended, so selectPackage, retry
    // and purchase do nothing on a page that is gone.
    return container() && !scope()->isEnded() ? &container()->read(purchaseDubbingPackageProvider) : nullptr;
}

PaymentNotifier *PurchaseDubbingPackagePageState::payment() const
{
    return container() && !scope()->isEnded() ? &container()->read(paymentStateProvider) : nullptr;
}

bool PurchaseDubbingPackagePageState::giftApplies() const
{
    if (!container())
        return false;
    // With no profile loaded yet there is no gift; giftChanged fires again when the profile
    // notifier changes.
    const UserProfile *profile = container()->read(profileProvider).profile();
    return profile && !profile->isAgency;
}

bool PurchaseDubbingPackagePageState::paying() const
{
    const PaymentNotifier *notifier = payment();
    return notifier && notifier->status() == PaymentNotifier::Status::CreatingOrder;
}

bool PurchaseDubbingPackagePageState::simulatedPayment() const
{
    // Reads the "simulated" dynamic property of the WeChat SDK object, and a missing property
    // converts to false.
    return container() && container()->read(wechatSdkProvider).property("simulated").toBool();
}

void PurchaseDubbingPackagePageState::onAttached()
{
    ProviderContainer &c = *container();
    // A payment the page left runs on within its session; its outcome is told at the next opening.
    QObject *page = scope()->context();
    // The page object is the receiver context, so Qt drops these connections when it is destroyed,
    // even though the lambdas capture this.
    connect(&c.read(profileProvider), &ProfileNotifier::stateChanged, page, [this] { Q_EMIT giftChanged(); });
    PaymentNotifier &notifier = c.read(paymentStateProvider);
    connect(&notifier, &PaymentNotifier::stateChanged, page, [this] { onPaymentChanged(); });
    c.read(purchaseDubbingPackageProvider).reopen();
    Q_EMIT attachedChanged();
    Q_EMIT giftChanged();
    Q_EMIT payingChanged();
    showFinalStateFound();
}

void PurchaseDubbingPackagePageState::showFinalStateFound()
{
    PaymentNotifier &notifier = container()->read(paymentStateProvider);
    // Only a finished payment is reported and reset; one still in progress is left to
    // onPaymentChanged.
    switch (notifier.status()) {
    case PaymentNotifier::Status::Success: toast(QStringLiteral("支付成功")); break;
    case PaymentNotifier::Status::Failed: toast(notifier.message()); break;
    case PaymentNotifier::Status::Cancelled: toast(QStringLiteral("已取消支付")); break;
    default: return;
    }
    notifier.reset();
}

void PurchaseDubbingPackagePageState::onPaymentChanged()
{
    Q_EMIT payingChanged();
    PaymentNotifier &notifier = container()->read(paymentStateProvider);
    switch (notifier.status()) {
    case PaymentNotifier::Status::Success:
        notifier.reset();
        // m_bought turns purchase into a no-op from here on, so this page cannot start a second
        // payment.
        m_bought = true;
        // Covered (the agreement, a login for a lost sign-in): said now, so the user does not pay
        // again, and the page closes once it is back on top.
        if (!isOnTop())
            toast(QStringLiteral("支付成功"));
        closeWhenOnTop(true);
        break;
    case PaymentNotifier::Status::Failed: {
        const QString message = notifier.message();
        toast(message);
        notifier.reset();
        break;
    }
    case PaymentNotifier::Status::Cancelled:
        toast(QStringLiteral("已取消支付"));
        notifier.reset();
        break;
    default: break;
    }
}

void PurchaseDubbingPackagePageState::selectPackage(int index)
{
    if (PurchaseDubbingPackageNotifier *notifier = offer())
        notifier->selectPackage(index);
}

void PurchaseDubbingPackagePageState::retry()
{
    if (PurchaseDubbingPackageNotifier *notifier = offer())
        notifier->load();
}

void PurchaseDubbingPackagePageState::purchase()
{
    PurchaseDubbingPackageNotifier *notifier = offer();
    if (!notifier || !notifier->selectedPackage() || m_bought)
        return;
    container()->read(paymentStateProvider).purchaseDubbingPackage(*notifier->selectedPackage());
}

void PurchaseDubbingPackagePageState::openAgreement()
{
    if (router())
        router()->pushNamed(QStringLiteral("markdown"), {},
                            {{QStringLiteral("name"), QStringLiteral("dubbing_package_agreement")}},
                            {{QStringLiteral("title"), QStringLiteral("消费协议")}});
}

qreal PurchaseDubbingPackagePageState::centredOffset(int index, qreal viewWidth, qreal contentWidth)
{
    // Scrolls so the middle of the chosen column sits at the middle of the view, clamped to the
    // scrollable range. With columns 100 wide, index 3, a view of 250 and content of 600, the
    // result is 350 - 125 = 225, inside [0, 350]. Content narrower than the view always gives 0.
    const qreal wanted = index * benefitColumnWidth + benefitColumnWidth / 2.0 - viewWidth / 2.0;
    const qreal maxOffset = std::max<qreal>(0, contentWidth - viewWidth);
    return std::clamp<qreal>(wanted, 0, maxOffset);
}
