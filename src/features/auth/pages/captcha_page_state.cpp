/*
 * Runs the code entry page. Digits typed into the boxes become a code, and a complete code goes to
 * the caller's `onSubmit`. The outcome, or a later change of the sign-in state, then decides
 * between retrying, success and navigation. The page also watches its purpose's SMS sender for
 * resends and runs the one-second countdown that gates the resend line. `onAttached` subscribes to
 * the sign-in state and the sender and starts the first countdown; arguments that arrive after
 * that restart it.
 */
#include "features/auth/pages/captcha_page_state.h"

#include "features/auth/models/auth_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/send_code_notifier.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "utils/logger.h"


using namespace std::chrono_literals;

namespace {
// A value that does not convert, such as "abc" or an empty QVariant, gives the fallback instead of
// 0.
int intOr(const QVariant &value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}
} // namespace

CaptchaPageState::CaptchaPageState(QObject *parent) : RoutedPageState(parent) {}

CaptchaPageState::~CaptchaPageState() = default;

void CaptchaPageState::setArgs(const QVariantMap &args)
{
    m_argsMap = args;
    const QVariant value = args.value(QStringLiteral("captchaArgs"));
    // Only a real CaptchaPageArgs carries `onSubmit` and `onSuccess`. A map rebuilds the display
    // fields and leaves both empty, so a completed code only logs a warning.
    if (value.metaType() == QMetaType::fromType<CaptchaPageArgs>()) {
        setPageArgs(value.value<CaptchaPageArgs>());
        return;
    }
    const QVariantMap map = value.toMap();
    CaptchaPageArgs display;
    display.phone = map.value(QStringLiteral("phone")).toString();
    display.resendAfter = intOr(map.value(QStringLiteral("resendAfter")), 0);
    display.codeLength = intOr(map.value(QStringLiteral("codeLength")), 6);
    display.purpose = map.value(QStringLiteral("purpose")).toString() == QLatin1String("bind_phone")
        ? SendCodePurpose::bindPhone
        : SendCodePurpose::login;
    setPageArgs(std::move(display));
}

void CaptchaPageState::setPageArgs(CaptchaPageArgs args)
{
    // The old purpose is kept so the sender is swapped only when the new arguments need a
    // different one.
    const SendCodePurpose purpose = m_args.purpose;
    m_args = std::move(args);
    // A length of 0 would make an empty code complete; anything below 1 becomes 6.
    if (m_args.codeLength < 1)
        m_args.codeLength = 6;
    Q_EMIT argsChanged();
    // The view may hand the argument over after the page is already attached.
    if (!scope()->isEnded() && m_sender) {
        if (purpose != m_args.purpose)
            watchSender();
        startCountdown(m_args.resendAfter);
    }
}

void CaptchaPageState::watchSender()
{
    QObject *page = scope()->context();
    // Drops only this page's connections to the old sender, so a change of purpose does not leave
    // two reactions running.
    if (m_sender)
        disconnect(m_sender.get(), nullptr, page, nullptr);
    m_sender = container()->watch(sendCodeProvider(m_args.purpose));
    connect(m_sender.get(), &SendCodeNotifier::stateChanged, page, [this] { onSendStateChanged(); });
    Q_EMIT resendChanged();
}

void CaptchaPageState::onAttached()
{
    ProviderContainer &c = *container();
    // The page's reactions end with it.
    connect(&c.read(authProvider), &AuthNotifier::stateChanged, scope()->context(), [this] { onAuthStateChanged(); });
    watchSender();
    startCountdown(m_args.resendAfter);
    scope()->onEnd(this, [this] {
        if (m_timer)
            m_timer->stop();
    });
}

void CaptchaPageState::setCode(const QString &text)
{
    if (m_verifying)
        return;
    QString digits;
    // For example, with length 6, "12a3456789" keeps 123456 and completes.
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9' && digits.size() < m_args.codeLength)
            digits += c;
    }
    setCodeText(digits);
    if (digits.size() == m_args.codeLength)
        onCodeComplete(digits);
}

