#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Decodes UTF-8 that arrives in pieces: a character split between two pieces is held back until
// its last byte has come.
class Utf8PieceDecoder {
public:
    // The text of the characters completed so far; none when the bytes are not UTF-8.
    std::optional<QString> decode(const QByteArray &piece);
    // Bytes of a character still waiting for the rest of it.
    bool hasIncompleteTail() const { return !m_tail.isEmpty(); }

private:
    QByteArray m_tail;
};
