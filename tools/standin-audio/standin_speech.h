#pragma once

#include "standin_audio.h"

#include <QList>
#include <QString>

#include <functional>

namespace standin {

// A piece of what the client's SSML asks for: text to speak, or a pause.
struct SpeechPiece {
    QString text;
    int pauseMs = -1; // >= 0: a pause of that length, no text

    bool isPause() const { return pauseMs >= 0; }
    bool operator==(const SpeechPiece &) const = default;
};

struct SsmlScript {
    QList<SpeechPiece> pieces; // texts and pauses in order; neighbouring texts joined
    QString error;             // why the document was refused; empty when it was read

    bool ok() const { return error.isEmpty(); }
};

// Longest pause the stand-in inserts.
constexpr int kMaxPauseMs = 30000;

// Reads <speak> with <break time|strength> and <phoneme alphabet="py" ph> (its reading is spoken in
// place of its text); other elements are read for their text. A DOCTYPE, a malformed document or a
// pause over 30 s is refused.
SsmlScript parseSsml(const QString &ssml);

// How a voice sounds: an espeak-ng variant, words per minute and pitch (0–100).
struct VoiceStyle {
    QString variant;
    int rate = 175;
    int pitch = 50;

    bool operator==(const VoiceStyle &) const = default;
};
// Each speaker id gets its own fixed style.
VoiceStyle voiceStyleFor(int speakerId);

// The espeak-ng voice that reads Han text and toned pinyin as Mandarin.
inline constexpr char kMandarinVoice[] = "cmn-latn-pinyin";

// Speech of a script: each text run synthesised and trimmed of its silent edges, each pause
// inserted as silence of its exact length. `onRun(done, total)` follows the text runs. espeak-ng
// keeps global state: calls are serialised. Empty with `error` set when the engine fails.
Pcm speak(const QList<SpeechPiece> &pieces, const VoiceStyle &style,
          const std::function<void(int done, int total)> &onRun = {}, QString *error = nullptr);

// Samples quieter than this count as silence when a run is trimmed.
constexpr int kSilenceLevel = 300;

} // namespace standin
