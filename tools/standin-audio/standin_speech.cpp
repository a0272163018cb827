/*
 * Turns SSML into an ordered list of text runs and pauses, then speaks that list through espeak-ng
 * into one PCM buffer. parseSsml walks the XML token by token: appendText merges neighbouring text
 * into one run, and breakMsOf turns break elements into pause pieces. speak starts the engine
 * lazily under a global mutex. The engine hands each run's samples to a callback, which fills the
 * vector passed as user data. That vector is resampled, converted and trimmed of silent edges
 * before being appended, and pauses become zero samples. voiceStyleFor derives a fixed voice style
 * from each speaker id.
 */
#include "standin_speech.h"

#include <QMutex>
#include <QXmlStreamReader>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace standin {

namespace {

// Milliseconds of a break; -1 when its time cannot be read.
int breakMsOf(QStringView time, QStringView strength)
{
    // A time attribute wins over strength. "ms" is checked before "s" because "ms" also ends in
    // 's'. "250ms" gives 250 and "1.5s" gives 1500, while a bare number leaves ok false and yields
    // -1.
    if (!time.isEmpty()) {
        const QString value = time.trimmed().toString().toLower();
        bool ok = false;
        double ms = -1;
        if (value.endsWith(QLatin1String("ms")))
            ms = value.chopped(2).toDouble(&ok);
        else if (value.endsWith(QLatin1Char('s')))
            ms = value.chopped(1).toDouble(&ok) * 1000.0;
        if (!ok || !std::isfinite(ms) || ms < 0)
            return -1;
        // The 1e9 cap keeps the rounded value within int; the caller then refuses anything above
        // kMaxPauseMs.
        return int(std::lround(std::min(ms, 1e9)));
    }
    static const std::pair<const char *, int> strengths[] = {
        {"none", 0}, {"x-weak", 100}, {"weak", 300}, {"medium", 500}, {"strong", 1000}, {"x-strong", 2000}};
    for (const auto &[name, ms] : strengths) {
        if (strength == QLatin1String(name))
            return ms;
    }
    // A break with neither attribute counts as medium (500 ms); an unknown strength name is
    // unreadable.
    return strength.isEmpty() ? 500 : -1;
}

void appendText(QList<SpeechPiece> &pieces, const QString &text)
{
    if (text.isEmpty())
        return;
    // Text after text joins the last piece, so a pinyin reading and the characters around it are
    // synthesised as one run. Text after a pause starts a new piece with pauseMs -1.
    if (!pieces.isEmpty() && !pieces.last().isPause())
        pieces.last().text += text;
    else
        pieces.append({text, -1});
}

} // namespace

SsmlScript parseSsml(const QString &ssml)
{
    SsmlScript script;
    QXmlStreamReader xml(ssml.trimmed());
    bool rootSeen = false;
    // phonemeDepth counts the nesting inside a py phoneme, so the tags of its children stay
    // balanced and all their text stays suppressed until the phoneme itself closes.
    int phonemeDepth = 0; // inside a reading: its text is replaced by the reading
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            return {{}, QStringLiteral("不支持带 DOCTYPE 的 SSML")};
        case QXmlStreamReader::StartElement: {
            ++depth;
            // The first element must be speak; its attributes are ignored.
            if (!rootSeen) {
                if (xml.name() != QLatin1String("speak"))
                    return {{}, QStringLiteral("SSML 的根元素必须是 speak")};
                rootSeen = true;
                break;
            }
            // Elements nested in a reading are skipped entirely, breaks included.
            if (phonemeDepth > 0) {
                ++phonemeDepth;
                break;
            }
            const QXmlStreamAttributes attributes = xml.attributes();
            if (xml.name() == QLatin1String("break")) {
                const int ms = breakMsOf(attributes.value(QLatin1String("time")),
                                         attributes.value(QLatin1String("strength")));
                if (ms < 0)
                    return {{}, QStringLiteral("无法识别的停顿时长")};
                if (ms > kMaxPauseMs)
                    return {{}, QStringLiteral("停顿时长不能超过30秒")};
                script.pieces.append({QString(), ms});
            } else if (xml.name() == QLatin1String("phoneme")
                       && attributes.value(QLatin1String("alphabet")) == QLatin1String("py")) {
                phonemeDepth = 1;
                // Spaces keep the reading a word of its own between Han characters.
                appendText(script.pieces,
                           QLatin1Char(' ') + attributes.value(QLatin1String("ph")).toString().trimmed()
                               + QLatin1Char(' '));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (phonemeDepth > 0)
                --phonemeDepth;
            break;
        case QXmlStreamReader::Characters:
            if (rootSeen && depth > 0 && phonemeDepth == 0)
                appendText(script.pieces, xml.text().toString());
            break;
        default:
            break;
        }
    }
    // A document with no element at all is refused like a malformed one.
    if (xml.hasError() || !rootSeen)
        return {{}, QStringLiteral("SSML 格式错误")};
    return script;
}

