#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

// The built-in table of polyphonic characters and their readings, in the order the reading
// menu offers them ("zhong1", "lv4": the pinyin of a reading mark). Loaded once from the
// resource assets/dict/polyphones.txt and never changed.
class Dict {
public:
    // Key: a one-character string.
    static const QHash<QString, QStringList> &dict();
    // The keys in table order.
    static const QStringList &keys();
    // Whether the code unit is a key; cheap enough for a scan over every character.
    static bool contains(QChar c);
    // The readings of a key; empty for any other character.
    static QStringList readings(QChar c);
};
