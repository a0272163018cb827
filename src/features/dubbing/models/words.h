#pragma once

#include <QList>
#include <QString>

// The kind of a run of editor text.
enum class WordsType {
    NORMAL,    // plain text
    BREAK,     // one pause mark with a one-digit whole part
    POLYPHONE, // one character of the polyphone table
};

// "WordsType.NORMAL", ...
QString wordsTypeName(WordsType type);

// One run of editor text, as the polyphone correction page shows it.
struct Words {
    QString text;    // a POLYPHONE run: the one character
    WordsType type = WordsType::NORMAL;
    QString marker;  // a POLYPHONE run: its reading mark ("[=zhong4]") or ""; changed by the page

    // text followed by marker.
    QString toString() const { return text + marker; }

    // Cuts the trimmed text into runs: every table character is its own POLYPHONE run with the
    // first reading mark directly after it; every one-digit pause mark is a BREAK run; the rest
    // are NORMAL runs. Joining the toString() texts gives the trimmed input back.
    static QList<Words> fromString(const QString &text);

    friend bool operator==(const Words &, const Words &) = default;
};
// Lets QList move runs with memcpy when it grows (a list of a long text holds thousands).
Q_DECLARE_TYPEINFO(Words, Q_RELOCATABLE_TYPE);
