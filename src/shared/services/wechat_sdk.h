#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// A reply of the WeChat app to a request of this client. Only sign-in authorisation replies
// carry a code.
struct WechatResponse {
    enum class Kind { auth, other };
    Kind kind = Kind::other;
    std::optional<QString> code; // the authorisation code, none when refused
    QString state;               // the state text of the request it answers
    int errorCode = 0;
};

// The WeChat SDK. Registration with WeChat needs only the application's public app id; no
// secret of the WeChat application may ever be built into the client.
class WechatSdk : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> isInstalled() = 0;
    // Asks WeChat for a sign-in authorisation; false when the request was not handed over.
    virtual QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) = 0;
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
    QCoro::Task<bool> openMiniProgram(QString userName, QString path) override;
    QCoro::Task<bool> shareMiniProgram(QString webPageUrl, QString userName, QString path, QString title) override;
};

extern const Provider<WechatSdk> wechatSdkProvider;
