#pragma once

#include "features/auth/models/auth_response.h"
#include "shared/core/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class CaptchaPageState;
class ProviderContainer;

// What a submitted code came to, as the code entry page needs it.
struct CaptchaSubmitOutcome {
    enum class Kind {
        waitForSignIn, // the sign-in state decides (login, or a binding that ended in an error)
        succeeded,     // done; the page moves on even when the sign-in state did not change
        retry,         // `message` is shown and the user types again
    };
    Kind kind = Kind::waitForSignIn;
    QString message;

    static CaptchaSubmitOutcome waitForSignIn() { return {}; }
    static CaptchaSubmitOutcome succeeded() { return {Kind::succeeded, {}}; }
    static CaptchaSubmitOutcome retry(QString message) { return {Kind::retry, std::move(message)}; }
};

// The code entry page's argument. The page knows nothing of logins or bindings: the caller says
// what a complete code does and what happens once it succeeded. `onSubmit` must not capture
// anything (it runs as a coroutine that may outlive the caller); it gets what it needs as
// arguments, the page's cancel token among them (the page left, the request ends).
struct CaptchaPageArgs {
    Q_GADGET
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(int resendAfter MEMBER resendAfter)
    Q_PROPERTY(int codeLength MEMBER codeLength)
public:
    using Submit = std::function<QCoro::Task<CaptchaSubmitOutcome>(ProviderContainer &, QString phone, QString code,
                                                                   CancelToken cancel)>;
    using Success = std::function<void(CaptchaPageState &page)>;

    QString phone; // without the country code
    int resendAfter = 0; // seconds of the first countdown
    int codeLength = 6;
    SendCodePurpose purpose = SendCodePurpose::login;
    Submit onSubmit;
    Success onSuccess;
};

Q_DECLARE_METATYPE(CaptchaPageArgs)
