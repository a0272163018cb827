/*
 * Drives the phone binding page. It sanitises the typed number and asks the bind-phone SMS sender
 * for a code. Once the code is out, it pushes the code entry page with arguments whose submit
 * action runs the sign-in state's binding. `sendCode` relies on the sender watched in
 * `onAttached`. Both the back interceptor and the back arrow clear the pending binding before
 * closing.
 */
#include "features/auth/pages/bind_phone_page_state.h"

#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/pages/login_page_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/send_code_notifier.h"
#include "shared/core/router.h"
#include "utils/reg_utils.h"

namespace {
// Captures nothing, as the code page requires; the container and that page's cancel token arrive
// as arguments.
QCoro::Task<CaptchaSubmitOutcome> submitBinding(ProviderContainer &container, QString phone, QString code,
                                                CancelToken cancel)
{
    // The code page's token: leaving the page cancels a pending login's binding.
    QCoro::Task<BindPhoneOutcome> binding =
        container.read(authProvider).bindPhone(std::move(phone), std::move(code), std::move(cancel));
    const BindPhoneOutcome outcome = co_await std::move(binding);
    switch (outcome.kind) {
    case BindPhoneOutcome::Kind::success: co_return CaptchaSubmitOutcome::succeeded();
    case BindPhoneOutcome::Kind::retry: co_return CaptchaSubmitOutcome::retry(outcome.message);
    case BindPhoneOutcome::Kind::failed: break; // the sign-in state holds the error
    }
    // A failed binding leaves its error in the sign-in state, and the code page reacts to that
    // state rather than to this outcome.
    co_return CaptchaSubmitOutcome::waitForSignIn();
}
} // namespace

CaptchaPageArgs bindPhoneCaptchaArgs(const QString &phone, int resendAfter, int codeLength)
{
    CaptchaPageArgs args;
    args.phone = phone;
    args.resendAfter = resendAfter;
    args.codeLength = codeLength;
    args.purpose = SendCodePurpose::bindPhone;
    args.onSubmit = submitBinding;
    // Runs on the code entry page, which lets it run at most once per page.
    args.onSuccess = [](CaptchaPageState &page) {
        page.toast(QStringLiteral("绑定成功"));
        page.navigateWhenOnTop([&page] { page.popToFirst(); });
    };
    return args;
}

BindPhonePageState::BindPhonePageState(QObject *parent) : RoutedPageState(parent) {}

BindPhonePageState::~BindPhonePageState() = default;

void BindPhonePageState::setPhone(const QString &text)
{
    const QString phone = LoginPageState::sanitizePhone(text);
    // Same digits as stored, but the field shows other text (a letter, a twelfth digit): the
    // signal makes the view read the sanitised value back.
    if (phone == m_phone) {
        if (phone != text)
            Q_EMIT phoneChanged();
        return;
    }
    m_phone = phone;
    Q_EMIT phoneChanged();
}

bool BindPhonePageState::sending() const
{
    return m_sender && std::holds_alternative<SendCodeSending>(m_sender->state());
}

void BindPhonePageState::onAttached()
{
    // The code entry page of a binding watches the same purpose's sender, so its resends also
    // arrive here; `m_awaitingCode` filters them out.
    m_sender = container()->watch(sendCodeProvider(SendCodePurpose::bindPhone));
    // The page's reaction ends with it.
    connect(m_sender.get(), &SendCodeNotifier::stateChanged, scope()->context(), [this] { onSendStateChanged(); });
    router()->addBackInterceptor(this, [this] {
        // Only the page on top handles the back request; returning false passes it on.
        if (!isOnTop())
            return false;
        back();
        return true;
    });
}

void BindPhonePageState::back()
{
    if (scope()->isEnded())
        return;
    container()->read(authProvider).clearPending();
    close();
}

void BindPhonePageState::sendCode()
{
    if (scope()->isEnded() || sending())
        return;
    const QString phone = m_phone.trimmed();
    if (!RegUtils::isPhone(phone)) {
        toast(QStringLiteral("请输入正确的手机号"));
        return;
    }
    // Set before sending, so the state change this send causes is recognised as this page's own
    // request.
    m_awaitingCode = true;
    m_sender->sendCode(phone);
}

void BindPhonePageState::onSendStateChanged()
{
    // Emitted on every change, resends from the code page included, so the button follows the
    // shared sender.
    Q_EMIT sendingChanged();
    if (!m_awaitingCode)
        return;
    const SendCodeState &state = m_sender->state();
    if (const auto *success = std::get_if<SendCodeSuccess>(&state)) {
        m_awaitingCode = false;
        // The code page gets the trimmed number that passed the check, plus the countdown and code
        // length the service returned.
        const CaptchaPageArgs args = bindPhoneCaptchaArgs(m_phone.trimmed(), success->resendAfter, success->codeLength);
        navigateWhenOnTop([this, args] {
            [[maybe_unused]] auto captcha = router()->pushNamed(QStringLiteral("captcha"), QVariant::fromValue(args));
        });
    } else if (const auto *error = std::get_if<SendCodeError>(&state)) {
        m_awaitingCode = false;
        toast(error->message);
    }
}
