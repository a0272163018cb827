/*
 * Tests how the dubbing request, response, event and template records convert to and from JSON.
 * Request and parameter writers are checked against exact bytes, so key order, nulls and the
 * spelling of fractions are fixed. Response and event readers are fed one good fixture plus
 * variants that each break one rule, and must then reject the input or accept it with the expected
 * values. Accepted records are written back and read again, and the result must equal the first
 * read. Template parameters are read leniently, while job responses and events are read strictly.
 */
#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/models/mix_params.h"
#include "features/dubbing/models/template.h"
#include "support/test_bytes.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Stops the whole run with qFatal when a fixture is not valid JSON or not an object. A typo in a
// literal therefore never shows up as a reader rejecting input.
QJsonObject parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("not a JSON object: %s", bytes.constData());
    return doc.object();
}

// Same as parse; used for fixtures built inline.
QJsonObject obj(const QByteArray &json)
{
    return parse(json);
}

// Expected bytes for default parameters with voiceSpeed set to 1.1. The first two tests share
// them, so a change in key order or number format breaks both.
const QByteArray kDefaultParams = q("{'voice_delay_ms':0,'bgm_start_ms':0,'voice_volume':1.0,'bgm_volume':1.0,"
                             "'voice_loop_mode':true,'voice_gap_ms':3000,'bgm_volume_down':true,'voice_speed':1.1}");

} // namespace

class TestDubbingRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mixParamsWriteEveryKeyInOrderWithFractions()
    {
        // The eighth copyWith argument is voiceSpeed; empty braces leave the other seven fields
        // unchanged.
        const MixParams params = MixParams{}.copyWith({}, {}, {}, {}, {}, {}, {}, 1.1);
        // Compared as raw bytes, so the key order and the "1.0" spelling of whole doubles are part
        // of the contract.
        QCOMPARE(params.toJson().toJson(), QByteArray(kDefaultParams));

        // The leading arguments map to voiceDelayMs, bgmStartMs, voiceVolume, bgmVolume and
        // voiceLoopMode. Omitted trailing arguments keep the current values, so voiceSpeed stays
        // 1.1.
        const MixParams changed = params.copyWith(250, {}, 0.5, 0.0, false);
        QCOMPARE(changed.voiceDelayMs, 250);
        QCOMPARE(changed.voiceSpeed, 1.1);
        // Both sides are parsed into objects, so this check ignores key order and looks only at
        // values.
        QCOMPARE(parse(changed.toJson().toJson()),
                 obj(q("{'voice_delay_ms':250,'bgm_start_ms':0,'voice_volume':0.5,'bgm_volume':0.0,"
                     "'voice_loop_mode':false,'voice_gap_ms':3000,'bgm_volume_down':true,'voice_speed':1.1}")));
        // The default voiceSpeed is 1.0, as the log text test shows, so changing it to 1.1 must
        // make the records unequal.
        QVERIFY(MixParams{} != MixParams{}.copyWith({}, {}, {}, {}, {}, {}, {}, 1.1));
        // copyWith with no arguments must give a record that hashes the same as the default.
        QCOMPARE(qHash(MixParams{}), qHash(MixParams{}.copyWith()));
    }

    void requestsWriteNullsAndNestedParams()
    {
        const MixParams params = MixParams{}.copyWith({}, {}, {}, {}, {}, {}, {}, 1.1);
        const QByteArray preview = MixPreviewRequest{"t1", std::nullopt, params}.toJson().toJson();
        // A missing music id is written as an explicit null, and params are nested with exactly
        // the bytes of kDefaultParams.
        QCOMPARE(preview, QByteArray(q("{'tts_id':'t1','bgm_id':null,'params':")) + kDefaultParams + '}');

        const QByteArray exported = ExportRequest{"t1", std::nullopt, params, "我的作品", std::nullopt, std::nullopt}
                                        .toJson()
                                        .toJson();
        QCOMPARE(exported, QByteArray(q("{'tts_id':'t1','bgm_id':null,'params':")) + kDefaultParams
                               + q(",'title':'我的作品','artist':null,'draft_id':null}"));
        // Six keys, including the three null ones, so absent optionals are written rather than
        // left out.
        QCOMPARE(parse(exported).keys().size(), 6);

        const QByteArray withMusic =
            ExportRequest{"t1", QStringLiteral("b1"), {}, "x", std::nullopt, QStringLiteral("d9")}.toJson().toJson();
        QCOMPARE(parse(withMusic).value("bgm_id").toString(), QStringLiteral("b1"));
        QCOMPARE(parse(withMusic).value("draft_id").toString(), QStringLiteral("d9"));

        QCOMPARE(TtsRequest({"<speak>好</speak>", 7, 24000}).toJson().toJson(),
                 QByteArray(q("{'text':'<speak>好</speak>','speaker_id':7,'sample_rate':24000}")));
        QCOMPARE(BgmParseRequest({"http://m/1.mp3", "歌"}).toJson().toJson(),
                 QByteArray(q("{'bgm_url':'http://m/1.mp3','bgm_name':'歌'}")));
    }

    // The first row is the reference. Every later row changes one token of it, so a rejection
    // points at that single rule.
    void jobResponsesReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        const QByteArray good = q("{'tts_id':'t','peaks':[1.7,2,-3.9],'peaks_per_second':50.9,"
                                "'duration_ms':1200,'expires_at':'2024-05-01T10:00:00.5+08:00'}");
        QTest::newRow("complete, numbers truncated") << good << true;
        QTest::newRow("time with microseconds")
            << QByteArray(good).replace("2024-05-01T10:00:00.5+08:00", "2024-05-01T02:00:00.500123Z") << true;
        // Lacks expires_at entirely.
        QTest::newRow("missing key") << QByteArray(q("{'tts_id':'t','peaks':[],'peaks_per_second':1,'duration_ms':1}"))
                                     << false;
        QTest::newRow("null id") << QByteArray(good).replace(q("'t'"), "null") << false;
        QTest::newRow("id not a string") << QByteArray(good).replace(q("'t'"), "5") << false;
        QTest::newRow("peak not a number") << QByteArray(good).replace("1.7", q("'1'")) << false;
        QTest::newRow("peaks not a list") << QByteArray(good).replace("[1.7,2,-3.9]", "{}") << false;
        QTest::newRow("time not ISO-8601") << QByteArray(good).replace("2024-05-01T10:00:00.5+08:00", "yesterday")
                                           << false;
        QTest::newRow("duration as text") << QByteArray(good).replace("1200", q("'1200'")) << false;
        // 1e12 is a valid JSON number but exceeds the int range, so it must be rejected, not
        // truncated.
        QTest::newRow("duration beyond int") << QByteArray(good).replace("1200", "1e12") << false;
    }
    void jobResponsesReadStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        // The read result converts to bool. On success its error text is empty and value holds the
        // record.
        const auto tts = TtsResponse::fromJson(parse(json));
        QCOMPARE(bool(tts), ok);
        QCOMPARE(tts.error.isEmpty(), ok);
        // The same fixture with the id key renamed must pass or fail the music reader in the same
        // way, so both readers share these rules.
        const auto bgm = BgmParseResponse::fromJson(parse(QByteArray(json).replace("tts_id", "bgm_id")));
        QCOMPARE(bool(bgm), ok);
        if (!ok)
            return;
        // Fractions are truncated toward zero: 1.7 gives 1, 2 stays 2, -3.9 gives -3, and 50.9 per
        // second gives 50.
        QCOMPARE(tts.value->peaks, (QList<int>{1, 2, -3}));
        QCOMPARE(tts.value->peaksPerSecond, 50);
        // 10:00:00.5 at +08:00 is 02:00:00.500 UTC. The microsecond row must read to this same
        // millisecond instant.
        QCOMPARE(tts.value->expiresAt, QDateTime::fromString("2024-05-01T02:00:00.500Z", Qt::ISODateWithMs));

        // Results copy the response; equal fields in distinct lists are equal records.
        const TtsResult a = TtsResult::fromResponse(*tts.value);
        // A second read makes separate lists, so equality and hashing must compare contents.
        const TtsResult b = TtsResult::fromResponse(*TtsResponse::fromJson(parse(json)).value);
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The response has no url or name, so fromResponse takes them from the caller; bgmId comes
        // from the renamed id key.
        const BgmResult music = BgmResult::fromResponse(*bgm.value, "http://m/1.mp3", "歌");
        QCOMPARE(music.bgmId, QStringLiteral("t"));
        QCOMPARE(music.bgmUrl, QStringLiteral("http://m/1.mp3"));
        QCOMPARE(music.peaks, a.peaks);

        // Written back under the same keys, it reads as the same record.
        QCOMPARE(TtsResponse::fromJson(parse(tts.value->toJson().toJson())).value, tts.value);
    }

    // percent is the expected truncated value. Rejected rows carry 0 and false as unused fillers.
    void exportEvents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("hasDetail");
        QTest::newRow("no detail key") << QByteArray(q("{'step':'mixing','percent':42.9,'message':'m'}")) << true << 42
                                       << false;
        QTest::newRow("null detail") << QByteArray(q("{'step':'saving','percent':100,'message':'m','detail':null}"))
                                     << true << 100 << false;
        QTest::newRow("with detail")
            << QByteArray(q("{'step':'uploading','percent':1,'message':'m','detail':{'loaded':10,'total':100}}"))
            << true << 1 << true;
        // Step names match case-sensitively, so "Mixing" is unknown.
        QTest::newRow("unknown step") << QByteArray(q("{'step':'Mixing','percent':1,'message':'m'}")) << false << 0
                                      << false;
        // A detail object must hold both loaded and total; a partial one rejects the whole event.
        QTest::newRow("detail without total")
            << QByteArray(q("{'step':'encoding','percent':1,'message':'m','detail':{'loaded':10}}")) << false << 0
            << false;
        QTest::newRow("detail not an object")
            << QByteArray(q("{'step':'encoding','percent':1,'message':'m','detail':[1]}")) << false << 0 << false;
        QTest::newRow("message missing") << QByteArray(q("{'step':'encoding','percent':1}")) << false << 0 << false;
    }
    void exportEvents()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, percent);
        QFETCH(bool, hasDetail);
        // An absent detail key and a null detail both read as an empty optional; 42.9 percent
        // reads as 42.
        const auto read = ExportProgressEvent::fromJson(parse(json));
        QCOMPARE(bool(read), ok);
        if (!ok)
            return;
        QCOMPARE(read.value->percent, percent);
        QCOMPARE(read.value->detail.has_value(), hasDetail);
        if (hasDetail)
            QCOMPARE(*read.value->detail, (ExportProgressDetail{10, 100}));
        const QJsonObject back = parse(read.value->toJson().toJson());
        // exportStepName gives the string that toJson writes for a step.
        QCOMPARE(back.value("step").toString(), exportStepName(read.value->step));
        // The detail key is always written, even when it is empty.
        QVERIFY(back.contains("detail"));
        QCOMPARE(ExportProgressEvent::fromJson(back).value, read.value);
    }

    void exportDone()
    {
        QCOMPARE(ExportDoneEvent::fromJson(obj(q("{'work_id':'w1'}"))).value->workId, QStringLiteral("w1"));
        // work_id must be a string; a number rejects the event.
        QVERIFY(!ExportDoneEvent::fromJson(obj(q("{'work_id':1}"))));
        QVERIFY(!ExportDoneEvent::fromJson(obj(q("{}"))));
    }

    // Numbers with fractions are accepted for int fields. A value of the wrong JSON type, such as
    // a number for a bool or a string for a number, rejects the parameters.
    void templateParamReadsLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("speaker id 12.0 and -2.5") << QByteArray(q("{'speaker_id':12.0,'text_len':-2.5}")) << true;
        QTest::newRow("bool as number") << QByteArray(q("{'voice_loop_mode':1}")) << false;
        QTest::newRow("string as number") << QByteArray(q("{'speaker_id':'12'}")) << false;
        QTest::newRow("number as string") << QByteArray(q("{'codec':3}")) << false;
        // Keys the reader does not know are skipped, whatever their type.
        QTest::newRow("unknown keys ignored") << QByteArray(q("{'extra':[1,2],'bgm_volume':1}")) << true;
    }
    void templateParamReadsLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(bool(TemplateParam::fromJson(parse(json))), ok);
    }

    void templateParamValuesAndWriting()
    {
        // An empty object is valid and reads to the default record with every field unset.
        const auto empty = TemplateParam::fromJson({});
        QVERIFY(empty);
        QCOMPARE(*empty.value, TemplateParam{});
        const QByteArray allNull = empty.value->toJson().toJson();
        // The default record writes all 18 keys as null, in this fixed order.
        QCOMPARE(allNull,
                 QByteArray(q("{'dubbing_name':null,'speaker_id':null,'text':null,'text_len':null,"
                            "'voice_volume':null,'voice_speed':null,'voice_delay_time':null,'voice_loop_mode':null,"
                            "'voice_loop_gap':null,'bgm_url':null,'bgm_name':null,'bgm_volume':null,"
                            "'bgm_start_time':null,'bgm_volume_down':null,'audio_url':null,'audio_len':null,"
                            "'sample_rate':null,'codec':null}")));

        const auto read = TemplateParam::fromJson(
            obj(q("{'speaker_id':12.9,'text_len':-2.5,'voice_volume':1,'voice_speed':1.0,'voice_loop_mode':false,"
                "'bgm_url':'','sample_rate':24000,'codec':'mp3','voice_delay_time':null}")));
        QVERIFY(read);
        const TemplateParam &p = *read.value;
        // 12.9 is truncated to 12 and -2.5 to -2, as in the job responses.
        QCOMPARE(p.speakerId, 12);
        QCOMPARE(p.textLen, -2);
        QCOMPARE(p.voiceVolume, 1.0);
        QCOMPARE(p.voiceLoopMode, false);
        // An empty string stays an empty string, not unset, and an explicit null reads as unset.
        QCOMPARE(p.bgmUrl, QString(""));
        QCOMPARE(p.voiceDelayTime, std::nullopt);
        const QByteArray written = p.toJson().toJson();
        // Double fields are written with ".0" even when read from 1, and int fields are written
        // without a fraction.
        QVERIFY(written.contains(q("'voice_volume':1.0,'voice_speed':1.0,")));
        QVERIFY(written.contains(q("'speaker_id':12,")));
        QCOMPARE(TemplateParam::fromJson(parse(written)).value, read.value);

        // 1 and 1.0 read to equal records with equal hashes.
        const auto one = TemplateParam::fromJson(obj(q("{'voice_speed':1}")));
        const auto onePointZero = TemplateParam::fromJson(parse(q("{'voice_speed':1.0}")));
        QCOMPARE(one.value, onePointZero.value);
        QCOMPARE(qHash(*one.value), qHash(*onePointZero.value));
        QVERIFY(qHash(*one.value) != qHash(TemplateParam{}));
    }

    void templateRecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("useCount");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasAudioUrl");
        // The expected name in most rows is the default name. name() falls back to it when param
        // is null or has no dubbing_name, but an empty dubbing_name is kept as is.
        QTest::newRow("no use_count, null param") << QByteArray(q("{'id':'a','param':null}")) << true << 0
                                                  << "未命名模板" << false;
        // 41.8 is truncated to 41; a missing or null use_count reads as 0.
        QTest::newRow("fraction truncated") << QByteArray(q("{'id':'a','use_count':41.8}")) << true << 41
                                            << "未命名模板" << false;
        QTest::newRow("empty name stays") << QByteArray(q("{'id':'a','param':{'dubbing_name':'','audio_url':'u'}}"))
                                          << true << 0 << "" << true;
        QTest::newRow("param without name")
            << QByteArray(q("{'id':'a','use_count':null,'param':{}}")) << true << 0 << "未命名模板" << false;
        QTest::newRow("id missing") << QByteArray(q("{'use_count':1}")) << false << 0 << "" << false;
        QTest::newRow("id a number") << QByteArray(q("{'id':1}")) << false << 0 << "" << false;
        QTest::newRow("param not an object") << QByteArray(q("{'id':'a','param':'x'}")) << false << 0 << "" << false;
        // An invalid member inside param rejects the whole template.
        QTest::newRow("bad param member") << QByteArray(q("{'id':'a','param':{'bgm_volume_down':'yes'}}")) << false
                                          << 0 << "" << false;
    }
    void templateRecord()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, useCount);
        QFETCH(QString, name);
        QFETCH(bool, hasAudioUrl);
        const auto read = Template::fromJson(parse(json));
        QCOMPARE(bool(read), ok);
        if (!ok)
            return;
        QCOMPARE(read.value->useCount, useCount);
        QCOMPARE(read.value->name(), name);
        QCOMPARE(read.value->audioUrl().has_value(), hasAudioUrl);
        const QJsonObject back = parse(read.value->toJson().toJson());
        // QJsonObject sorts its keys, so this checks that exactly these three are written, even
        // when param was absent or use_count null.
        QCOMPARE(back.keys(), (QStringList{"id", "param", "use_count"}));
        QCOMPARE(Template::fromJson(back).value, read.value);
    }

    void placeholderTemplate()
    {
        // Two calls must give equal records with a fixed id, a fixed name and speaker 0.
        const Template t = Template::placeholder();
        QCOMPARE(t.id, QStringLiteral("placeholder"));
        QCOMPARE(t.name(), QStringLiteral("模板名称占位文字示例"));
        QCOMPARE(t.param->speakerId, 0);
        QCOMPARE(t, Template::placeholder());
    }

    void displayText_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("display");
        // No text displays as an empty string.
        QTest::newRow("null") << std::optional<QString>() << "";
        // Leading blanks before well-formed SSML are dropped. The phoneme becomes "[=hao3]" after
        // its character, and the 1.5s break becomes a bracketed "1.5" with a unit suffix.
        QTest::newRow("SSML after blanks")
            << std::optional<QString>("  <speak>你<phoneme alphabet=\"py\" ph=\"hao3\">好</phoneme><break time=\"1.5s\"/>"
                                      "</speak>")
            << "你好[=hao3][1.5秒]";
        // Input that starts like SSML but does not parse is returned unchanged, blanks included.
        QTest::newRow("starts like SSML, not well-formed")
            << std::optional<QString>(" <speak>a < b</speak>") << " <speak>a < b</speak>";
        // Text already in bracket form is not SSML and passes through untouched.
        QTest::newRow("markup unchanged") << std::optional<QString>(" 中[=zhong4][0.3秒] ") << " 中[=zhong4][0.3秒] ";
    }
    void displayText()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, display);
        TemplateParam param;
        param.text = text;
        QCOMPARE(param.displayText(), display);
    }

    void logTexts()
    {
        // The log text lists every field by its C++ name; the default voiceSpeed shows as 1.0.
        QCOMPARE(MixParams{}.toString(),
                 QStringLiteral("MixParams(voiceDelayMs: 0, bgmStartMs: 0, voiceVolume: 1.0, bgmVolume: 1.0, "
                                "voiceLoopMode: true, voiceGapMs: 3000, bgmVolumeDown: true, voiceSpeed: 1.0)"));
        // The step is printed with an "ExportStep." prefix, and an empty detail as "null".
        QCOMPARE((ExportProgressEvent{ExportStep::encoding, 5, "m", std::nullopt}).toString(),
                 QStringLiteral("ExportProgressEvent(step: ExportStep.encoding, percent: 5, message: m, detail: null)"));
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestDubbingRecords)
#include "test_dubbing_records.moc"
