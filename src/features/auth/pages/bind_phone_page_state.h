#pragma once

#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <memory>

class SendCodeNotifier;
struct CaptchaPageArgs;

// The phone binding page: the number an account must have, then the SMS code on the code entry
// page, whose code goes to the binding of the sign-in state.
class BindPhonePageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    explicit BindPhonePageState(QObject *parent = nullptr);
    ~BindPhonePageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args)
    {
        m_args = args;
        Q_EMIT argsChanged();
    }

    QString phone() const { return m_phone; }
    // Keeps digits only, at most eleven.
    void setPhone(const QString &text);
    // A code is on its way; the button is off.
    bool sending() const;

    Q_INVOKABLE void sendCode();
    // The back arrow (and the desktop back request): an unfinished WeChat binding is abandoned;
    // a signed-in user stays signed in.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void argsChanged();
    void phoneChanged();
    void sendingChanged();

protected:
    void onAttached() override;

private:
    void onSendStateChanged();

    QVariantMap m_args;
    QString m_phone;
    std::shared_ptr<SendCodeNotifier> m_sender;
    // Only a code this page asked for opens a code entry page: a resend from the code entry page
    // above (same sender) only restarts that page's countdown.
    bool m_awaitingCode = false;
};

// The code entry page's argument for a binding: the code binds the phone; a success shows
// "绑定成功" and goes back to the first page.
CaptchaPageArgs bindPhoneCaptchaArgs(const QString &phone, int resendAfter, int codeLength);
