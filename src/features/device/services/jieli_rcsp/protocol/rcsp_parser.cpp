/*
 * Decodes the payloads of RCSP replies and device commands into records, and derives the secondary
 * authentication code. Each public method first checks opcode, direction and, where it matters,
 * status, then reads multibyte fields through the helpers below: big-endian for most fields,
 * little-endian only in the get-name request. The attribute lists of target-info and system-info
 * frames go through walkAttributes, which hands each attribute's type and value bytes to a visitor
 * written for that frame. The three numeric replies share one ASCII reader.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"

#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"

#include <QStringList>

#include <functional>

namespace {
using Bytes = const quint8 *;

// Big-endian: the bytes 0x12 0x34 give 0x1234. Callers check that both bytes are there.
quint32 u16(Bytes d)
{
    return (quint32(d[0]) << 8) | d[1];
}

quint32 u32(Bytes d)
{
    return (quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3];
}

// Little-endian, read only by parseGetNameRequest: the bytes 10 00 00 00 give 16.
quint32 u32le(Bytes d)
{
    return quint32(d[0]) | (quint32(d[1]) << 8) | (quint32(d[2]) << 16) | (quint32(d[3]) << 24);
}

// Six bytes as upper-case two-digit hex joined by colons, such as 0A:1B:2C:3D:4E:5F. The caller
// checks that six bytes are there.
QString macText(Bytes d)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(d[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

// Walks the attribute list (length L, type, L - 1 value bytes) from `offset`. Stops at L = 0 or
// at an attribute that would run past the end, keeping what was read.
void walkAttributes(const QByteArray &payload, qsizetype offset,
                    const std::function<void(int type, Bytes value, qsizetype size)> &visit)
{
    const auto *d = reinterpret_cast<Bytes>(payload.constData());
    const qsizetype size = payload.size();
    while (offset < size) {
        const qsizetype length = d[offset];
        // Example: at offset 0 the bytes 03 05 12 34 give type 5 with value 12 34 (n = 2) and move
        // offset to 4. The middle test catches a length byte that is the last byte of the payload,
        // with no type byte after it.
        if (length == 0 || offset + 1 >= size || offset + 1 + length > size)
            return;
        visit(d[offset + 1], d + offset + 2, length - 1);
        offset += length + 1;
    }
}

bool isOkResponse(const RcspFrame &frame, int opCode)
{
    // Only a reply with status 0 to that same opcode passes. Commands sent by the device never do.
    return frame.opCode == opCode && frame.isResponse && frame.status == 0;
}

// The ASCII decimal number of a custom-command reply.
std::optional<qint64> parseNumberReply(const RcspFrame &frame)
{
    if (!isOkResponse(frame, RcspOpCode::CustomCommand) || frame.data.isEmpty())
        return std::nullopt;
    QByteArray text = frame.data;
    // NUL padding is dropped before trimming, so "1234" followed by NULs reads as 1234. Text that
    // is empty or not wholly a decimal number gives none.
    text.replace('\0', QByteArray());
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

std::optional<RcspDeviceInfo> RcspParser::parseGetTargetInfo(const RcspFrame &frame)
{
    if (!isOkResponse(frame, RcspOpCode::GetTargetInfo) || frame.data.isEmpty())
        return std::nullopt;
    RcspDeviceInfo info;
    // Unknown types are skipped, and a later attribute of the same type overwrites an earlier one.
    // A field whose value is too short keeps its default.
    walkAttributes(frame.data, 0, [&info](int type, Bytes v, qsizetype n) {
        switch (type) {
        case 0x00:
            if (n >= 1)
                info.protocol = QStringLiteral("V%1.%2").arg(v[0] >> 4).arg(v[0] & 0x0F);
            break;
        case 0x02:
            if (n >= 6)
                info.address2 = macText(v);
            break;
        case 0x04:
            if (n >= 4) {
                info.attribute4 = u32(v);
                if (n >= 6) {
                    info.capabilities.usb = (v[5] & 0x02) != 0;
                    info.capabilities.sd = (v[5] & 0x0C) != 0;
                }
            }
            break;
        case 0x05:
            if (n >= 2) {
                info.version = QStringLiteral("V_%1.%2.%3.%4")
                                   .arg(v[0] >> 4).arg(v[0] & 0x0F).arg(v[1] >> 4).arg(v[1] & 0x0F);
                info.versionCode = v[0] * 256 + v[1];
            }
            break;
        case 0x06:
            if (n >= 1)
                info.attribute6 = v[0];
            break;
        case 0x0A:
            // Six bytes hold vid, pid and uid in that order; four bytes hold uid, then pid.
            if (n >= 6) {
                info.vid = int(u16(v));
                info.pid = int(u16(v + 2));
                info.uid = int(u16(v + 4));
            } else if (n >= 4) {
                // The short form leaves out the vendor id, which is then Jieli's.
                info.uid = int(u16(v));
                info.pid = int(u16(v + 2));
                info.vid = 0x05D6;
            }
            break;
        case 0x0B:
            info.attribute11 = QByteArray(reinterpret_cast<const char *>(v), n);
            break;
        case 0x0D:
            if (n >= 2)
                info.maxMtu = int(u16(v));
            break;
        case 0x11:
            if (n >= 1) {
                info.flag17 = v[0] == 1;
                if (n >= 7)
                    info.address17 = macText(v + 1);
            }
            break;
        default:
            break;
        }
    });
    return info;
}

QList<StorageDevice> RcspParser::parseStorageDevices(const RcspFrame &frame)
{
    if (frame.opCode != RcspOpCode::GetSysInfo && frame.opCode != RcspOpCode::SysInfoAutoUpdate)
        return {};
    // Only a reply can carry a failing status; a frame from the device that is not a reply gets
    // status 0 from the codec.
    if (frame.isResponse && frame.status != 0)
        return {};
    QList<StorageDevice> devices;
    // The reply carries one byte before its attributes; the notification does not.
    walkAttributes(frame.data, frame.isResponse ? 1 : 0, [&devices](int type, Bytes v, qsizetype n) {
        if (type != 0x02)
            return;
        // Each 0x02 attribute replaces the list, so only the last one in the frame counts.
        devices.clear();
        // One byte: a mask of up to eight storages, each given its own bit number as the second
        // value.
        if (n == 1) {
            for (int bit = 0; bit < 8; ++bit) {
                if (v[0] & (1 << bit))
                    devices.append(StorageDevice::forBit(bit, quint32(bit)));
            }
        } else if (n >= 5) {
            // Longer form: a mask byte, then one big-endian 4-byte value per bit for bits 0 to 3,
            // read only while that value lies inside the attribute. With n = 9, only bits 0 and 1
            // can be listed.
            for (int bit = 0; bit < 4 && 1 + 4 * (bit + 1) <= n; ++bit) {
                if (v[0] & (1 << bit))
                    devices.append(StorageDevice::forBit(bit, u32(v + 1 + 4 * bit)));
            }
        }
    });
    return devices;
}

std::optional<qint64> RcspParser::parseFreeSpace(const RcspFrame &frame)
{
    // Free space, total space and file size share the ASCII reader; only the unit the caller
    // expects differs.
    return parseNumberReply(frame);
}

std::optional<qint64> RcspParser::parseTotalSpace(const RcspFrame &frame)
{
    return parseNumberReply(frame);
}

std::optional<qint64> RcspParser::parseFileSize(const RcspFrame &frame)
{
    return parseNumberReply(frame);
}

std::optional<QString> RcspParser::parseDeviceUUID(const RcspFrame &frame)
{
    if (!isOkResponse(frame, RcspOpCode::CustomCommand) || frame.data.isEmpty())
        return std::nullopt;
    // toHex(' ') gives lower-case pairs split by spaces, and toUpper turns "0a 1b" into "0A 1B".
    return QString::fromLatin1(frame.data.toHex(' ').toUpper());
}

AuthenticateResult RcspParser::parseAuthenticateResponse(const RcspFrame &frame)
{
    // A reply shorter than two bytes, or without that leading byte, counts as an error. The second
    // byte is the result code.
    if (!isOkResponse(frame, RcspOpCode::CustomCommand) || frame.data.size() < 2 || quint8(frame.data[0]) != 0xA5)
        return AuthenticateResult::error;
    return authenticateResultFromCode(quint8(frame.data[1]));
}

int RcspParser::parseStopTransferReason(const RcspFrame &frame)
{
    // Only the device's own command counts, not a reply to one of ours.
    if (frame.opCode != RcspOpCode::StopLargeFileTransfer || frame.isResponse)
        return -1;
    return frame.data.isEmpty() ? 0 : quint8(frame.data[0]);
}

std::optional<FormatResponse> RcspParser::parseFormatResponse(const RcspFrame &frame)
{
    if (frame.opCode != RcspOpCode::FormatDevice || !frame.isResponse)
        return std::nullopt;
    // Unlike the other replies, a non-zero status is not refused but handed on to the caller.
    return FormatResponse{frame.status, frame.data.isEmpty() ? 0 : quint8(frame.data[0])};
}

std::optional<LargeFileTransferOpRequest> RcspParser::parseTransferOpRequest(const RcspFrame &frame)
{
    if (frame.opCode != RcspOpCode::LargeFileTransferOp || frame.isResponse || frame.data.size() < 7)
        return std::nullopt;
    const auto *d = reinterpret_cast<Bytes>(frame.data.constData());
    // Layout: an op byte, a big-endian 2-byte size, then a big-endian 4-byte offset. Bytes past
    // the seventh are ignored. Example: 00 01 00 00 00 10 00 asks for 256 bytes at offset 4096.
    return LargeFileTransferOpRequest{d[0], int(u16(d + 1)), u32(d + 3)};
}

std::optional<LargeFileTransferGetNameRequest> RcspParser::parseGetNameRequest(const RcspFrame &frame)
{
    if (frame.opCode != RcspOpCode::LargeFileTransferGetName || frame.isResponse || frame.data.size() < 12)
        return std::nullopt;
    const auto *d = reinterpret_cast<Bytes>(frame.data.constData());
    // These three fields are little-endian, unlike every other field read here. The name, if there
    // is one, follows them as UTF-16LE.
    LargeFileTransferGetNameRequest request{u32le(d), u32le(d + 4), u32le(d + 8), std::nullopt};
    if (frame.data.size() > 12)
        request.deviceName = FileInfo::decodeUtf16Le(QByteArrayView(frame.data).sliced(12));
    return request;
}

Result<QByteArray, QString> RcspParser::generateAuthCode(QByteArrayView uuid, const RcspSecondaryCodeParams &params)
{
    using Out = Result<QByteArray, QString>;
    if (uuid.size() != 16)
        return Out::err(QStringLiteral("UUID must be 16 bytes"));
    if (params.constant.size() != 7)
        return Out::err(QStringLiteral("secondary constant must be 7 bytes"));
    // Only the low three bits count, so a rotation of 8 acts as none, and zero skips the rotate
    // step.
    const int rotation = params.rotation & 7;
    QByteArray code(16, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        // Per byte: XOR with the 7-byte constant repeated, rotate left, XOR with the low byte of i
        // times multiplier, then add the addend modulo 256. Example with rotation 3: 0x81 rotates
        // to 0x0C.
        quint8 x = quint8(uuid[i]) ^ quint8(params.constant[i % 7]);
        if (rotation)
            x = quint8((x << rotation) | (x >> (8 - rotation)));
        x ^= quint8(i * params.multiplier);
        x = quint8(x + params.addend);
        code[i] = char(x);
    }
    return Out::ok(code);
}