VoiceStyle voiceStyleFor(int speakerId)
{
    // For example, speaker 3 gives variant "m1", rate 150 + 111 % 55 = 151 and pitch 35 + 159 % 36
    // = 50. Rates fall in 150–204 and pitches in 35–70, and ids 3 and -3 share a style.
    static const char *const variants[] = {"f2", "m3", "f4", "m1", "f1", "m6", "f5", "m2", "f3", "m7"};
    const int n = int(std::size(variants));
    const int i = std::abs(speakerId);
    return {QString::fromLatin1(variants[i % n]), 150 + (i * 37) % 55, 35 + (i * 53) % 36};
}

namespace {

QMutex speechMutex;
int speechRate = 0; // espeak-ng's output rate once started; -1 when it cannot start

// espeak-ng calls this during espeak_Synth, with user_data being the vector given there. It scales
// the 16-bit samples to -1..1, and returning 0 lets synthesis continue.
int onSamples(short *wav, int count, espeak_EVENT *events)
{
    if (wav && count > 0 && events && events->user_data) {
        auto *out = static_cast<std::vector<float> *>(events->user_data);
        for (int i = 0; i < count; ++i)
            out->push_back(float(wav[i]) / 32768.0f);
    }
    return 0;
}

bool ensureEngine()
{
    // The engine is started only once. A failure is stored as -1, so later calls report it without
    // retrying, and callers hold speechMutex.
    if (speechRate == 0) {
        speechRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (speechRate > 0)
            espeak_SetSynthCallback(onSamples);
        else
            speechRate = -1;
    }
    return speechRate > 0;
}

// Drops the silent start and end of a run.
void trimEdges(Pcm &pcm)
{
    const auto loud = [](qint16 s) { return std::abs(int(s)) >= kSilenceLevel; };
    const auto first = std::find_if(pcm.begin(), pcm.end(), loud);
    if (first == pcm.end()) {
        pcm.clear();
        return;
    }
    // base() of the reverse iterator points just past the last loud sample, so both loud ends are
    // kept.
    const auto last = std::find_if(pcm.rbegin(), pcm.rend(), loud).base();
    pcm = Pcm(first, last);
}

} // namespace

Pcm speak(const QList<SpeechPiece> &pieces, const VoiceStyle &style,
          const std::function<void(int done, int total)> &onRun, QString *error)
{
    // The total counts only text pieces, matching the done count passed to onRun.
    const int runs = int(std::count_if(pieces.begin(), pieces.end(), [](const SpeechPiece &p) { return !p.isPause(); }));
    Pcm out;
    int done = 0;
    // The lock spans the whole script, so no other thread changes voice, rate or pitch between
    // runs.
    QMutexLocker lock(&speechMutex);
    for (const SpeechPiece &piece : pieces) {
        if (piece.isPause()) {
            // Pauses are inserted before the engine check, so a script of only pauses never starts
            // espeak-ng.
            out.insert(out.end(), size_t(samplesOfMs(piece.pauseMs)), 0);
            continue;
        }
        if (!ensureEngine()) {
            if (error)
                *error = QStringLiteral("语音引擎无法启动");
            return {};
        }
        const QByteArray voice = QByteArray(kMandarinVoice) + '+' + style.variant.toLatin1();
        // If the variant voice cannot be set, the plain Mandarin voice is tried before giving up.
        if (espeak_SetVoiceByName(voice.constData()) != EE_OK && espeak_SetVoiceByName(kMandarinVoice) != EE_OK) {
            if (error)
                *error = QStringLiteral("找不到普通话语音");
            return {};
        }
        espeak_SetParameter(espeakRATE, style.rate, 0);
        espeak_SetParameter(espeakPITCH, style.pitch, 0);
        std::vector<float> raw;
        const QByteArray text = piece.text.toUtf8();
        // The size includes the terminating null, and &raw reaches onSamples as the event's
        // user_data.
        espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &raw);
        // The engine's own output rate is converted to kSampleRate before runs are joined.
        Pcm run = toPcm(resample(raw, speechRate, kSampleRate));
        trimEdges(run);
        out.insert(out.end(), run.begin(), run.end());
        if (onRun)
            onRun(++done, runs);
    }
    return out;
}

} // namespace standin