void CaptchaPageState::setCodeText(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void CaptchaPageState::setVerifying(bool verifying)
{
    if (m_verifying == verifying)
        return;
    m_verifying = verifying;
    Q_EMIT verifyingChanged();
}

QCoro::Task<> CaptchaPageState::onCodeComplete(QString code)
{
    if (scope()->isEnded())
        co_return;
    // The code boxes may report the same full code more than once.
    const qint64 now = container()->read(clockProvider).elapsedMs();
    // Two reports 200 ms apart count as one; a report 600 ms later is submitted again. While
    // verifying, `setCode` already ignores them.
    if (m_lastAccepted && now - *m_lastAccepted < kSubmitGapMs)
        co_return;
    m_lastAccepted = now;
    setVerifying(true);
    if (!m_args.onSubmit) {
        appLog().w(QStringLiteral("[CaptchaPage] opened without a submit action"));
        setVerifying(false);
        setCodeText(QString());
        co_return;
    }

    // Copied so the running task does not depend on `m_args`, which new arguments may replace.
    const CaptchaPageArgs::Submit submit = m_args.onSubmit;
    QCoro::Task<CaptchaSubmitOutcome> task = submit(*container(), m_args.phone, code, scope()->token());
    const std::optional<CaptchaSubmitOutcome> outcome = co_await within(scope(), std::move(task));
    if (!outcome)
        co_return;
    switch (outcome->kind) {
    case CaptchaSubmitOutcome::Kind::retry:
        setVerifying(false);
        setCodeText(QString());
        toast(outcome->message);
        break;
    case CaptchaSubmitOutcome::Kind::succeeded:
        // A signed-in binding may leave the sign-in state as it was; the page moves on anyway.
        setVerifying(false);
        runSuccess();
        break;
    case CaptchaSubmitOutcome::Kind::waitForSignIn:
        // Verifying stays on; `onAuthStateChanged` ends it on an authenticated, error or
        // pending-binding state.
        break;
    }
}

void CaptchaPageState::onAuthStateChanged()
{
    AuthNotifier &auth = container()->read(authProvider);
    const AuthState &state = auth.state();
    if (std::holds_alternative<AuthStateAuthenticated>(state)) {
        setVerifying(false);
        runSuccess();
    } else if (const auto *error = std::get_if<AuthStateError>(&state)) {
        setCodeText(QString());
        setVerifying(false);
        const std::optional<ApiErrorType> type = ApiErrorTypes::fromType(error->errorType);
        // Errors that end a pending binding get a longer toast and send the user back to a fresh
        // login page; any other error only clears the boxes for another try.
        const bool final = type && AuthNotifier::endsPendingBinding(*type);
        toastFor(error->message, final ? 4s : 2s);
        if (final) {
            auth.clearError();
            navigateWhenOnTop([this] {
                popToFirst();
                [[maybe_unused]] auto login = router()->pushNamed(QStringLiteral("login"));
            });
        }
    } else if (std::holds_alternative<AuthStatePendingPhoneBinding>(state) && m_verifying) {
        // A phone login that must first bind a phone goes on on the binding page.
        setVerifying(false);
        replaceWhenOnTop(QStringLiteral("bindPhone"));
    }
}

void CaptchaPageState::runSuccess()
{
    // Success can come both from the submit outcome and from the sign-in state; the flag lets
    // `onSuccess` run once.
    if (m_succeeded)
        return;
    m_succeeded = true;
    if (m_args.onSuccess)
        m_args.onSuccess(*this);
}

bool CaptchaPageState::resendSending() const
{
    return m_sender && std::holds_alternative<SendCodeSending>(m_sender->state());
}

bool CaptchaPageState::canResend() const
{
    // For example, a countdown of 3 or a running send turns the line off; at 0 with no send
    // running it is on.
    return !resendSending() && m_countdown <= 0;
}

QString CaptchaPageState::resendText() const
{
    if (resendSending())
        return QStringLiteral("发送中...");
    if (m_countdown > 0)
        return QString::number(m_countdown) + QStringLiteral("秒后重新获取验证码");
    return QStringLiteral("收不到验证码点这里");
}

void CaptchaPageState::resend()
{
    if (scope()->isEnded() || !m_sender || !canResend())
        return;
    m_sender->sendCode(m_args.phone);
}

void CaptchaPageState::onSendStateChanged()
{
    const SendCodeState &state = m_sender->state();
    if (const auto *success = std::get_if<SendCodeSuccess>(&state)) {
        startCountdown(success->resendAfter);
    } else if (const auto *error = std::get_if<SendCodeError>(&state)) {
        toast(error->message);
        resetCountdown();
    }
    Q_EMIT resendChanged();
}

void CaptchaPageState::startCountdown(int seconds)
{
    // Zero or negative leaves the current countdown and timer as they are.
    if (seconds <= 0)
        return;
    m_countdown = seconds;
    if (m_timer) {
        m_timer->stop();
        // A fresh timer replaces the old one, so a resend restarts from the full count.
        m_timer->deleteLater();
    }
    m_timer = container()->read(clockProvider).startTimer(1s, true, this);
    connect(m_timer, &ClockTimer::timeout, this, &CaptchaPageState::tick);
    Q_EMIT resendChanged();
}

void CaptchaPageState::resetCountdown()
{
    if (m_timer)
        m_timer->stop();
    // Ends the countdown at once, so a failed send turns the resend line back on.
    m_countdown = 0;
    Q_EMIT resendChanged();
}

void CaptchaPageState::tick()
{
    // With 3 seconds, three ticks count down to 0 and the fourth stops the timer.
    if (m_countdown < 1) {
        m_timer->stop();
        return;
    }
    --m_countdown;
    Q_EMIT resendChanged();
}
