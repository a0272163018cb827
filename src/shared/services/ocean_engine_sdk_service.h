#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

// Arguments of a native method call, keys in the order they are sent.
using ChannelArguments = QList<std::pair<QString, QVariant>>;

// The native side of the attribution SDK, reached over the channel "ocean_engine_sdk". A call
// fails with a text when the native side has no handler or reports an error.
class OceanEngineChannel {
public:
    static constexpr auto channelName = "ocean_engine_sdk";

    virtual ~OceanEngineChannel() = default;
    virtual QCoro::Task<Result<Unit, QString>> invokeMethod(QString method, ChannelArguments arguments) = 0;
};

// The desktop has no attribution SDK: every call fails as a call without a native handler does.
class AbsentOceanEngineChannel final : public OceanEngineChannel {
public:
    QCoro::Task<Result<Unit, QString>> invokeMethod(QString method, ChannelArguments arguments) override;
};

extern const Provider<OceanEngineChannel> oceanEngineChannelProvider;

// The two attribution events on the native channel. Never fails: failures are logged.
class OceanEngineSDKService {
public:
    // The channel word of the build, the same the request headers send as the app channel.
    static constexpr auto appFlavor = "corvane";

    explicit OceanEngineSDKService(OceanEngineChannel &channel) : m_channel(channel) {}

    QCoro::Task<> trackRegister();
    // `amount` in fen.
    QCoro::Task<> trackPurchase(qint64 amount, QString contentId, QString contentName);

private:
    OceanEngineChannel &m_channel;
};
