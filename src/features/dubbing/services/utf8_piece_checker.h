#pragma once

#include <QByteArrayView>

// Checks UTF-8 that arrives in pieces, without copying them: a character split between two
// pieces is checked once its last byte has come.
class Utf8PieceChecker {
public:
    // True while the bytes so far are UTF-8; a character cut at the end of `piece` waits for the
    // next one. Overlong forms, surrogates and code points past U+10FFFF are refused.
    bool check(QByteArrayView piece);
    // Bytes of a character still waiting for the rest of it.
    bool hasIncompleteTail() const { return m_tailSize > 0; }

private:
    char m_tail[4] = {};
    qsizetype m_tailSize = 0;
    qsizetype m_tailLength = 0; // what the lead byte announces
};
