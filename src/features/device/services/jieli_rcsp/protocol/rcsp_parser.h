#pragma once

#include "features/device/services/jieli_rcsp/models/authenticate_result.h"
#include "features/device/services/jieli_rcsp/models/rcsp_device_info.h"
#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "features/device/services/jieli_rcsp/models/storage_device.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame.h"
#include "shared/core/result.h"

#include <QList>
#include <QString>

#include <optional>

// The device's request for file data during an upload (LargeFileTransferOp command).
struct LargeFileTransferOpRequest {
    int op = 0;         // read, not used
    int bufferSize = 0; // bytes the device wants
    quint32 offset = 0; // into the file

    friend bool operator==(const LargeFileTransferOpRequest &, const LargeFileTransferOpRequest &) = default;
};

// What the device tells about the file when it asks for the final name; only logged.
struct LargeFileTransferGetNameRequest {
    quint32 size = 0;
    quint32 createTime = 0;
    quint32 modifyTime = 0;
    // Present when the payload carries at least one byte of name.
    std::optional<QString> deviceName;

    friend bool operator==(const LargeFileTransferGetNameRequest &, const LargeFileTransferGetNameRequest &) = default;
};

// The FormatDevice reply: the frame's status and the device's result byte (0 when absent).
struct FormatResponse {
    int status = 0;
    int result = 0;

    friend bool operator==(const FormatResponse &, const FormatResponse &) = default;
};

// Reads replies and notifications into records. Nothing here fails loudly: a frame of the wrong
// opcode, direction or status gives none / an empty list / a neutral value.
class RcspParser {
public:
    static std::optional<RcspDeviceInfo> parseGetTargetInfo(const RcspFrame &frame);
    // GetSysInfo reply or SysInfoAutoUpdate notification; storages in bit order.
    static QList<StorageDevice> parseStorageDevices(const RcspFrame &frame);
    // KB, from the ASCII decimal reply (NULs dropped, blanks trimmed).
    static std::optional<qint64> parseFreeSpace(const RcspFrame &frame);
    static std::optional<qint64> parseTotalSpace(const RcspFrame &frame);
    // Bytes.
    static std::optional<qint64> parseFileSize(const RcspFrame &frame);
    // "01 02 ... 10", upper-case.
    static std::optional<QString> parseDeviceUUID(const RcspFrame &frame);
    static AuthenticateResult parseAuthenticateResponse(const RcspFrame &frame);
    // The reason byte of the device's StopLargeFileTransfer (0 = success, 0 when empty); -1 for
    // any other frame.
    static int parseStopTransferReason(const RcspFrame &frame);
    static std::optional<FormatResponse> parseFormatResponse(const RcspFrame &frame);
    static std::optional<LargeFileTransferOpRequest> parseTransferOpRequest(const RcspFrame &frame);
    static std::optional<LargeFileTransferGetNameRequest> parseGetNameRequest(const RcspFrame &frame);

    // The 16-byte secondary authentication code of a device UUID; refuses any other length
    // ("UUID must be 16 bytes").
    static Result<QByteArray, QString> generateAuthCode(QByteArrayView uuid, const RcspSecondaryCodeParams &params);
};
