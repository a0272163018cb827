#pragma once

#include "shared/services/ocean_engine_sdk_service.h"

#include <QList>

// Records native calls; answers as set (an empty error text means success).
class FakeOceanEngineChannel final : public OceanEngineChannel {
public:
    struct Call {
        QString method;
        ChannelArguments arguments;
    };

    QCoro::Task<Result<Unit, QString>> invokeMethod(QString method, ChannelArguments arguments) override
    {
        calls.append({method, arguments});
        if (!error.isEmpty())
            co_return Result<Unit, QString>::err(error);
        co_return Result<Unit, QString>::ok(Unit{});
    }

    QList<Call> calls;
    QString error;
};
