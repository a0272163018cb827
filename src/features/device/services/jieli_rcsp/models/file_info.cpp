/*
 * Parses the entries of a folder-listing payload into FileInfo values and gives log texts for
 * entries and pages. parseAll walks the buffer by calling parseOne at a running offset. parseOne
 * decodes one header and the name that follows it. decodeUtf16Le handles names that are not 8-bit.
 */
#include "features/device/services/jieli_rcsp/models/file_info.h"

namespace {
// Header layout as read below: flags at byte 0, big-endian cluster at bytes 1..4, name length at
// byte 7. Bytes 5 and 6 are not read.
constexpr qsizetype EntryHeaderSize = 8;
}

QList<FileInfo> FileInfo::parseAll(QByteArrayView bytes)
{
    QList<FileInfo> entries;
    qsizetype offset = 0;
    // Stops at the first entry whose header or name runs past the end, so a truncated tail is
    // dropped silently.
    while (auto parsed = parseOne(bytes, offset)) {
        if (parsed->second <= 0)
            break;
        entries.append(std::move(parsed->first));
        offset += parsed->second;
    }
    return entries;
}

std::optional<std::pair<FileInfo, qsizetype>> FileInfo::parseOne(QByteArrayView bytes, qsizetype offset)
{
    if (offset < 0 || bytes.size() - offset < EntryHeaderSize)
        return std::nullopt;
    const auto *d = reinterpret_cast<const quint8 *>(bytes.data()) + offset;
    // A single byte gives a name length of 0..255, so one entry takes 8..263 bytes.
    const qsizetype nameLength = d[7];
    if (bytes.size() - offset < EntryHeaderSize + nameLength)
        return std::nullopt;

    const quint8 flags = d[0];
    FileInfo info;
    info.isFile = (flags & 0x01) != 0;
    // Bit 0 marks a file and bit 1 an 8-bit name; bits 2..6 give devIndex. For example, flags 0x07
    // gives a file with an 8-bit name on devIndex 1.
    info.devIndex = (flags >> 2) & 0x1F;
    // Big-endian: bytes 00 00 01 02 give cluster 258.
    info.cluster = (quint32(d[1]) << 24) | (quint32(d[2]) << 16) | (quint32(d[3]) << 8) | quint32(d[4]);
    const QByteArrayView name(d + EntryHeaderSize, nameLength);
    if (flags & 0x02) {
        // 8-bit characters; zero bytes are padding
        QString text;
        text.reserve(nameLength);
        for (char c : name) {
            if (c != 0)
                text.append(QChar(quint8(c)));
        }
        info.name = text;
    } else {
        info.name = decodeUtf16Le(name);
    }
    // The step is the header plus the declared name length, even when the name decoding stopped
    // early at a zero.
    return std::pair{info, EntryHeaderSize + nameLength};
}

QString FileInfo::decodeUtf16Le(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    const auto *d = reinterpret_cast<const quint8 *>(bytes.data());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // Little-endian pairs: bytes 41 00 give U+0041 'A'.
        const char16_t unit = char16_t(d[i] | (d[i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QString FileInfo::toString() const
{
    return QStringLiteral("FileInfo(") + (isFile ? QStringLiteral("文件") : QStringLiteral("文件夹"))
        + QStringLiteral(": ") + name + QStringLiteral(", cluster=") + QString::number(cluster) + QLatin1Char(')');
}

QString FileBrowseResult::toString() const
{
    return QStringLiteral("FileBrowseResult(files=%1, isEnd=%2, offset=%3)")
        .arg(QString::number(files.size()), isEnd ? QStringLiteral("true") : QStringLiteral("false"),
             QString::number(offset));
}
