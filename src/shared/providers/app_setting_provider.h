#pragma once

#include "shared/core/kept_answer.h"
#include "shared/core/provider_container.h"
#include "shared/models/app_setting.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

// Holds the service's application settings for the whole run. Starts with every link empty; the
// boot sequence asks for them (`load`). Only the service's answer is kept: after a failed fetch
// the next reader that needs a link (a press of 客服, a pull on home) asks again.
class AppSettingNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString wechatCustomerServiceLink READ wechatCustomerServiceLink NOTIFY stateChanged)
    Q_PROPERTY(QString appHelpLink READ appHelpLink NOTIFY stateChanged)
    Q_PROPERTY(QString talliboxHelpLink READ talliboxHelpLink NOTIFY stateChanged)
public:
    // The settings, or none when the service gave none this time.
    using Fetch = std::function<QCoro::Task<std::optional<AppSetting>>()>;

    explicit AppSettingNotifier(QObject *parent = nullptr) : QObject(parent) {}
    explicit AppSettingNotifier(Fetch fetch, QObject *parent = nullptr) : QObject(parent), m_fetch(std::move(fetch)) {}

    const AppSetting &state() const { return m_state; }
    // Settings known otherwise: kept as the service's answer. Emits stateChanged only when the
    // value differs.
    void setState(const AppSetting &state);
    // Completes once the settings are at hand, or once asking for them failed: kept settings
    // answer at once, a fetch on its way is joined, and none kept starts a fetch.
    QCoro::Task<> load();

    QString wechatCustomerServiceLink() const { return m_state.wechatCustomerServiceLink; }
    QString appHelpLink() const { return m_state.appHelpLink; }
    QString talliboxHelpLink() const { return m_state.talliboxHelpLink; }

Q_SIGNALS:
    void stateChanged();

private:
    void show(const AppSetting &state);

    Fetch m_fetch;
    AppSetting m_state;
    KeptAnswer<AppSetting> m_kept;
};

extern const Provider<AppSettingNotifier> appSettingProvider;
