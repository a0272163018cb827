#pragma once

#include "features/orders/models/order_models.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class Clock;
class OrderApiService;
class WechatSdk;
struct WechatResponse;

// Why a purchase did not end in a credited package. A `message` carries the text for the user.
struct PaymentError {
    enum class Kind { message, cancelled, timedOut, unexpected };
    Kind kind = Kind::unexpected;
    QString text;

    static PaymentError withText(QString text) { return {Kind::message, std::move(text)}; }
    friend bool operator==(const PaymentError &, const PaymentError &) = default;
};

template<typename T>
using PaymentResult = Result<T, PaymentError>;

// Hands one app payment to WeChat and waits for its payment response. At most one listener is
// registered: a new payment replaces it, and it goes at the first payment response, a refused
// launch or the time limit, whichever comes first.
class WechatPayHandler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds responseLimit{180};

    WechatPayHandler(WechatSdk &sdk, Clock &clock, QObject *parent = nullptr);

    // Success means WeChat reported the payment made (code 0).
    QCoro::Task<PaymentResult<Unit>> pay(WechatPayParams params);
    void removeSubscriber();
    bool hasSubscriber() const { return bool(m_listener); }

private:
    void onResponse(const std::shared_ptr<Completer<PaymentResult<Unit>>> &completion, const WechatResponse &response);

    QPointer<WechatSdk> m_sdk;
    Clock &m_clock;
    QMetaObject::Connection m_listener;
    quint64 m_payment = 0; // which payment the listener belongs to
};

// Buys one dubbing package: order, prepay, WeChat, then status queries until the service says
// the order is completed. Only that answer counts as success.
class PaymentService : public QObject {
    Q_OBJECT
public:
    static constexpr int statusQueries = 10;
    static constexpr std::chrono::seconds statusInterval{2};

    PaymentService(OrderApiService &api, WechatSdk &sdk, Clock &clock, QObject *parent = nullptr);

    // The id of the completed order. The purchase belongs to `session` (the account that started
    // it): once that ends, it stops where it is (no further query, no answer listened to) and
    // ends as cancelled.
    QCoro::Task<PaymentResult<QString>> purchaseDubbingPackage(DubbingPackageConfig package, WorkScopePtr session);
    // Removes the payment listener (at shutdown).
    void dispose();

    WechatPayHandler &handler() { return m_handler; }

private:
    QCoro::Task<PaymentResult<QString>> payWithWechat(CreateOrderResponse order, WorkScopePtr session);
    // completed or closed as soon as seen; after the last query paid when it was seen, else
    // pending; none once the session ended.
    QCoro::Task<std::optional<OrderStatus>> pollWechatOrderStatus(QString tradeNo, QString orderId, WorkScopePtr session);

    OrderApiService &m_api;
    QPointer<WechatSdk> m_sdk;
    Clock &m_clock;
    WechatPayHandler m_handler;
};

extern const Provider<PaymentService> paymentServiceProvider;
