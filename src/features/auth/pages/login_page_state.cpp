/*
 * Drives the login page: it keeps the typed number and the agreement consent, asks for an SMS code
 * and opens the code entry page once one is sent, and runs a WeChat authorisation. onAttached ties
 * three listeners (the sign-in state, the login sender, WeChat responses) to the page's context
 * and queues open, which acts once. Sending and WeChat both pass ensureAgreementChecked first,
 * which may show a dialog. Their awaits go through within(scope(), ...), and an empty result,
 * meaning the page ended, stops them. Results come back through state changes, which move the page
 * on or show a toast, not through the tasks.
 */
#include "features/auth/pages/login_page_state.h"

#include "features/auth/models/captcha_page_args.h"
#include "features/auth/models/login_action.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/providers/ali_auth_agreement.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/send_code_notifier.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/wechat_sdk.h"
#include "utils/reg_utils.h"

#include <QRandomGenerator>

namespace {
// The code page's submit step for a login: whatever the request came to, it answers waitForSignIn
// once the request is done.
QCoro::Task<CaptchaSubmitOutcome> submitPhoneLogin(ProviderContainer &container, QString phone, QString code,
                                                   CancelToken cancel)
{
    // Failures arrive through the sign-in state.
    QCoro::Task<> login =
        container.read(authProvider).loginWithPhoneCode(std::move(phone), std::move(code), std::move(cancel));
    co_await std::move(login);
    co_return CaptchaSubmitOutcome::waitForSignIn();
}

// 128 random bits as hex: the state of one WeChat authorisation request.
QString randomWechatState()
{
    // Four 32-bit words are 16 bytes, so the state is 32 hex characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}
} // namespace

CaptchaPageArgs phoneLoginCaptchaArgs(const QString &phone, int resendAfter, int codeLength)
{
    CaptchaPageArgs args;
    args.phone = phone;
    args.resendAfter = resendAfter;
    args.codeLength = codeLength;
    args.purpose = SendCodePurpose::login;
    args.onSubmit = submitPhoneLogin;
    // The code page closes only while it is the top page.
    args.onSuccess = [](CaptchaPageState &page) { page.closeWhenOnTop(); };
    return args;
}

LoginPageState::LoginPageState(QObject *parent) : RoutedPageState(parent) {}

LoginPageState::~LoginPageState() = default;

QUrl LoginPageState::agreementDialog()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/auth/pages/AgreementDialog.qml"));
}

void LoginPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    const QVariant action = args.value(QStringLiteral("loginAction"));
    // Only a value actually typed as LoginAction and equal to wechat counts; a string or number
    // with the same meaning leaves the flag false.
    m_wechatAction =
        action.metaType() == QMetaType::fromType<LoginAction>() && action.value<LoginAction>() == LoginAction::wechat;
    Q_EMIT argsChanged();
}

QString LoginPageState::sanitizePhone(const QString &text)
{
    QString digits;
    // Non-digits are dropped wherever they stand and digits past the eleventh are cut, e.g. "+86
    // 138-0013-8000" has 13 digits and keeps "86138001380".
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9' && digits.size() < kPhoneLength)
            digits += c;
    }
    return digits;
}

void LoginPageState::setPhone(const QString &text)
{
    const QString phone = sanitizePhone(text);
    // When the cleaned text equals the kept one but the typed text differed (a letter was typed),
    // the signal still fires so the field is reset.
    if (phone == m_phone) {
        if (phone != text)
            Q_EMIT phoneChanged(); // the view shows the kept text again
        return;
    }
    m_phone = phone;
    Q_EMIT phoneChanged();
}

void LoginPageState::setAgreed(bool agreed)
{
    if (m_agreed == agreed)
        return;
    m_agreed = agreed;
    Q_EMIT agreedChanged();
}

bool LoginPageState::sendEnabled() const
{
    // Sending takes precedence; before attaching there is no container and the button stays
    // enabled.
    if (m_sender && std::holds_alternative<SendCodeSending>(m_sender->state()))
        return false;
    if (!container())
        return true;
    using Status = AuthNotifier::Status;
    const Status status = container()->read(authProvider).status();
    return status != Status::Loading && status != Status::Authenticated && status != Status::PendingPhoneBinding;
}

QString LoginPageState::busyText() const
{
    if (m_sender && std::holds_alternative<SendCodeSending>(m_sender->state()))
        return QStringLiteral("发送中...");
    return QStringLiteral("登录中...");
}

bool LoginPageState::nativeAgreement() const
{
    return container() && container()->read(aliAuthAgreementProvider).value();
}

void LoginPageState::onAttached()
{
    // Each connection uses the page's context object, so the handlers are dropped with the page.
    ProviderContainer &c = *container();
    // The page's reactions end with it.
    QObject *page = scope()->context();
    connect(&c.read(authProvider), &AuthNotifier::stateChanged, page, [this] { onAuthStateChanged(); });
    m_sender = c.watch(sendCodeProvider(SendCodePurpose::login));
    connect(m_sender.get(), &SendCodeNotifier::stateChanged, page, [this] { onSendStateChanged(); });
    connect(&c.read(wechatSdkProvider), &WechatSdk::responded, page,
            [this](const WechatResponse &response) { onWechatResponse(response); });
    // Listeners now see sendEnabled read the sign-in state and the sender.
    Q_EMIT busyChanged();
    // Queued, so open runs in a later event-loop turn, after attaching has finished.
    QMetaObject::invokeMethod(this, &LoginPageState::open, Qt::QueuedConnection);
}

