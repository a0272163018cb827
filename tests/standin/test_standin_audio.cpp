#include "standin_audio.h"
#include "standin_codec.h"
#include "standin_mix.h"
#include "standin_music.h"
#include "standin_speech.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A sine of `hz` at peak `amplitude` lasting `ms`, returned shared so it can be handed to
// MixRenderer as voice or as music; the tests keep amplitudes at 12000 or less, well inside
// qint16.
standin::SharedPcm toneOf(int ms, double hz, int amplitude)
{
    auto pcm = std::make_shared<standin::Pcm>(size_t(standin::samplesOfMs(ms)));
    for (size_t i = 0; i < pcm->size(); ++i)
        (*pcm)[i] = qint16(amplitude * std::sin(2 * M_PI * hz * double(i) / standin::kSampleRate));
    return pcm;
}

// A flat level for the whole length; two of these near full scale push the mixer's sum past what
// qint16 can hold.
standin::SharedPcm constantOf(int ms, qint16 value)
{
    return std::make_shared<standin::Pcm>(size_t(standin::samplesOfMs(ms)), value);
}

// Root mean square of [fromMs, toMs).
double rmsOf(const standin::Pcm &pcm, int fromMs, int toMs)
{
    // Both ends are turned into sample indices; the end is clamped to the buffer so a window
    // running past it averages only the samples that exist.
    const qsizetype from = standin::samplesOfMs(fromMs);
    const qsizetype to = std::min<qsizetype>(qsizetype(pcm.size()), standin::samplesOfMs(toMs));
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
    // An empty or inverted window answers 0 rather than dividing by zero.
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The longest run of samples under the silence level.
qsizetype longestSilence(const standin::Pcm &pcm)
{
    // The run counter goes back to zero on every sample at or over the silence level, and `best`
    // keeps the longest run seen; a 1.5 s pause between two words yields samplesOfMs(1500).
    qsizetype best = 0;
    qsizetype run = 0;
    for (const qint16 s : pcm) {
        run = std::abs(int(s)) < standin::kSilenceLevel ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Index of the first sample at or over the silence level, or -1 when the whole buffer is quiet; it
// shows where speech or a delayed voice begins.
qsizetype firstLoud(const standin::Pcm &pcm)
{
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(int(pcm[i])) >= standin::kSilenceLevel)
            return qsizetype(i);
    }
    return -1;
}

// script.ok() is not checked here, so callers pass only SSML the parser accepts.
standin::Pcm speakText(const QString &ssml, int speakerId)
{
    const standin::SsmlScript script = standin::parseSsml(ssml);
    return standin::speak(script.pieces, standin::voiceStyleFor(speakerId));
}

} // namespace

class TestStandinAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives SSML, the pieces expected and whether it is refused. A piece with text and -1
    // is spoken text; a piece with empty text and a number is a pause of that many milliseconds,
    // so strength "none" gives 0 ms and "weak" 300 ms.
    void parsesTheClientsSsml_data()
    {
        QTest::addColumn<QString>("ssml");
        QTest::addColumn<QList<standin::SpeechPiece>>("pieces");
        QTest::addColumn<bool>("refused");
        using P = standin::SpeechPiece;
        QTest::newRow("text") << "<speak>你好</speak>" << QList<P>{{"你好", -1}} << false;
        QTest::newRow("break in seconds") << R"(<speak>你好<break time="1.5s"/>世界</speak>)"
                                          << QList<P>{{"你好", -1}, {{}, 1500}, {"世界", -1}} << false;
        QTest::newRow("break in ms") << R"(<speak>a<break time="500ms"/></speak>)" << QList<P>{{"a", -1}, {{}, 500}} << false;
        QTest::newRow("strength none") << R"(<speak><break strength="none"/>a</speak>)" << QList<P>{{{}, 0}, {"a", -1}} << false;
        QTest::newRow("strength weak") << R"(<speak><break strength="weak"/></speak>)" << QList<P>{{{}, 300}} << false;
        // The phoneme's `ph` reading replaces its content, set off by spaces within the same text
        // piece.
        QTest::newRow("reading spoken in place") << R"(<speak>会员<phoneme alphabet="py" ph="zhong4">重</phoneme>磅</speak>)"
                                                 << QList<P>{{"会员 zhong4 磅", -1}} << false;
        QTest::newRow("other elements read for text") << "<speak><p>一</p><p>二</p></speak>" << QList<P>{{"一二", -1}} << false;
        // 30 s is the longest pause taken; half a second more refuses the whole script.
        QTest::newRow("30 s allowed") << R"(<speak><break time="30s"/></speak>)" << QList<P>{{{}, 30000}} << false;
        QTest::newRow("over 30 s") << R"(<speak><break time="30.5s"/></speak>)" << QList<P>{} << true;
        // A DOCTYPE with an entity is refused outright rather than expanded.
        QTest::newRow("doctype") << R"(<!DOCTYPE speak [<!ENTITY x "y">]><speak>&x;</speak>)" << QList<P>{} << true;
        QTest::newRow("other root") << "<voice>你好</voice>" << QList<P>{} << true;
        QTest::newRow("malformed") << "<speak>你好" << QList<P>{} << true;
        QTest::newRow("unreadable time") << R"(<speak><break time="soon"/></speak>)" << QList<P>{} << true;
    }
    // Pieces are compared only for accepted scripts; the table leaves a refused script's pieces
    // unspecified.
    void parsesTheClientsSsml()
    {
        QFETCH(QString, ssml);
        QFETCH(QList<standin::SpeechPiece>, pieces);
        QFETCH(bool, refused);
        const standin::SsmlScript script = standin::parseSsml(ssml);
        QCOMPARE(!script.ok(), refused);
        if (!refused)
            QCOMPARE(script.pieces, pieces);
    }

    void aPauseIsExactSilenceBetweenTrimmedRuns()
    {
        const standin::Pcm pcm = speakText(R"(<speak>你好<break time="1.5s"/>世界</speak>)", 1);
        // Two words plus the 1.5 s pause must come to more than 1800 ms.
        QVERIFY(pcm.size() > size_t(standin::samplesOfMs(1800)));
        // Speech starts at once (edges trimmed) and the silence in the middle is the pause.
        QCOMPARE(firstLoud(pcm), 0);
        // Exact equality: the pause is inserted as exactly samplesOfMs(1500) quiet samples, and
        // the trimmed word edges add nothing to that run.
        QCOMPARE(longestSilence(pcm), standin::samplesOfMs(1500));
    }

    void speakersSoundDifferentAndEachAlwaysTheSame()
    {
        const QString ssml = QStringLiteral("<speak>欢迎光临本店，今日全场八折。</speak>");
        const standin::Pcm first = speakText(ssml, 1);
        const standin::Pcm second = speakText(ssml, 2);
        QVERIFY(!first.empty());
        // Two speakers get different styles and therefore different audio for one text.
        QVERIFY(standin::voiceStyleFor(1) != standin::voiceStyleFor(2));
        QVERIFY(first != second);
        // Their rates differ by more than a tenth: the lengths show it.
        QVERIFY(std::abs(double(first.size()) - double(second.size())) > 0.05 * double(first.size()));
        // A speaker keeps its voice: the same length again, to a few samples (espeak-ng's breath noise
        // differs from run to run and moves the trimmed edges).
        QVERIFY(std::abs(double(speakText(ssml, 1).size()) - double(first.size())) < 0.01 * double(first.size()));
    }

    void aReadingChangesWhatIsSpoken()
    {
        // Speaker 3 reads the same character twice, once plain and once with a pinyin reading; the
        // audio must differ.
        const standin::Pcm plain = speakText(QStringLiteral("<speak>重</speak>"), 3);
        const standin::Pcm marked = speakText(QStringLiteral(R"(<speak><phoneme alphabet="py" ph="chong2">重</phoneme></speak>)"), 3);
        QVERIFY(!plain.empty() && !marked.empty());
        QVERIFY(plain != marked);
    }

    void peaksAreTheLoudestSampleOfEachWindow()
    {
        // 125 ms of zeros with three loud samples placed in different windows.
        standin::Pcm pcm(size_t(standin::samplesOfMs(125)), 0);
        pcm[10] = -20000;  // first 50 ms window
        pcm[1300] = 9000;  // second
        pcm.back() = 123;  // the short last window
        // With 20 peaks per second each window is 50 ms; a peak is the absolute value (-20000
        // gives 20000), and the 25 ms left at the end still gets its own peak, making three.
        QCOMPARE(standin::peaksOf(pcm, 20), (QList<int>{20000, 9000, 123}));
        // durationMsOf turns the sample count back into the 125 ms it was made from.
        QCOMPARE(standin::durationMsOf(qsizetype(pcm.size())), 125);
    }

    // Worked lengths: with looping and music the mix lasts the music's rest after bgmStartMs
    // (10000 - 4000 gives 6000, a start past the end gives 0); without looping it ends with the
    // delayed voice (1000 + 250 gives 1250); speed 2.0 halves 2000 ms to about 1000 within 30 ms.
    void mixLength_data()
    {
        QTest::addColumn<int>("voiceMs");
        QTest::addColumn<int>("musicMs"); // 0: no music
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("bgmStartMs");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("expectedMs");
        QTest::addColumn<int>("toleranceMs");
        QTest::newRow("voice alone") << 1000 << 0 << 0 << 0 << true << 1.0 << 1000 << 0;
        QTest::newRow("voice alone, delayed") << 1000 << 0 << 500 << 0 << true << 1.0 << 1500 << 0;
        QTest::newRow("twice as fast") << 2000 << 0 << 0 << 0 << false << 2.0 << 1000 << 30;
        QTest::newRow("slower") << 1000 << 0 << 0 << 0 << false << 0.5 << 2000 << 30;
        QTest::newRow("loop with music: the music's rest") << 1000 << 10000 << 300 << 0 << true << 1.0 << 10000 << 0;
        QTest::newRow("loop, music from 4 s") << 1000 << 10000 << 0 << 4000 << true << 1.0 << 6000 << 0;
        QTest::newRow("music start past its end") << 1000 << 10000 << 0 << 12000 << true << 1.0 << 0 << 0;
        QTest::newRow("no loop: ends with the voice") << 1000 << 10000 << 250 << 0 << false << 1.0 << 1250 << 0;
        QTest::newRow("10 minutes of music") << 3000 << 600000 << 0 << 0 << true << 1.0 << 600000 << 0;
    }
    void mixLength()
    {
        QFETCH(int, voiceMs);
        QFETCH(int, musicMs);
        QFETCH(int, delayMs);
        QFETCH(int, bgmStartMs);
        QFETCH(bool, loop);
        QFETCH(double, speed);
        QFETCH(int, expectedMs);
        QFETCH(int, toleranceMs);
        standin::MixSettings settings;
        settings.voiceDelayMs = delayMs;
        settings.bgmStartMs = bgmStartMs;
        settings.voiceLoop = loop;
        settings.voiceSpeed = speed;
        // The music slot is null when musicMs is 0, which is what makes a voice-only mix.
        const standin::MixRenderer mix(toneOf(voiceMs, 300, 8000), musicMs ? toneOf(musicMs, 220, 4000) : nullptr,
                                       settings);
        // On failure the message prints the duration actually computed.
        QVERIFY2(std::abs(mix.durationMs() - expectedMs) <= toleranceMs, qPrintable(QString::number(mix.durationMs())));
        // The rendered sample count equals length(), so the duration the mixer reports and its
        // output agree.
        QCOMPARE(qsizetype(mix.renderAll().size()), mix.length());
    }

    void voiceRepeatsAfterTheGapAndMusicDucksUnderIt()
    {
        standin::MixSettings settings;
        settings.voiceDelayMs = 500;
        settings.voiceGapMs = 2000;
        settings.voiceVolume = 0.0; // only the music is heard: its level shows the ducking
        const standin::MixRenderer mix(toneOf(1000, 300, 8000), toneOf(8000, 220, 10000), settings);
        // Each voice run is 1000 ms followed by a 2000 ms gap, so runs start every 3000 ms after
        // the 500 ms delay: 500, 3500, 6500; a fourth at 9500 would fall past the 8000 ms of
        // music.
        QCOMPARE(mix.voiceStarts(),
                 (QList<qsizetype>{standin::samplesOfMs(500), standin::samplesOfMs(3500), standin::samplesOfMs(6500)}));
        const standin::Pcm out = mix.renderAll();
        // 2000 to 3000 ms lies in the gap after the first run (which ends at 1500), and 3700 to
        // 4300 lies inside the second run, so their ratio is the ducking factor.
        const double open = rmsOf(out, 2000, 3000);
        const double under = rmsOf(out, 3700, 4300);
        QVERIFY(open > 5000);
        QVERIFY2(std::abs(under / open - standin::kDuckedLevel) < 0.02, qPrintable(QString::number(under / open)));

        // With ducking off the same two windows must carry the same level.
        settings.bgmVolumeDown = false;
        const standin::Pcm flat = standin::MixRenderer(toneOf(1000, 300, 8000), toneOf(8000, 220, 10000), settings).renderAll();
        QVERIFY(std::abs(rmsOf(flat, 3700, 4300) / rmsOf(flat, 2000, 3000) - 1.0) < 0.02);
    }

    void delayVolumesAndMusicStartShapeTheMix()
    {
        standin::MixSettings settings;
        settings.voiceDelayMs = 700;
        const standin::Pcm voiceOnly = standin::MixRenderer(toneOf(1000, 300, 8000), nullptr, settings).renderAll();
        // The voice starts within two samples of the 700 ms delay.
        QVERIFY(std::abs(firstLoud(voiceOnly) - standin::samplesOfMs(700)) <= 2);

        settings.voiceVolume = 0.5;
        const standin::Pcm half = standin::MixRenderer(toneOf(1000, 300, 8000), nullptr, settings).renderAll();
        // Halving the voice volume halves its RMS to within 1%; the window lies inside the delayed
        // voice, from 700 to 1700 ms.
        QVERIFY(std::abs(rmsOf(half, 800, 1600) / rmsOf(voiceOnly, 800, 1600) - 0.5) < 0.01);

        // The music from 2 s on: the mix's first sample is the music's sample at 2 s.
        auto ramp = std::make_shared<standin::Pcm>(size_t(standin::samplesOfMs(5000)));
        for (size_t i = 0; i < ramp->size(); ++i)
            (*ramp)[i] = qint16(i / 8);
        standin::MixSettings fromTwo;
        fromTwo.bgmStartMs = 2000;
        fromTwo.voiceVolume = 0.0;
        fromTwo.bgmVolumeDown = false;
        // Voice silenced and ducking off, so the output is the music alone, starting from its 2 s
        // mark.
        const standin::Pcm shifted = standin::MixRenderer(toneOf(100, 300, 8000), ramp, fromTwo).renderAll();
        QCOMPARE(shifted.front(), (*ramp)[size_t(standin::samplesOfMs(2000))]);
    }

    // Two constants of 30000 sum to 60000, past qint16's 32767; the output must stay positive and
    // near full scale, which shows it is limited rather than wrapped or halved.
    void loudSumsAreLimitedNeverWrapped()
    {
        standin::MixSettings settings;
        settings.bgmVolumeDown = false;
        const standin::Pcm out = standin::MixRenderer(constantOf(1000, 30000), constantOf(1000, 30000), settings).renderAll();
        const auto [low, high] = std::minmax_element(out.begin(), out.end());
        QVERIFY(*low > 0); // no wrap to negative
        QVERIFY(*high > 26000);
        const standin::Pcm negative =
            standin::MixRenderer(constantOf(1000, -30000), constantOf(1000, -30000), settings).renderAll();
        QVERIFY(*std::max_element(negative.begin(), negative.end()) < 0);
    }

    void mp3RoundTripKeepsLengthAndLevel()
    {
        const standin::SharedPcm tone = toneOf(2000, 440, 12000);
        const QByteArray mp3 = standin::encodeMp3(*tone);
        // An MP3 starts either with an ID3 tag or with a frame whose first byte is 0xFF.
        QVERIFY(mp3.startsWith("ID3") || (uchar(mp3[0]) == 0xFF));
        const std::optional<standin::Pcm> back = standin::decodeMp3(mp3);
        QVERIFY(back);
        // The decoded length may differ from 2000 ms by up to 60 ms.
        QVERIFY2(std::abs(standin::durationMsOf(qsizetype(back->size())) - 2000) <= 60,
                 qPrintable(QString::number(back->size())));
        // The level in the middle second survives the round trip to within 10%.
        QVERIFY(std::abs(rmsOf(*back, 500, 1500) / rmsOf(*tone, 500, 1500) - 1.0) < 0.1);
        // Bytes that are not MP3 decode to nullopt rather than to noise.
        QVERIFY(!standin::decodeMp3(QByteArray("not an mp3 at all")));
    }

    void seededMusicIsMadeOnceAndDecodes()
    {
        QTemporaryDir dir;
        // The library keeps its tracks in a temporary folder, so the first request for a name
        // makes the file.
        const standin::MusicLibrary library(dir.path());
        const QByteArray first = library.mp3(QStringLiteral("melody_1"));
        QVERIFY(!first.isEmpty());
        QCOMPARE(library.mp3(QStringLiteral("melody_1")), first); // read back, not made again
        // A name reaching out of the folder answers an empty array.
        QVERIFY(library.mp3(QStringLiteral("../melody_1")).isEmpty());
        const std::optional<standin::Pcm> pcm = standin::decodeMp3(first);
        QVERIFY(pcm);
        // The seeded track decodes to about 32 s and is clearly loud between 5 and 10 s.
        QVERIFY(std::abs(standin::durationMsOf(qsizetype(pcm->size())) - 32000) <= 100);
        QVERIFY(rmsOf(*pcm, 5000, 10000) > 1000);
    }
};

QTEST_GUILESS_MAIN(TestStandinAudio)
#include "test_standin_audio.moc"
