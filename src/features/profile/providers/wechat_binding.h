#pragma once

#include "shared/core/provider_container.h"
#include "shared/models/async_value.h"

#include <QCoro/QCoroTask>
#include <QObject>

class ProfileApiService;

// Whether a WeChat identity is bound to the account. Asks the service once when built; an
// answer that arrives after the value was released is dropped.
class WechatBinding : public QObject {
    Q_OBJECT
public:
    explicit WechatBinding(ProfileApiService &api, QObject *parent = nullptr);

    const AsyncValue<bool> &value() const { return m_value; }

Q_SIGNALS:
    void valueChanged();

private:
    QCoro::Task<> load();

    ProfileApiService &m_api;
    AsyncValue<bool> m_value = AsyncValue<bool>::loading();
};

extern const AutoDisposeProvider<WechatBinding> wechatBindingProvider;
