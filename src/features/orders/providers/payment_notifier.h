#pragma once

#include "features/orders/models/order_models.h"
#include "shared/core/provider_container.h"

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <variant>

struct PaymentIdle {
    friend bool operator==(const PaymentIdle &, const PaymentIdle &) = default;
};
struct PaymentCreatingOrder {
    QString packageId; // the package being paid
    friend bool operator==(const PaymentCreatingOrder &, const PaymentCreatingOrder &) = default;
};
struct PaymentSuccess {
    QString orderId;
    friend bool operator==(const PaymentSuccess &, const PaymentSuccess &) = default;
};
struct PaymentFailed {
    QString message;
    friend bool operator==(const PaymentFailed &, const PaymentFailed &) = default;
};
struct PaymentCancelled {
    friend bool operator==(const PaymentCancelled &, const PaymentCancelled &) = default;
};
// The one purchase that may run at a time.
using PaymentState = std::variant<PaymentIdle, PaymentCreatingOrder, PaymentSuccess, PaymentFailed, PaymentCancelled>;
QString paymentStateText(const PaymentState &state);

// Runs a purchase through the PaymentService and publishes its outcome. Kept for the run: a
// purchase goes on when its page closes. On success it refreshes the profile and reports the
// purchase of the package it bought, once, whether a page is open or not.
class PaymentNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the payment of the container")
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    enum class Status { Idle, CreatingOrder, Success, Failed, Cancelled };
    Q_ENUM(Status)

    static const QString timeoutText;
    static const QString unexpectedText;

    explicit PaymentNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const PaymentState &state() const { return m_state; }
    Status status() const { return static_cast<Status>(m_state.index()); }
    // The text of a failed state; empty otherwise.
    QString message() const;
    // The id of the package being paid while a purchase runs; empty otherwise.
    QString payingPackageId() const;

    // False at once while a purchase runs; otherwise true when it ended in success. A purchase
    // and its outcome belong to the account that started it: its sign-out ends it, puts the state
    // back to idle without a word (a final state too) and leaves the next account free to buy.
    QCoro::Task<bool> purchaseDubbingPackage(DubbingPackageConfig package);
    void reset();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(PaymentState state);
    void onPurchased(const DubbingPackageConfig &package);

    QPointer<ProviderContainer> m_container;
    PaymentState m_state = PaymentIdle{};
    WorkScopePtr m_purchase; // the last purchase and its outcome, within its account's session
};

extern const Provider<PaymentNotifier> paymentStateProvider;
