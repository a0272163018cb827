#pragma once

#include "shared/core/result.h"

#include <QString>

#include <memory>
#include <optional>

// Where the loudspeaker connection stands; every loudspeaker command needs `ready`.
enum class UdiskConnectionState { disconnected, scanning, connecting, connected, ready };

enum class UdiskErrorType {
    notConnected,
    connectionFailed,
    timeout,
    noStorageSelected,
    operationFailed,
    invalidOperation,
    transferFailed,
};

// "UdiskConnectionState.ready", "UdiskErrorType.timeout"
QString enumText(UdiskConnectionState state);
QString enumText(UdiskErrorType type);

// The failure of a loudspeaker operation; the pages show only the message. A value is an
// identity: copies are the same error, two errors made separately are never equal, even with
// the same fields.
class UdiskError {
public:
    UdiskError(UdiskErrorType type, QString message, std::optional<int> code = std::nullopt);

    UdiskErrorType type() const { return m_data->type; }
    std::optional<int> code() const { return m_data->code; }
    const QString &message() const { return m_data->message; }

    // "UdiskError(UdiskErrorType.timeout, code=null, message=…)"
    QString toString() const;

    friend bool operator==(const UdiskError &a, const UdiskError &b) { return a.m_data == b.m_data; }

private:
    struct Data {
        UdiskErrorType type;
        std::optional<int> code;
        QString message;
    };
    std::shared_ptr<const Data> m_data;
};

// The outcome of every loudspeaker operation: Ok with a value (Unit for none) or Err with a
// UdiskError. Kept apart from ApiResult, which carries network errors.
namespace udisk {
template<typename T>
using Result = ::Result<T, UdiskError>;

template<typename T>
Result<T> Ok(T value)
{
    return Result<T>::ok(std::move(value));
}

inline Result<Unit> Ok()
{
    return Result<Unit>::ok(Unit{});
}

template<typename T>
Result<T> Err(UdiskError error)
{
    return Result<T>::err(std::move(error));
}

template<typename T>
Result<T> Err(UdiskErrorType type, const QString &message)
{
    return Result<T>::err(UdiskError(type, message));
}

// The shared refusal of an operation while the connection is not ready.
inline UdiskError notReady()
{
    return UdiskError(UdiskErrorType::notConnected, QStringLiteral("设备未就绪"));
}
} // namespace udisk
