#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// A reply of the WeChat app to a request of this client. Sign-in authorisation replies carry a
// code; payment replies carry WeChat's result code (0 paid, -2 cancelled) and maybe a text.
struct WechatResponse {
    enum class Kind { auth, payment, other };
    Kind kind = Kind::other;
    std::optional<QString> code; // the authorisation code, none when refused
    QString state;               // the state text of the request it answers
    int errorCode = 0;
    std::optional<int> errCode;     // payment result; may be absent
    std::optional<QString> errStr;  // payment error text; may be absent
};

// An app payment as WeChat takes it.
struct WechatPayment {
    QString appId;
    QString partnerId;
    QString prepayId;
    QString packageValue;
    QString nonceStr;
    qint64 timeStamp = 0; // seconds since 1970
    QString sign;
    friend bool operator==(const WechatPayment &, const WechatPayment &) = default;
};

// Whether a payment was handed to WeChat: launched, refused, or the call itself failed.
enum class WechatPayLaunch { launched, notLaunched, failed };

// The WeChat SDK. Registration with WeChat needs only the application's public app id; no
// secret of the WeChat application may ever be built into the client.
class WechatSdk : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> isInstalled() = 0;
    // Asks WeChat for a sign-in authorisation; false when the request was not handed over.
    virtual QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) = 0;
    // Hands an app payment to WeChat; its outcome arrives later as a payment response.
    virtual QCoro::Task<WechatPayLaunch> pay(WechatPayment payment) = 0;
    // Opens a mini program (release version); false when WeChat did not take the request.
    virtual QCoro::Task<bool> openMiniProgram(QString userName, QString path) = 0;
    // Shares a mini-program card into a single chat (release version, with share ticket).
    virtual QCoro::Task<bool> shareMiniProgram(QString webPageUrl, QString userName, QString path, QString title) = 0;

Q_SIGNALS:
    void responded(const WechatResponse &response);
};

// The desktop has no WeChat app: it is reported as not installed and nothing is handed over.
class AbsentWechatSdk final : public WechatSdk {
    Q_OBJECT
public:
    using WechatSdk::WechatSdk;

    QCoro::Task<bool> isInstalled() override;
    QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) override;
    QCoro::Task<WechatPayLaunch> pay(WechatPayment payment) override;
    QCoro::Task<bool> openMiniProgram(QString userName, QString path) override;
    QCoro::Task<bool> shareMiniProgram(QString webPageUrl, QString userName, QString path, QString title) override;
};

extern const Provider<WechatSdk> wechatSdkProvider;
