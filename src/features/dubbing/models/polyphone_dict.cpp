/*
 * Loads the polyphone table from a resource into a static Table on first use and answers lookups
 * on it. Each accepted line is one key character, a tab, and then space-separated readings. Lines
 * starting with '#' are skipped. All four Dict methods go through table(), so the file is read
 * once. The bitset lets contains() test a character without building a string or hashing it.
 */
#include "features/dubbing/models/polyphone_dict.h"

#include "utils/logger.h"

#include <QFile>

#include <bitset>

namespace {

// Every key lies in the CJK Unified Ideographs block.
constexpr char16_t kFirst = 0x4E00;
constexpr char16_t kLast = 0x9FFF;

struct Table {
    QHash<QString, QStringList> byKey;
    QStringList keys;
    // One bit per code unit of the block, indexed by its offset from kFirst. A bit is set only for
    // keys that were loaded.
    std::bitset<kLast - kFirst + 1> present;
};

Table load()
{
    Table table;
    QFile file(QStringLiteral(":/assets/dict/polyphones.txt"));
    // A missing resource is logged and yields an empty table, so every lookup then reports no key.
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().e(QStringLiteral("polyphone table missing: %1").arg(file.errorString()));
        return table;
    }
    const QString content = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(content).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        // A line counts only when its tab sits at index 1, that is, exactly one UTF-16 code unit
        // precedes it, and that unit lies in the block. Two-character keys and characters outside
        // the block are dropped.
        if (tab != 1 || line[0].unicode() < kFirst || line[0].unicode() > kLast)
            continue;
        const QChar key = line[0];
        QStringList readings;
        for (QStringView reading : line.sliced(tab + 1).split(u' ', Qt::SkipEmptyParts))
            readings.append(reading.toString());
        table.byKey.insert(QString(key), readings);
        table.keys.append(QString(key));
        table.present.set(key.unicode() - kFirst);
    }
    return table;
}

const Table &table()
{
    // A function-local static is initialised once, on the first call, and the language makes that
    // initialisation thread-safe.
    static const Table instance = load();
    return instance;
}

} // namespace

const QHash<QString, QStringList> &Dict::dict()
{
    return table().byKey;
}

const QStringList &Dict::keys()
{
    return table().keys;
}

bool Dict::contains(QChar c)
{
    const char16_t u = c.unicode();
    // The range check runs first, so the bitset index u - kFirst never leaves the bitset.
    return u >= kFirst && u <= kLast && table().present.test(u - kFirst);
}

QStringList Dict::readings(QChar c)
{
    // Calling contains() first avoids a string allocation and hash lookup for the many characters
    // that are not keys.
    return contains(c) ? table().byKey.value(QString(c)) : QStringList();
}
