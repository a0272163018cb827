#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/orders/providers/payment_notifier.h"
#include "features/orders/providers/purchase_package_notifier.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The purchase page ("超值配音包"): the offer, the selection, the pay button and the reactions to
// the payment's outcome while the page is shown. The payment itself outlives the page.
class PurchaseDubbingPackagePageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PurchaseDubbingPackageNotifier *offer READ offer NOTIFY attachedChanged)
    Q_PROPERTY(PaymentNotifier *payment READ payment NOTIFY attachedChanged)
    Q_PROPERTY(bool giftApplies READ giftApplies NOTIFY giftChanged)
    Q_PROPERTY(bool paying READ paying NOTIFY payingChanged)
    Q_PROPERTY(bool simulatedPayment READ simulatedPayment NOTIFY attachedChanged)
public:
    static constexpr int benefitColumnWidth = 92;

    explicit PurchaseDubbingPackagePageState(QObject *parent = nullptr);

    PurchaseDubbingPackageNotifier *offer() const;
    PaymentNotifier *payment() const;
    // The gift row and banner: a loaded profile that is not an agency's.
    bool giftApplies() const;
    bool paying() const;
    // The developer's simulated payment is in use (the page says so).
    bool simulatedPayment() const;

    Q_INVOKABLE void selectPackage(int index);
    Q_INVOKABLE void retry();
    // Starts the purchase of the selected package.
    Q_INVOKABLE void purchase();
    Q_INVOKABLE void openAgreement();
    // The benefits row's offset that centres column `index` in a view `viewWidth` wide, clamped
    // to the row's range (0 when the row is narrower than its view).
    Q_INVOKABLE static qreal centredOffset(int index, qreal viewWidth, qreal contentWidth);

Q_SIGNALS:
    void attachedChanged();
    void giftChanged();
    void payingChanged();

protected:
    void onAttached() override;

private:
    void onPaymentChanged();
    // What a final state found on opening says; the page stays open.
    void showFinalStateFound();

    bool m_bought = false; // paid: the page closes with `true` once it is on top
};
