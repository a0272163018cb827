/*
 * Gives the log texts of the loudspeaker connection and error enums, and builds and prints
 * UdiskError values, which share immutable data.
 */
#include "features/device/services/jieli_rcsp/models/udisk_result.h"

// Out-of-range values give an empty string.
QString enumText(UdiskConnectionState state)
{
    switch (state) {
    case UdiskConnectionState::disconnected: return QStringLiteral("UdiskConnectionState.disconnected");
    case UdiskConnectionState::scanning: return QStringLiteral("UdiskConnectionState.scanning");
    case UdiskConnectionState::connecting: return QStringLiteral("UdiskConnectionState.connecting");
    case UdiskConnectionState::connected: return QStringLiteral("UdiskConnectionState.connected");
    case UdiskConnectionState::ready: return QStringLiteral("UdiskConnectionState.ready");
    }
    return {};
}

QString enumText(UdiskErrorType type)
{
    switch (type) {
    case UdiskErrorType::notConnected: return QStringLiteral("UdiskErrorType.notConnected");
    case UdiskErrorType::connectionFailed: return QStringLiteral("UdiskErrorType.connectionFailed");
    case UdiskErrorType::timeout: return QStringLiteral("UdiskErrorType.timeout");
    case UdiskErrorType::noStorageSelected: return QStringLiteral("UdiskErrorType.noStorageSelected");
    case UdiskErrorType::operationFailed: return QStringLiteral("UdiskErrorType.operationFailed");
    case UdiskErrorType::invalidOperation: return QStringLiteral("UdiskErrorType.invalidOperation");
    case UdiskErrorType::transferFailed: return QStringLiteral("UdiskErrorType.transferFailed");
    }
    return {};
}

// Every construction allocates new shared data, which is why two errors built separately never
// compare equal. Copies share the pointer, and the data is const, so it never changes after this.
UdiskError::UdiskError(UdiskErrorType type, QString message, std::optional<int> code)
    : m_data(std::make_shared<const Data>(Data{type, code, std::move(message)}))
{
}

QString UdiskError::toString() const
{
    // An absent code is printed as null.
    return QStringLiteral("UdiskError(%1, code=%2, message=%3)")
        .arg(enumText(type()), code() ? QString::number(*code()) : QStringLiteral("null"), message());
}
