#pragma once

// Qt's own JSON reader as the reference the event reader is checked against.

#include <QByteArray>
#include <QJsonDocument>

#include <cstdlib>

namespace fuzzref {

inline bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Qt refuses a number too small for a double (1e-400); the event reader reads it as 0, which its
// tests require. Qt reads the text alike once each such literal is written as 0: an "illegal number"
// refusal points just past the literal, which must be one that underflows. Anything else Qt refuses
// is left as it is, so the caller's check still fails on it.
inline QJsonDocument readAsQtWithUnderflowsAsZero(QByteArray text, QJsonParseError *error)
{
    for (;;) {
        QJsonDocument document = QJsonDocument::fromJson(text, error);
        if (error->error != QJsonParseError::IllegalNumber)
            return document;
        const qsizetype end = error->offset;
        qsizetype start = end;
        while (start > 0 && isNumberByte(text[start - 1]))
            --start;
        const QByteArray literal = text.sliced(start, end - start);
        const qsizetype exponent = literal.indexOf('e') >= 0 ? literal.indexOf('e') : literal.indexOf('E');
        if (exponent < 0)
            return document;
        bool nonZeroDigit = false;
        for (const char c : literal.first(exponent))
            nonZeroDigit = nonZeroDigit || (c >= '1' && c <= '9');
        if (!nonZeroDigit || std::strtod(literal.constData(), nullptr) != 0.0)
            return document;
        text.replace(start, end - start, "0");
    }
}

} // namespace fuzzref
