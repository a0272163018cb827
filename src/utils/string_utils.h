#pragma once

#include <QString>

#include <chrono>

// Texts of a dubbing as the service bills and names it, and the display texts of durations,
// dates and sizes.
//
// The editor's marks recognised here: pauses "[3秒]", "[1.5秒]", "[1.秒]" (one digit before the
// point) and "[12秒]", "[12.5秒]" (two or more digits), and readings of polyphonic characters
// "[=hang2]". All positions and lengths are in UTF-16 code units, as QString counts them.
class StringUtils {
public:
    // The text as the service counts it: trimmed, one-digit pauses and readings removed, tab and CR
    // turned into spaces, LF/BS/FF/VT dropped, every whitespace run collapsed to one space.
    // Pauses with two or more digits stay.
    static QString getDubbingString(const QString &text);

    // Billed length: each ASCII letter of getDubbingString(text) counts 0.3, every other code unit
    // 1.0; the sum is rounded half away from zero.
    static int getDubbingLengthSync(const QString &text);

    // Default name of a draft or work: marks and non-name characters removed, first 10 code units.
    // May be empty.
    static QString getDubbingName(const QString &text);

    // "m:ss" (whole minutes without a leading zero, whole seconds); zero or less gives "0:00".
    // Milliseconds, the unit of QMediaPlayer positions.
    static QString durationToText(std::chrono::milliseconds duration);

    // An ISO-8601 date-time (with "Z", an offset or no zone) in local time as "yyyy-MM-dd HH:mm";
    // "" when the text cannot be parsed.
    static QString timeFormat(const QString &text);
    // The same, but the text itself when it cannot be parsed.
    static QString timeFormatOrRaw(const QString &text);

    // Bytes as mebibytes with one decimal and "M" ("1.5M"), ties away from zero, the same rule for
    // every sign (-1 gives "-0.0M"): a caller that gets -1 for an unknown total shows that itself.
    static QString capacity(qint64 bytes);

    // Position of the last "[" in the text, or -1.
    static qsizetype startIndex(const QString &text);

    // Whether the text ends with a one-digit pause, a pause of two or more digits, or a reading.
    static bool endWithBreak(const QString &text);
    static bool endWithBreakLong(const QString &text);
    static bool endPhoneticize(const QString &text);
};
