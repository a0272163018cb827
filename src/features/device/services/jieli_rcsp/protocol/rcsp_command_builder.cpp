/*
 * Assembles the payload of each RCSP command or response and hands it to the shared codec, which
 * wraps it into a frame. Integers are written big-endian, and names as "\U"-tagged UTF-16LE with a
 * zero terminator. Device-specific queries go through CustomCommand with a leading one-byte
 * sub-command. For the name response, the static helpers first clean the name, then insert the
 * repeat counter, then convert it to UTF-16LE.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_command_builder.h"

#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"

namespace {
constexpr char SubGetUuid = char(0xA1);
constexpr char SubGetFreeSpace = char(0xA2);
constexpr char SubGetTotalSpace = char(0xA3);
constexpr char SubGetFileSize = char(0xA4);
constexpr char SubAuthenticate = char(0xA5);

void appendU16(QByteArray &out, quint32 value)
{
    // High byte first: 0x1234 becomes 12 34, and only the low 16 bits are kept.
    out.append(char(value >> 8)).append(char(value));
}

void appendU32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// "\U" then the name in UTF-16LE and a zero code unit: the device's marker for a UTF-16 name.
void appendUtf16Name(QByteArray &out, const QString &name)
{
    // The name "a" becomes 5C 55 61 00 00 00.
    out.append('\\').append('U');
    out.append(RcspCommandBuilder::stringToUtf16Le(name));
    out.append('\0').append('\0');
}
} // namespace

QByteArray RcspCommandBuilder::buildGetTargetInfo()
{
    return m_codec.buildFrame(RcspOpCode::GetTargetInfo, {.data = QByteArray("\xFF\xFF\xFF\xFF\x00", 5)});
}

QByteArray RcspCommandBuilder::buildGetSysInfo()
{
    return m_codec.buildFrame(RcspOpCode::GetSysInfo, {.data = QByteArray("\xFF\xFF\xFF\xFF\xFF", 5)});
}

QByteArray RcspCommandBuilder::buildStartFileBrowse(int count, quint32 deviceHandle, int offset,
                                                    const QList<quint32> &path)
{
    QByteArray payload;
    // The ten fixed bytes are 1 + 1 + 2 + 4 + 2.
    payload.reserve(10 + 4 * path.size());
    // The count is one byte, so values above 255 keep only their low 8 bits.
    payload.append('\0').append(char(count));
    appendU16(payload, quint32(offset));
    appendU32(payload, deviceHandle);
    // The length is in bytes, not entries: the path {0, 5} gives 00 08 followed by the two
    // clusters.
    appendU16(payload, quint32(4 * path.size()));
    for (quint32 cluster : path)
        appendU32(payload, cluster);
    return m_codec.buildFrame(RcspOpCode::StartFileBrowse, {.data = payload});
}

QByteArray RcspCommandBuilder::buildDeleteFileByCluster(quint32 cluster, quint32 deviceHandle, bool isFile)
{
    QByteArray payload;
    // Ten bytes in all: 01, the device handle, the file/folder flag, the cluster.
    payload.append('\x01');
    appendU32(payload, deviceHandle);
    payload.append(isFile ? '\x01' : '\x00');
    appendU32(payload, cluster);
    return m_codec.buildFrame(RcspOpCode::FileBrowseDelete, {.data = payload});
}

QByteArray RcspCommandBuilder::buildNotifyPrepareEnv(int envType)
{
    return m_codec.buildFrame(RcspOpCode::NotifyPrepareEnv, {.data = QByteArray(1, char(envType))});
}

QByteArray RcspCommandBuilder::buildFormatDevice(quint32 deviceHandle)
{
    QByteArray payload;
    appendU32(payload, deviceHandle);
    return m_codec.buildFrame(RcspOpCode::FormatDevice, {.data = payload});
}

QByteArray RcspCommandBuilder::buildCustomCommand(int subCommand, QByteArrayView data)
{
    QByteArray payload;
    payload.reserve(1 + data.size());
    // Empty data gives a payload of just the sub-command byte.
    payload.append(char(subCommand)).append(data);
    return m_codec.buildFrame(RcspOpCode::CustomCommand, {.data = payload});
}

QByteArray RcspCommandBuilder::buildGetDeviceUUID()
{
    return buildCustomCommand(quint8(SubGetUuid));
}

QByteArray RcspCommandBuilder::buildGetFreeSpace()
{
    return buildCustomCommand(quint8(SubGetFreeSpace));
}

QByteArray RcspCommandBuilder::buildGetTotalSpace()
{
    return buildCustomCommand(quint8(SubGetTotalSpace));
}

QByteArray RcspCommandBuilder::buildGetFileSize(quint32 cluster, quint32 deviceHandle)
{
    QByteArray data;
    // Handle first, then 01, then the cluster, the reverse order of the delete command.
    appendU32(data, deviceHandle);
    data.append('\x01');
    appendU32(data, cluster);
    return buildCustomCommand(quint8(SubGetFileSize), data);
}

Result<QByteArray, QString> RcspCommandBuilder::buildAuthenticate(QByteArrayView challenge)
{
    // Checked here because buildCustomCommand accepts data of any length.
    if (challenge.size() != 16)
        return Result<QByteArray, QString>::err(QStringLiteral("Challenge must be 16 bytes"));
    return Result<QByteArray, QString>::ok(buildCustomCommand(quint8(SubAuthenticate), challenge));
}

QByteArray RcspCommandBuilder::buildStartLargeFileTransfer(quint16 crc, const QString &tempName, quint32 fileSize)
{
    QByteArray payload;
    // Four bytes of size, two of CRC, two of marker, two of terminator, plus two per code unit.
    payload.reserve(10 + 2 * tempName.size());
    appendU32(payload, fileSize);
    appendU16(payload, crc);
    appendUtf16Name(payload, tempName);
    return m_codec.buildFrame(RcspOpCode::StartLargeFileTransfer, {.data = payload});
}

QByteArray RcspCommandBuilder::buildLargeFileTransferGetNameResponse(const QString &name, int sn, int repeatCount,
                                                                     int status)
{
    QByteArray payload;
    // Cleaning comes before the counter, so ("a/b.mp3", 1) gives "ab001.mp3".
    appendUtf16Name(payload, insertRepeatCount(cleanFileName(name), repeatCount));
    return m_codec.buildFrame(RcspOpCode::LargeFileTransferGetName,
                              {.data = payload, .isResponse = true, .opCodeSn = sn, .status = status});
}

QByteArray RcspCommandBuilder::buildStopLargeFileTransferResponse(int sn)
{
    return m_codec.buildFrame(RcspOpCode::StopLargeFileTransfer, {.isResponse = true, .opCodeSn = sn});
}

QByteArray RcspCommandBuilder::buildCancelLargeFileTransfer()
{
    return m_codec.buildFrame(RcspOpCode::CancelLargeFileTransfer);
}

QByteArray RcspCommandBuilder::buildFileTransferDataPacket(int packetSeq, QByteArrayView bytes)
{
    QByteArray payload;
    payload.reserve(2 + bytes.size());
    // char(packetSeq) keeps the low 8 bits, so packet 300 is sent as 0x2C.
    payload.append(char(RcspOpCode::LargeFileTransferOp)).append(char(packetSeq)).append(bytes);
    return m_codec.buildFrame(RcspOpCode::Data, {.data = payload, .needResponse = false});
}

QByteArray RcspCommandBuilder::stringToUtf16Le(const QString &text)
{
    // The size counts UTF-16 code units, so a character outside the BMP is written as its
    // surrogate pair (4 bytes); "é" becomes E9 00.
    QByteArray out(2 * text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        *d++ = char(unit & 0xFF);
        *d++ = char(unit >> 8);
    }
    return out;
}

QString RcspCommandBuilder::cleanFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // "a/b:c.mp3" becomes "abc.mp3".
        if (u <= 0x1F || u == u'/' || u == u':' || u == u'<' || u == u'>' || u == u'\\' || u == u'"')
            continue;
        out.append(c);
    }
    return out;
}

QString RcspCommandBuilder::insertRepeatCount(const QString &name, int repeatCount)
{
    if (repeatCount <= 0)
        return name;
    // Three is a minimum width: 1234 stays "1234".
    const QString counter = QStringLiteral("%1").arg(repeatCount, 3, 10, QLatin1Char('0'));
    // Uses the last dot: ("a.b.mp3", 1) gives "a.b001.mp3"; without a dot, ("song", 7) gives
    // "song007".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name + counter;
    return name.left(dot) + counter + name.mid(dot);
}