void LoginPageState::open()
{
    // open is also callable from QML; m_opened keeps it to one run.
    if (scope()->isEnded() || m_opened)
        return;
    m_opened = true;
    AuthNotifier &auth = container()->read(authProvider);
    if (auth.isAuthenticated()) {
        if (router()->canPop())
            close();
        else
            router()->go(QStringLiteral("/home"));
        return;
    }
    // An unfinished binding is dropped so the user starts again.
    if (auth.status() == AuthNotifier::Status::PendingPhoneBinding)
        auth.clearPending();
    if (!m_agreed && nativeAgreement())
        setAgreed(true);
    // The task is started and not awaited.
    if (m_wechatAction)
        weChatLogin();
}

QCoro::Task<bool> LoginPageState::ensureAgreementChecked()
{
    // The native consent counts without being copied into m_agreed here.
    if (m_agreed || nativeAgreement())
        co_return true;
    const QUrl dialog = agreementDialog();
    QCoro::Task<std::optional<QVariant>> shown =
        container()->read(dialogServiceProvider).showBlurDialog(dialog, QVariantMap());
    const std::optional<std::optional<QVariant>> answer = co_await within(scope(), std::move(shown));
    if (!answer)
        co_return false;
    // The dialog counts as agreement only when it returns a bool true; a close without a value or
    // any other type refuses.
    if (!*answer || (*answer)->metaType().id() != QMetaType::Bool || !(*answer)->toBool())
        co_return false;
    setAgreed(true);
    co_return true;
}

void LoginPageState::sendCode()
{
    if (!sendEnabled())
        return;
    // The coroutine runs until its first suspension and continues on its own.
    [[maybe_unused]] auto send = requestCode();
}

QCoro::Task<> LoginPageState::requestCode()
{
    if (scope()->isEnded())
        co_return;
    const QString phone = m_phone.trimmed();
    if (!RegUtils::isPhone(phone)) {
        toast(QStringLiteral("请输入正确的手机号"));
        co_return;
    }
    const std::optional<bool> agreed = co_await within(scope(), ensureAgreementChecked());
    if (!agreed)
        co_return;
    // The dialog may have been open a while, so sending is checked again after it.
    if (!*agreed || !m_sender || !sendEnabled())
        co_return;
    // The answer comes through the sender's state (onSendStateChanged).
    co_await within(scope(), m_sender->sendCode(phone));
}

void LoginPageState::onSendStateChanged()
{
    Q_EMIT busyChanged();
    const SendCodeState &state = m_sender->state();
    if (const auto *success = std::get_if<SendCodeSuccess>(&state)) {
        // The phone is read now, not when the request was made.
        const CaptchaPageArgs args =
            phoneLoginCaptchaArgs(m_phone.trimmed(), success->resendAfter, success->codeLength);
        // A page opened over the login meanwhile (an agreement) stays until it goes.
        replaceWhenOnTop(QStringLiteral("captcha"), QVariant::fromValue(args));
    } else if (const auto *error = std::get_if<SendCodeError>(&state)) {
        toast(error->message);
    }
}

void LoginPageState::onAuthStateChanged()
{
    Q_EMIT busyChanged();
    const AuthState &state = container()->read(authProvider).state();
    // A pending binding and a sign-in that still needs a phone both lead to the binding page.
    if (std::holds_alternative<AuthStatePendingPhoneBinding>(state)) {
        replaceWhenOnTop(QStringLiteral("bindPhone"));
    } else if (const auto *signedIn = std::get_if<AuthStateAuthenticated>(&state)) {
        if (signedIn->phoneBindingRequired)
            replaceWhenOnTop(QStringLiteral("bindPhone"));
        else
            closeWhenOnTop();
    } else if (const auto *error = std::get_if<AuthStateError>(&state)) {
        toast(error->message);
    }
}

QCoro::Task<> LoginPageState::weChatLogin()
{
    if (scope()->isEnded())
        co_return;
    const std::optional<bool> agreed = co_await within(scope(), ensureAgreementChecked());
    if (!agreed)
        co_return;
    if (!*agreed)
        co_return;
    WechatSdk &sdk = container()->read(wechatSdkProvider);
    QCoro::Task<bool> installedCheck = sdk.isInstalled();
    const std::optional<bool> installed = co_await within(scope(), std::move(installedCheck));
    if (!installed)
        co_return;
    if (!*installed) {
        toast(QStringLiteral("微信未安装,请先安装微信"));
        co_return;
    }
    // A fresh state for each request; a response carrying an older one is then refused.
    const QString state = randomWechatState();
    m_wechatState = state;
    QCoro::Task<bool> request = sdk.sendAuth(QStringLiteral("snsapi_userinfo"), state, false);
    const std::optional<bool> handedOver = co_await within(scope(), std::move(request));
    if (!handedOver)
        co_return;
    if (!*handedOver)
        toast(QStringLiteral("微信未授权"));
}

void LoginPageState::onWechatResponse(const WechatResponse &response)
{
    if (response.kind != WechatResponse::Kind::auth)
        return;
    // With no request made, or a state that does not match, the response is refused.
    if (!m_wechatState || response.state != *m_wechatState) {
        toast(QStringLiteral("微信未授权"));
        return;
    }
    // A missing code becomes an empty string before the repeat check.
    const QString code = response.code.value_or(QString());
    // A code delivered twice is used once.
    if (m_lastWechatCode && *m_lastWechatCode == code)
        return;
    m_lastWechatCode = code;
    container()->read(authProvider).loginWithWechat(code);
}
