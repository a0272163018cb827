#pragma once

#include "features/auth/models/auth_response.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <variant>

class AuthApiService;

struct SendCodeIdle {};
struct SendCodeSending {};
struct SendCodeSuccess {
    int resendAfter = 60; // seconds
    int codeLength = 6;
};
struct SendCodeError {
    QString message;
};

// No value equality on purpose: every state set is told to the listeners, so a second success
// with the same values still restarts a countdown.
using SendCodeState = std::variant<SendCodeIdle, SendCodeSending, SendCodeSuccess, SendCodeError>;

// Requests SMS codes for one purpose. The pages check the phone number before calling.
class SendCodeNotifier : public QObject {
    Q_OBJECT
public:
    // What the code page can show and wait: any other answer counts as the usual 6 digits and 60 s.
    static constexpr int minCodeLength = 4;
    static constexpr int maxCodeLength = 8;
    static constexpr int maxResendAfter = 3600;

    SendCodeNotifier(AuthApiService &api, SendCodePurpose purpose, QObject *parent = nullptr);

    const SendCodeState &state() const { return m_state; }
    SendCodePurpose purpose() const { return m_purpose; }

    // Completes when the state is final (success or error).
    QCoro::Task<> sendCode(QString phone);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(SendCodeState state);

    AuthApiService &m_api;
    SendCodePurpose m_purpose;
    SendCodeState m_state = SendCodeIdle{};
};

// One sender per purpose, released when nobody holds it; made afresh (idle) on the next watch.
const AutoDisposeProvider<SendCodeNotifier> &sendCodeProvider(SendCodePurpose purpose);
