#pragma once

#include <QString>

#include <optional>

// The answer of SSMLConverter::fromSSML: the text in editor markup, trimmed at both ends.
struct SSMLParseResult {
    QString customText;

    friend bool operator==(const SSMLParseResult &, const SSMLParseResult &) = default;
};

// Converts the editor markup into the SSML the speech service takes, and stored SSML back into
// markup.
//
// Markup: a pause is "[", seconds with an optional one-digit fraction, "秒]" ("[2秒]", "[1.5秒]",
// "[1.秒]"); a reading is "[=", lower-case pinyin, a tone digit 0-5, "]" directly after the one
// character it applies to ("中[=zhong4]"). Anything else is literal text; a "[" or "]" that forms
// no mark stays as written. Positions are UTF-16 code units.
class SSMLConverter {
public:
    // Readings become <phoneme alphabet="py" ph="…">, pauses <break …/>; the result is wrapped in
    // <speak>…</speak> unless it already is a well-formed document with a speak root. The user's
    // text is not escaped: a text whose SSML does not parse is refused by isValidSSML.
    static QString toSSML(const QString &text);

    // Markup from an SSML document that starts with exactly "<speak>" (after trimming) and parses
    // with a speak root; none otherwise. Documents with a DOCTYPE are refused (no entity
    // expansion from text that came over the network).
    static std::optional<SSMLParseResult> fromSSML(const QString &text);

    // Whether fromSSML accepts the text.
    static bool isValidSSML(const QString &text);
};
