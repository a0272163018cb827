/*
 * Runs a dubbing-package purchase from start to end. PaymentService checks that WeChat is
 * installed, creates the order, asks for prepay parameters, hands them to WechatPayHandler, then
 * polls the order status. WechatPayHandler connects one listener per payment to the SDK's
 * responded signal. It settles a shared Completer from whichever comes first: the payment
 * response, a refused launch or its time limit. Each await in PaymentService is wrapped in
 * within(session, …), and an ended session becomes a cancelled error with no text. A QPointer to
 * `this` is checked after each await, and if the object is gone the call ends without touching
 * members.
 */
#include "features/orders/services/payment_service.h"

#include "features/orders/services/order_api_service.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/wechat_sdk.h"
#include "utils/logger.h"

namespace {
const QString kPaymentNotLaunched = QStringLiteral("无法拉起微信支付");

// Decimal digits only (an optional leading minus is no time stamp either).
std::optional<qint64> decimalTimeStamp(const QString &text)
{
    // The 18-digit limit keeps toLongLong from overflowing, since any 18-digit number fits in
    // qint64. An empty text is refused, as is a 19-digit one.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        // Only ASCII 0–9 pass. "-5", "+5", " 5" and full-width digits all give nullopt.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

// This is an unexpected error with no text. It is used when the SDK or the service itself is gone.
PaymentError paymentInterrupted()
{
    return {PaymentError::Kind::unexpected, {}};
}

// The purchase's session ended: nobody is told anything.
PaymentResult<QString> sessionEnded()
{
    return PaymentResult<QString>::err({PaymentError::Kind::cancelled, {}});
}
} // namespace

// The returned pointer aliases the service without owning it; the deleter's captured copy is the
// real owner. When the container drops its last handle, dispose() disconnects the listener first,
// and only then is the service destroyed.
const Provider<PaymentService> paymentServiceProvider{"paymentServiceProvider", [](ProviderContainer &c) {
    auto service = std::make_shared<PaymentService>(c.read(orderApiServiceProvider), c.read(wechatSdkProvider),
                                                    c.read(clockProvider));
    // The listener goes with the service, before the SDK it listens to.
    return std::shared_ptr<PaymentService>(service.get(), [service](PaymentService *) mutable {
        service->dispose();
        service.reset();
    });
}};

WechatPayHandler::WechatPayHandler(WechatSdk &sdk, Clock &clock, QObject *parent)
    : QObject(parent), m_sdk(&sdk), m_clock(clock)
{
}

void WechatPayHandler::removeSubscriber()
{
    // Disconnecting a default Connection is skipped. Resetting afterwards makes hasSubscriber()
    // false either way.
    if (m_listener)
        disconnect(m_listener);
    m_listener = {};
}

void WechatPayHandler::onResponse(const std::shared_ptr<Completer<PaymentResult<Unit>>> &completion,
                                  const WechatResponse &response)
{
    // Responses of other kinds are ignored. So is any payment response after the completer was
    // settled, for example after the time limit or a refused launch.
    if (response.kind != WechatResponse::Kind::payment || completion->isCompleted())
        return;
    appLog().d(QStringLiteral("WechatPayHandler: response errCode=%1")
                   .arg(response.errCode ? QString::number(*response.errCode) : QStringLiteral("null")));
    removeSubscriber();
    // errCode is optional. A missing code equals neither 0 nor -2, so it falls into the generic
    // failure branch.
    if (response.errCode == 0) {
        completion->complete(PaymentResult<Unit>::ok(Unit{}));
    } else if (response.errCode == -2) {
        completion->complete(PaymentResult<Unit>::err({PaymentError::Kind::cancelled, QStringLiteral("已取消支付")}));
    } else {
        // WeChat's own error text is used when it is non-empty. Otherwise the fixed failure text
        // is used.
        const QString text = response.errStr && !response.errStr->isEmpty() ? *response.errStr
                                                                            : QStringLiteral("微信支付失败");
        completion->complete(PaymentResult<Unit>::err(PaymentError::withText(text)));
    }
}

QCoro::Task<PaymentResult<Unit>> WechatPayHandler::pay(WechatPayParams params)
{
    // A time stamp that is no number is refused: no substitute time is ever signed over.
    const std::optional<qint64> timeStamp = decimalTimeStamp(params.timestamp);
    // The check happens before any listener is connected, so a bad time stamp leaves no state
    // behind.
    if (!timeStamp)
        co_return PaymentResult<Unit>::err(PaymentError::withText(QStringLiteral("支付参数无效，请稍后重试")));
    if (!m_sdk)
        co_return PaymentResult<Unit>::err(paymentInterrupted());

    auto completion = Completer<PaymentResult<Unit>>::create();
    // Only one listener may exist at a time, so the listener of an earlier, still-waiting payment
    // is replaced.
    removeSubscriber();
    // This counter tags the listener. After an await, `payment == m_payment` proves that no newer
    // pay() has replaced it.
    const quint64 payment = ++m_payment;
    m_listener = connect(m_sdk.data(), &WechatSdk::responded, this,
                         [this, completion](const WechatResponse &response) { onResponse(completion, response); });
    appLog().d(QStringLiteral("WechatPayHandler: initiating payment"));

    WechatPayment request{params.appid, params.partnerid, params.prepayId, params.packageValue,
                          params.noncestr, *timeStamp,     params.sign};
    // The SDK call suspends, and the handler may be destroyed meanwhile. `self` is checked before
    // any member is used again.
    QPointer<WechatPayHandler> self(this);
    const WechatPayLaunch launch = co_await m_sdk->pay(request);
    if (!self)
        co_return PaymentResult<Unit>::err(paymentInterrupted());
    if (launch != WechatPayLaunch::launched) {
        // The listener is removed only if it still belongs to this payment. A newer pay() started
        // during the await keeps its own listener.
        if (payment == m_payment)
            removeSubscriber();
        // The refusal is put into the completer instead of being returned here. The wait below
        // then hands it back like any other outcome. A failed launch counts as unexpected; any
        // other refusal gives the not-launched text.
        completion->complete(PaymentResult<Unit>::err(launch == WechatPayLaunch::failed
                                                          ? paymentInterrupted()
                                                          : PaymentError::withText(kPaymentNotLaunched)));
    }
    // The wait has a limit of responseLimit (180 s, i.e. 180000 ms). nullopt means the limit came
    // before any outcome.
    const std::optional<PaymentResult<Unit>> outcome =
        co_await completion->wait(m_clock, std::chrono::duration_cast<std::chrono::milliseconds>(responseLimit));
    if (!self)
        co_return PaymentResult<Unit>::err(paymentInterrupted());
    if (outcome)
        co_return *outcome;
    // The limit came first: a late response must find nobody listening.
    completion->complete(PaymentResult<Unit>::err({PaymentError::Kind::timedOut, QStringLiteral("微信支付超时")}));
    // The listener is removed under the same ownership check as for a refused launch.
    if (payment == m_payment)
        removeSubscriber();
    co_return PaymentResult<Unit>::err({PaymentError::Kind::timedOut, QStringLiteral("微信支付超时")});
}

// The handler is a plain member, so it is destroyed with the service.
PaymentService::PaymentService(OrderApiService &api, WechatSdk &sdk, Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_sdk(&sdk), m_clock(clock), m_handler(sdk, clock)
{
}

void PaymentService::dispose()
{
    m_handler.removeSubscriber();
}

QCoro::Task<PaymentResult<QString>> PaymentService::purchaseDubbingPackage(DubbingPackageConfig package,
                                                                          WorkScopePtr session)
{
    QPointer<PaymentService> self(this);
    // No order is created that could never be paid here.
    if (!m_sdk)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    // within gives nullopt when `session` ends first. Checking here means no order is created for
    // an account that is gone.
    const std::optional<bool> installed = co_await within(session, m_sdk->isInstalled());
    if (!self)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    if (!installed)
        co_return sessionEnded();
    if (!*installed)
        co_return PaymentResult<QString>::err(PaymentError::withText(kPaymentNotLaunched));

    appLog().d(QStringLiteral("PaymentService: creating order for ") + package.name);
    const CreateOrderRequest request = CreateOrderRequest::forPackage(package.id);
    std::optional<ApiResult<CreateOrderResponse>> answer = co_await within(session, m_api.createOrder(request));
    if (!self)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    if (!answer)
        co_return sessionEnded();
    const ApiResult<CreateOrderResponse> &created = *answer;
    // The API error's text is passed to the user unchanged, as a message error.
    if (created.isErr())
        co_return PaymentResult<QString>::err(PaymentError::withText(created.error().text()));
    const CreateOrderResponse order = created.value();
    appLog().d(QStringLiteral("PaymentService: order created: %1, tradeNo: %2").arg(order.id, order.tradeNo));
    // The order id and trade number from this answer identify the order in every later step.
    co_return co_await payWithWechat(order, session);
}

QCoro::Task<PaymentResult<QString>> PaymentService::payWithWechat(CreateOrderResponse order, WorkScopePtr session)
{
    QPointer<PaymentService> self(this);
    appLog().d(QStringLiteral("PaymentService: creating wechat payment for order ") + order.id);
    WechatPayRequest prepayRequest;
    prepayRequest.orderId = order.id;
    std::optional<ApiResult<WechatPayParams>> prepayAnswer =
        co_await within(session, m_api.createWechatPayment(prepayRequest));
    if (!self)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    if (!prepayAnswer)
        co_return sessionEnded();
    const ApiResult<WechatPayParams> &prepaid = *prepayAnswer;
    if (prepaid.isErr())
        co_return PaymentResult<QString>::err(PaymentError::withText(prepaid.error().text()));

    const WechatPayParams params = prepaid.value();
    std::optional<PaymentResult<Unit>> payAnswer = co_await within(session, m_handler.pay(params));
    if (!self)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    // The session ended while the handler waited. Its listener may still be connected, so it is
    // removed here.
    if (!payAnswer) {
        // WeChat's late answer belongs to nobody now.
        m_handler.removeSubscriber();
        co_return sessionEnded();
    }
    const PaymentResult<Unit> &paid = *payAnswer;
    // Without WeChat's answer the money may still have gone: ask the service before giving up.
    const bool timedOut = paid.isErr() && paid.error().kind == PaymentError::Kind::timedOut;
    if (paid.isErr() && !timedOut)
        co_return PaymentResult<QString>::err(paid.error());

    appLog().d(QStringLiteral("PaymentService: polling order status for ") + order.tradeNo);
    const std::optional<OrderStatus> polled = co_await pollWechatOrderStatus(order.tradeNo, order.id, session);
    if (!self)
        co_return PaymentResult<QString>::err(paymentInterrupted());
    if (!polled)
        co_return sessionEnded();
    // Only a completed order counts as success. Paid and closed each get their own text, while
    // pending and unknown fall through.
    switch (*polled) {
    case OrderStatus::completed: co_return PaymentResult<QString>::ok(order.id);
    case OrderStatus::paid:
        co_return PaymentResult<QString>::err(
            PaymentError::withText(QStringLiteral("支付成功，配音包到账中，请稍后重试导出")));
    case OrderStatus::closed:
        co_return PaymentResult<QString>::err(PaymentError::withText(QStringLiteral("支付未完成，请重新支付")));
    default: break;
    }
    // If WeChat never answered and polling settled nothing, the timeout error is returned. If
    // WeChat did report success, the confirm-timeout text is returned instead.
    if (timedOut)
        co_return PaymentResult<QString>::err(paid.error());
    co_return PaymentResult<QString>::err(PaymentError::withText(QStringLiteral("支付确认超时，请稍后在订单列表查看")));
}

QCoro::Task<std::optional<OrderStatus>> PaymentService::pollWechatOrderStatus(QString tradeNo, QString orderId,
                                                                             WorkScopePtr session)
{
    QPointer<PaymentService> self(this);
    bool paidSeen = false;
    // Each attempt sleeps before it queries, the first one included. With 10 queries 2 s apart,
    // that is at least 20 s of waiting when nothing is conclusive.
    for (int attempt = 0; attempt < statusQueries; ++attempt) {
        const bool waited =
            co_await within(session, m_clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(statusInterval)));
        // If the service is gone, unknown is returned rather than nullopt. The caller's own `self`
        // check then turns it into an unexpected error.
        if (!self)
            co_return OrderStatus::unknown;
        if (!waited)
            co_return std::nullopt;
        std::optional<ApiResult<QList<OrderStatusResponse>>> answer = co_await within(session, m_api.getOrderStatus(tradeNo));
        if (!self)
            co_return OrderStatus::unknown;
        if (!answer)
            co_return std::nullopt;
        const ApiResult<QList<OrderStatusResponse>> &rows = *answer;
        // A failed query still uses up an attempt. It is not retried sooner.
        if (rows.isErr())
            continue;
        // Only the row of the order asked about counts; any other answer is a failed query.
        const OrderStatusResponse *mine = nullptr;
        for (const OrderStatusResponse &row : rows.value()) {
            // A row without a trade number is matched by order id; otherwise it is matched by
            // trade number. For example, a row with an empty tradeNo and the same id matches,
            // while a row with a different tradeNo never does.
            if (row.tradeNo.isEmpty() ? row.id == orderId : row.tradeNo == tradeNo) {
                mine = &row;
                break;
            }
        }
        if (!mine)
            continue;
        const OrderStatus status = parseOrderStatus(mine->orderStatus);
        // Completed and closed are final, so polling stops at once. Paid is only remembered, and
        // polling goes on in case the order becomes completed.
        if (status == OrderStatus::completed || status == OrderStatus::closed)
            co_return status;
        if (status == OrderStatus::paid)
            paidSeen = true;
    }
    // Paid is reported when it was seen in any query, even if later queries failed.
    co_return paidSeen ? OrderStatus::paid : OrderStatus::pending;
}
