/*
 * Asks the profile service once, on construction, for the account's wechat identities, and stores
 * whether any exist as an AsyncValue.
 */
#include "features/profile/providers/wechat_binding.h"

#include "features/profile/services/profile_api_service.h"

#include <QPointer>

const AutoDisposeProvider<WechatBinding> wechatBindingProvider{"wechatBindingProvider", [](ProviderContainer &c) {
    return std::make_shared<WechatBinding>(c.read(profileApiServiceProvider));
}};

WechatBinding::WechatBinding(ProfileApiService &api, QObject *parent) : QObject(parent), m_api(api)
{
    load();
}

QCoro::Task<> WechatBinding::load()
{
    QPointer<WechatBinding> self(this);
    const QStringList providers{QStringLiteral("wechat")};
    const auto result = co_await m_api.getIdentities(providers);
    if (!self)
        co_return;
    // Any non-empty identity list counts as bound; a failure stores the error text instead.
    m_value = result.isOk() ? AsyncValue<bool>::data(!result.value().isEmpty())
                            : AsyncValue<bool>::error(result.error().text());
    Q_EMIT valueChanged();
}
