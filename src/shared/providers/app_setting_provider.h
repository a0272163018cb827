#pragma once

#include "shared/core/provider_container.h"
#include "shared/models/app_setting.h"

#include <QObject>

// Holds the service's application settings for the whole run. Starts with every link empty;
// the boot sequence replaces the state when the settings arrive.
class AppSettingNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString wechatCustomerServiceLink READ wechatCustomerServiceLink NOTIFY stateChanged)
    Q_PROPERTY(QString appHelpLink READ appHelpLink NOTIFY stateChanged)
    Q_PROPERTY(QString talliboxHelpLink READ talliboxHelpLink NOTIFY stateChanged)
public:
    explicit AppSettingNotifier(QObject *parent = nullptr) : QObject(parent) {}

    const AppSetting &state() const { return m_state; }
    // Emits stateChanged only when the value differs.
    void setState(const AppSetting &state);

    QString wechatCustomerServiceLink() const { return m_state.wechatCustomerServiceLink; }
    QString appHelpLink() const { return m_state.appHelpLink; }
    QString talliboxHelpLink() const { return m_state.talliboxHelpLink; }

Q_SIGNALS:
    void stateChanged();

private:
    AppSetting m_state;
};

extern const Provider<AppSettingNotifier> appSettingProvider;
