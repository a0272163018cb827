/*
 * Renders channel errors as text and supplies the unavailable plugin, which the provider always
 * hands out. Its every invoke completes at once with the same "unavailable" error.
 */
#include "features/diagnostics/services/vendor_plugin.h"

#include "features/diagnostics/services/native_values.h"

QString ChannelError::toString() const
{
    // A missing message and null details both print as "null", giving for example
    // "ChannelError(unavailable, <message>, null)".
    return QStringLiteral("ChannelError(") + code + QStringLiteral(", ") + message.value_or(QStringLiteral("null"))
           + QStringLiteral(", ") + nativeValueText(details) + QLatin1Char(')');
}

ChannelError UnavailableVendorPlugin::unavailableError()
{
    return ChannelError{QStringLiteral("unavailable"), QStringLiteral("原生插件在此平台不可用"), QVariant()};
}

QCoro::Task<Result<QVariant, ChannelError>> UnavailableVendorPlugin::invoke(QString method, std::optional<QVariantMap> args)
{
    Q_UNUSED(method)
    Q_UNUSED(args)
    co_return Result<QVariant, ChannelError>::err(unavailableError());
}

const Provider<VendorPlugin> vendorPluginProvider{"vendorPluginProvider", [](ProviderContainer &) {
    return std::shared_ptr<VendorPlugin>(std::make_shared<UnavailableVendorPlugin>());
}};
