#include "features/dubbing/services/utf8_piece_checker.h"

#include <algorithm>

namespace {
// The length of the character that `lead` begins; 1 for anything that is not a lead byte of a
// longer one (the check refuses what is not UTF-8).
qsizetype announcedLength(uchar lead)
{
    return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

bool isContinuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}
} // namespace

bool Utf8PieceChecker::check(QByteArrayView piece)
{
    if (m_tailSize > 0) {
        // Complete the held character first; a byte that cannot continue it fails at once, so
        // no line feed behind a broken character is ever handed on.
        const qsizetype take = std::min(m_tailLength - m_tailSize, piece.size());
        for (qsizetype i = 0; i < take; ++i) {
            if (!isContinuation(piece[i]) || m_tailSize >= qsizetype(sizeof m_tail))
                return false;
            m_tail[m_tailSize++] = piece[i];
        }
        piece = piece.sliced(take);
        if (m_tailSize < m_tailLength)
            return true;
        const QByteArrayView character(m_tail, m_tailSize);
        m_tailSize = 0;
        if (!character.isValidUtf8())
            return false;
    }
    // Find the last lead byte among the last four; hold it back when its character is not whole.
    const qsizetype size = piece.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
        if (isContinuation(piece[i]))
            continue;
        const qsizetype length = announcedLength(uchar(piece[i]));
        if (size - i < length) {
            m_tailLength = length;
            m_tailSize = size - i;
            std::copy(piece.begin() + i, piece.end(), m_tail);
            piece.truncate(i);
        }
        break;
    }
    // A byte order mark is text like any other here, not a header to drop.
    return piece.isValidUtf8();
}
