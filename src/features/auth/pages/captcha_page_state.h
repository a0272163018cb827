#pragma once

#include "features/auth/models/captcha_page_args.h"
#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <memory>
#include <optional>

class ClockTimer;
class SendCodeNotifier;

// The code entry page: the code boxes, the verification of a complete code through the caller's
// `onSubmit`, the reactions to the sign-in state and the resend line with its countdown.
class CaptchaPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY argsChanged)
    Q_PROPERTY(int codeLength READ codeLength NOTIFY argsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY resendChanged)
    Q_PROPERTY(bool resendSending READ resendSending NOTIFY resendChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY resendChanged)
    Q_PROPERTY(QString resendText READ resendText NOTIFY resendChanged)
public:
    // Completions closer together than this are one completion.
    static constexpr qint64 kSubmitGapMs = 500;

    explicit CaptchaPageState(QObject *parent = nullptr);
    ~CaptchaPageState() override;

    QVariantMap args() const { return m_argsMap; }
    // `captchaArgs`: a CaptchaPageArgs. A plain map gives the display fields only; its codes go
    // nowhere.
    void setArgs(const QVariantMap &args);
    void setPageArgs(CaptchaPageArgs args);

    QString phone() const { return m_args.phone; }
    int codeLength() const { return m_args.codeLength; }
    QString code() const { return m_code; }
    // Digits only, at most the code length; ignored while verifying. A code of full length is
    // a completion, also when it did not change.
    void setCode(const QString &text);
    bool verifying() const { return m_verifying; }

    int countdown() const { return m_countdown; }
    bool resendSending() const;
    bool canResend() const;
    // "发送中...", "<n>秒后重新获取验证码" or "收不到验证码点这里".
    QString resendText() const;
    // The tap on "收不到验证码点这里"; nothing while the countdown runs or a code is on its way.
    Q_INVOKABLE void resend();

Q_SIGNALS:
    void argsChanged();
    void codeChanged();
    void verifyingChanged();
    void resendChanged();

protected:
    void onAttached() override;

private:
    QCoro::Task<> onCodeComplete(QString code);
    void onAuthStateChanged();
    void onSendStateChanged();
    void runSuccess();
    void watchSender();
    void setCodeText(const QString &code);
    void setVerifying(bool verifying);
    void startCountdown(int seconds);
    void resetCountdown();
    void tick();

    QVariantMap m_argsMap;
    CaptchaPageArgs m_args;
    QString m_code;
    bool m_verifying = false;
    bool m_succeeded = false;
    std::optional<qint64> m_lastAccepted; // monotonic ms of the last accepted completion
    std::shared_ptr<SendCodeNotifier> m_sender;
    int m_countdown = 0;
    ClockTimer *m_timer = nullptr;
};
