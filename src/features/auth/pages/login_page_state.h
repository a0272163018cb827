#pragma once

#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class SendCodeNotifier;
struct CaptchaPageArgs;
struct WechatResponse;

// The login page: a mainland mobile number and the consent to the agreements, then an SMS code
// on the code entry page. Opened with the WeChat action it starts a WeChat sign-in at once.
class LoginPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(bool agreed READ agreed WRITE setAgreed NOTIFY agreedChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY busyChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY busyChanged)
public:
    static constexpr int kPhoneLength = 11;

    explicit LoginPageState(QObject *parent = nullptr);
    ~LoginPageState() override;

    QVariantMap args() const { return m_args; }
    // `loginAction`: a LoginAction, or anything else for none.
    void setArgs(const QVariantMap &args);

    QString phone() const { return m_phone; }
    // Keeps digits only, at most eleven.
    void setPhone(const QString &text);
    bool agreed() const { return m_agreed; }
    void setAgreed(bool agreed);
    Q_INVOKABLE void toggleAgreement() { setAgreed(!m_agreed); }

    // Off while a code is on its way or a sign-in is running or done.
    bool sendEnabled() const;
    // What the disabled button says: "发送中..." or "登录中...".
    QString busyText() const;

    // Once, right after the page is shown (queued when it attaches): closes a page opened while
    // signed in, abandons an unfinished binding, and runs the opening action.
    Q_INVOKABLE void open();
    // The button's and the phone field's Return: nothing while the button is disabled.
    Q_INVOKABLE void sendCode();
    QCoro::Task<> requestCode();
    QCoro::Task<> weChatLogin();

    static QString sanitizePhone(const QString &text);
    static QUrl agreementDialog();

Q_SIGNALS:
    void argsChanged();
    void phoneChanged();
    void agreedChanged();
    void busyChanged();

protected:
    void onAttached() override;

private:
    QCoro::Task<bool> ensureAgreementChecked();
    bool nativeAgreement() const;
    void onSendStateChanged();
    void onAuthStateChanged();
    void onWechatResponse(const WechatResponse &response);

    QVariantMap m_args;
    bool m_wechatAction = false;
    bool m_opened = false;
    QString m_phone;
    bool m_agreed = false;
    std::shared_ptr<SendCodeNotifier> m_sender;
    std::optional<QString> m_wechatState; // of the authorisation request in flight
    std::optional<QString> m_lastWechatCode;
};

// The code entry page's argument for a phone login: the code signs in, and a success closes it.
CaptchaPageArgs phoneLoginCaptchaArgs(const QString &phone, int resendAfter, int codeLength);
