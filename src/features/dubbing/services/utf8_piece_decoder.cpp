#include "features/dubbing/services/utf8_piece_decoder.h"

#include <QStringDecoder>

std::optional<QString> Utf8PieceDecoder::decode(const QByteArray &piece)
{
    QByteArray bytes = m_tail.isEmpty() ? piece : m_tail + piece;
    m_tail.clear();
    // Find the last lead byte among the last four; hold it back when its character is not whole.
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
        const uchar c = uchar(bytes[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (size - i < length) {
            m_tail = bytes.sliced(i);
            bytes.truncate(i);
        }
        break;
    }
    // A byte order mark is text like any other here, not a header to drop.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}
