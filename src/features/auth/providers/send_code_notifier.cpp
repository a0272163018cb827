/*
 * Holds one SMS code sender per purpose (login or phone binding) and reports its progress through
 * a state that goes from idle to sending and then to success or error. Two auto-dispose providers
 * each build a notifier with the shared auth API service and their own purpose, and
 * `sendCodeProvider` picks between them. `sendCode` marks the state as sending and awaits the API.
 * If the notifier still exists afterwards, it stores either the error text or the resend delay and
 * code length, each bounded.
 */
#include "features/auth/providers/send_code_notifier.h"

#include "features/auth/services/auth_api_service.h"
#include "utils/count_bounds.h"

#include <QPointer>

namespace {
const AutoDisposeProvider<SendCodeNotifier> loginSendCodeProvider{"sendCodeProvider(login)", [](ProviderContainer &c) {
    return std::make_shared<SendCodeNotifier>(c.read(authApiServiceProvider), SendCodePurpose::login);
}};
const AutoDisposeProvider<SendCodeNotifier> bindPhoneSendCodeProvider{
    "sendCodeProvider(bindPhone)", [](ProviderContainer &c) {
        return std::make_shared<SendCodeNotifier>(c.read(authApiServiceProvider), SendCodePurpose::bindPhone);
    }};
} // namespace

const AutoDisposeProvider<SendCodeNotifier> &sendCodeProvider(SendCodePurpose purpose)
{
    // Any purpose other than bindPhone gets the login sender.
    return purpose == SendCodePurpose::bindPhone ? bindPhoneSendCodeProvider : loginSendCodeProvider;
}

SendCodeNotifier::SendCodeNotifier(AuthApiService &api, SendCodePurpose purpose, QObject *parent)
    : QObject(parent), m_api(api), m_purpose(purpose)
{
}

QCoro::Task<> SendCodeNotifier::sendCode(QString phone)
{
    setState(SendCodeSending{});
    // The await can outlive this object. The QPointer turns null when it is destroyed, and the
    // check below then returns before `this` is touched.
    QPointer<SendCodeNotifier> self(this);
    const ApiResult<SendCodeResponse> result = co_await m_api.sendCode(std::move(phone), m_purpose);
    if (!self)
        co_return;
    if (result.isErr()) {
        setState(SendCodeError{result.error().text()});
        co_return;
    }
    const SendCodeResponse &answer = result.value();
    // Each answer field is passed with its allowed range, a fallback (60 seconds, 6 digits) and
    // its field name for `countWithin`. A resend delay is allowed from 0 up to maxResendAfter.
    setState(SendCodeSuccess{countWithin(answer.resendAfter, 0, maxResendAfter, 60, QStringLiteral("resend_after")),
                             countWithin(answer.codeLength, minCodeLength, maxCodeLength, 6,
                                         QStringLiteral("code_length"))});
}

void SendCodeNotifier::setState(SendCodeState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
