/*
 * Tests SseParser, which turns server-sent-event text into typed SseEvent objects, along with
 * SseEvent::parse on one name and data pair and Utf8PieceChecker on a byte stream cut anywhere.
 * describe renders events as their kind plus compact JSON joined by "; ", and feed gives one such
 * string per input piece, so each row shows which piece completed which event. The parser carries
 * an unfinished line between calls, and the checker carries an incomplete UTF-8 tail between
 * pieces. The split tests cut the same text at every position and at random, and demand the same
 * events in the same order.
 */
#include "features/dubbing/services/sse_parser.h"
#include "features/dubbing/services/utf8_piece_checker.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace {
QString shortName(SseEventType type)
{
    // Strips the enum prefix, e.g. "SseEventType.progress" becomes "progress".
    return sseEventTypeName(type).mid(QStringLiteral("SseEventType.").size());
}

QString describe(const QList<SseEvent> &events)
{
    QStringList out;
    for (const SseEvent &e : events)
        out.append(shortName(e.type()) + QLatin1Char(' ')
                   + QString::fromUtf8(QJsonDocument(e.data()).toJson(QJsonDocument::Compact)));
    return out.join(QStringLiteral("; "));
}

// The events each piece completes, one entry per piece.
QStringList feed(const QStringList &pieces)
{
    SseParser parser;
    QStringList out;
    // A piece that completes no event adds an empty string, which keeps the list aligned with the
    // pieces.
    for (const QString &piece : pieces)
        out.append(describe(parser.parseChunk(piece)));
    return out;
}

const QString progressLine = QStringLiteral("event: progress\ndata: {\"percent\": 42, \"message\": \"合成中\"}\n\n");
// The expected rendering of progressLine, with its keys sorted.
const QString progress42 = QStringLiteral("progress {\"message\":\"合成中\",\"percent\":42}");
} // namespace

class TestSseParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseChunk_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("events"); // per piece

        // The first piece ends inside the JSON, so nothing is emitted until the line feed arrives.
        QTest::newRow("json split inside the data line")
            << QStringList{"event: progress\ndata: {\"percent\": 4", "2, \"message\": \"合成中\"}\n"}
            << QStringList{"", progress42};
        // A single line feed after the data line is enough to emit the event; no blank line is
        // needed.
        QTest::newRow("line feed arrives alone")
            << QStringList{"event: progress\ndata: {\"percent\": 42, \"message\": \"合成中\"}", "\n"}
            << QStringList{"", progress42};
        QTest::newRow("cr lf line ends")
            << QStringList{"event: progress\r\ndata: {\"percent\": 42, \"message\": \"合成中\"}\r\n\r\nevent: done\r\n"
                           "data: {\"tts_id\": \"t1\"}\r\n\r\n"}
            << QStringList{progress42 + "; done {\"tts_id\":\"t1\"}"};
        // A CR at the end of one piece and the LF at the start of the next make one line end.
        QTest::newRow("cr and lf in different pieces")
            << QStringList{"event: progress\r", "\ndata: {\"percent\": 42, \"message\": \"合成中\"}\r", "\n"}
            << QStringList{"", "", progress42};
        // Data with no event name yet is dropped, and an event line with no data after it emits
        // nothing.
        QTest::newRow("data before any event line")
            << QStringList{"data: {\"percent\": 1}\nevent: progress\n"} << QStringList{""};
        // The blank line clears the name, so the data that follows has none.
        QTest::newRow("blank line forgets the event name")
            << QStringList{"event: progress\n\ndata: {\"percent\": 1}\n"} << QStringList{""};
        // The data lines are not joined: each one is its own event under the current name.
        QTest::newRow("each data line is an event of the same kind")
            << QStringList{"event: done\ndata: {\"tts_id\": \"a\"}\ndata: {\"tts_id\": \"b\"}\n"}
            << QStringList{"done {\"tts_id\":\"a\"}; done {\"tts_id\":\"b\"}"};
        QTest::newRow("names compare with case")
            << QStringList{"event: Progress\ndata: {\"percent\": 1}\nevent: DONE\ndata: {\"tts_id\": \"a\"}\n"}
            << QStringList{""};
        QTest::newRow("unknown name")
            << QStringList{"event: ping\ndata: {\"t\": 1}\n"} << QStringList{""};
        // Only complete JSON objects count: the unfinished {"percent": 5 is skipped, and the next
        // line is still read.
        QTest::newRow("data that is not an object is skipped, the stream goes on")
            << QStringList{"event: progress\ndata: [1, 2]\ndata: not json\ndata: \"text\"\ndata: 7\ndata:\n"
                           "data: {\"percent\": 5\ndata: {\"percent\": 6}\n"}
            << QStringList{"progress {\"percent\":6}"};
        // The blank line clears "error" before "done" is named again by its own event line.
        QTest::newRow("error then done in one piece")
            << QStringList{"event: error\ndata: {\"type\": \"quota_exceeded\"}\n\nevent: done\ndata: {\"tts_id\": \"a\"}\n"}
            << QStringList{"error {\"type\":\"quota_exceeded\"}; done {\"tts_id\":\"a\"}"};
        QTest::newRow("last line without line feed waits")
            << QStringList{"event: done\ndata: {\"tts_id\": \"a\"}"} << QStringList{""};
        // White space around the whole line is trimmed, and none is needed after the colon.
        QTest::newRow("no blanks after the colons, blanks around the line")
            << QStringList{"  event:done\t\n data:{\"tts_id\":\"a\"}  \n"} << QStringList{"done {\"tts_id\":\"a\"}"};
        // Comment, id and retry lines neither emit events nor clear the current name.
        QTest::newRow("comments, ids and retry fields are ignored")
            << QStringList{": keep-alive\nid: 7\nretry: 1000\nevent: progress\nid: 8\ndata: {}\n"}
            << QStringList{"progress {}"};
        // "x-event" and "mydata" are not field lines; "event: progress" sets a name, but no data
        // follows it.
        QTest::newRow("prefix must start the line")
            << QStringList{"x-event: progress\nevent: progress\nmydata: {\"percent\": 1}\n"} << QStringList{""};
    }
    void parseChunk()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, events);
        QCOMPARE(feed(pieces), events);
    }

    // A data line read directly: the name must be one of the three kinds, the data one JSON object
    // with white space allowed on both sides.
    void parseOneEvent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        // An empty expectation means parse returns nullopt.
        QTest::addColumn<QString>("event"); // empty: none
        QTest::newRow("plain") << "progress" << "{\"percent\":1}" << "progress {\"percent\":1}";
        QTest::newRow("blank before") << "done" << " {\"tts_id\":\"a\"}" << "done {\"tts_id\":\"a\"}";
        QTest::newRow("tab before") << "done" << "\t{\"tts_id\":\"a\"}" << "done {\"tts_id\":\"a\"}";
        // CR and LF around the object count as white space.
        QTest::newRow("line ends around") << "error" << "\r\n{}\n " << "error {}";
        QTest::newRow("blank after") << "progress" << "{} " << "progress {}";
        QTest::newRow("only white space") << "progress" << " \t" << "";
        QTest::newRow("not an object after white space") << "progress" << " [1]" << "";
        QTest::newRow("empty data") << "done" << "" << "";
        QTest::newRow("unknown name") << "ping" << "{}" << "";
        QTest::newRow("name with another case") << "Done" << "{}" << "";
    }
    void parseOneEvent()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(QString, event);
        const std::optional<SseEvent> parsed = SseEvent::parse(name, data);
        QCOMPARE(parsed ? describe({*parsed}) : QString(), event);
    }

    // Wherever the text is cut, the events are the same and come in the same order.
    void anySplitGivesTheSameEvents()
    {
        const QString text = progressLine
            + QStringLiteral("event: progress\r\ndata: {\"percent\": 90, \"message\": \"快好了\"}\r\n\r\n: ping\n"
                             "event: done\ndata: {\"tts_id\": \"t-1\", \"peaks\": [1, 2, 3]}\n\n");
        const QStringList whole = feed({text});
        // The whole text gives three events, so two separators.
        QCOMPARE(whole.value(0).count(QStringLiteral("; ")), 2);
        // Cuts at 0 and at the full size leave one piece empty.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            const QStringList parts = feed({text.left(cut), text.mid(cut)});
            // Filtering with "." drops empty entries, so joining adds no extra separators.
            const QString joined = QStringList{parts[0], parts[1]}.filter(QRegularExpression(".")).join("; ");
            QVERIFY2(joined == whole[0], qPrintable(QString::number(cut)));
        }
        // The fixed seed keeps the random piece lengths, 1 to 11 and capped at what is left, the
        // same from run to run.
        QRandomGenerator random(7);
        for (int round = 0; round < 50; ++round) {
            SseParser parser;
            QList<SseEvent> events;
            for (qsizetype at = 0; at < text.size();) {
                const qsizetype length = std::min<qsizetype>(random.bounded(1, 12), text.size() - at);
                events.append(parser.parseChunk(QStringView(text).sliced(at, length)));
                at += length;
            }
            QCOMPARE(describe(events), whole[0]);
        }
    }

    void utf8Pieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        // Pieces are checked in order, and the first refused index is the result.
        QTest::addColumn<int>("refusedAt"); // the piece that is refused; -1: none

        const QByteArray he = "\xE5\x90\x88"; // 合
        const QByteArray smile = "\xF0\x9F\x98\x80";
        QTest::newRow("split after the lead byte") << QList<QByteArray>{"a" + he.left(1), he.mid(1) + "b"} << -1;
        QTest::newRow("split before the last byte") << QList<QByteArray>{he.left(2), he.mid(2)} << -1;
        QTest::newRow("four bytes over three pieces")
            << QList<QByteArray>{smile.left(1), smile.mid(1, 2), smile.mid(3)} << -1;
        // The byte order mark is accepted as ordinary text across the split.
        QTest::newRow("byte order mark is text") << QList<QByteArray>{"\xEF\xBB", "\xBFx"} << -1;
        // A continuation byte with no lead byte is refused in the piece that holds it.
        QTest::newRow("stray continuation byte") << QList<QByteArray>{"ok", "\x80"} << 1;
        QTest::newRow("overlong form") << QList<QByteArray>{"\xC0\xAF"} << 0;
        // Split, the refusal comes with the second piece and not with the lone first byte.
        QTest::newRow("overlong form split") << QList<QByteArray>{"\xC0", "\xAF"} << 1;
        QTest::newRow("surrogate code point") << QList<QByteArray>{"\xED\xA0\x80"} << 0;
        // Like the overlong case, the refusal waits for the piece that completes the sequence.
        QTest::newRow("surrogate code point split") << QList<QByteArray>{"\xED\xA0", "\x80"} << 1;
        // A pending lead byte followed by ASCII is refused in the piece that holds the ASCII.
        QTest::newRow("lead byte followed by ascii") << QList<QByteArray>{"\xE5", "ab"} << 1;
        QTest::newRow("not a lead byte at all") << QList<QByteArray>{"\xFF"} << 0;
    }
    void utf8Pieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, refusedAt);
        Utf8PieceChecker checker;
        int refused = -1;
        // Stops at the first refusal, so later pieces are never checked.
        for (int i = 0; i < pieces.size() && refused < 0; ++i) {
            if (!checker.check(pieces[i]))
                refused = i;
        }
        QCOMPARE(refused, refusedAt);
        // When every piece is accepted, no partial character may be left over.
        if (refused < 0)
            QVERIFY(!checker.hasIncompleteTail());
    }

    void brokenCharacterFailsBeforeTheNextLineFeed()
    {
        Utf8PieceChecker checker;
        QVERIFY(checker.check("ab\xE5\x90"));
        // The two bytes of a three-byte character stay pending until the last byte completes it.
        QVERIFY(checker.hasIncompleteTail());
        QVERIFY(checker.check("\x88"));
        QVERIFY(!checker.hasIncompleteTail());
        // A lead byte followed by a line feed: refused with the piece that holds the line feed,
        // before any reader could take the line.
        QVERIFY(checker.check("data: {\"m\": \"\xE5"));
        QVERIFY(!checker.check("\n"));
    }

    // The stream's bytes give the same events as the decoded text, wherever they are cut (also in
    // the middle of a character), with Unicode spaces around lines.
    void bytesGiveTheSameEventsAsText()
    {
        // Non-ASCII Unicode spaces around the lines and after a colon must be trimmed like ASCII
        // blanks, and a four-byte character must survive inside the JSON.
        const QString text = progressLine
            + QStringLiteral("\u3000event: progress\u00A0\r\ndata:\u2003{\"percent\": 90, \"message\": \"快好了😀\"}\u3000\r\n\r\n"
                             "event: done\ndata: {\"tts_id\": \"合-1\"}\n\n");
        const QString whole = describe(SseParser().parseChunk(text));
        QCOMPARE(whole.count(QStringLiteral("; ")), 2);
        QVERIFY(whole.contains(QStringLiteral("快好了😀")));
        const QByteArray bytes = text.toUtf8();
        // Every byte position is tried, including cuts inside multi-byte characters; parseUtf8 has
        // to hold partial bytes just as the checker does.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            SseParser parser;
            Utf8PieceChecker checker;
            QList<SseEvent> events;
            for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
                QVERIFY(checker.check(piece));
                events.append(parser.parseUtf8(piece));
            }
            QVERIFY2(describe(events) == whole, qPrintable(QString::number(cut)));
        }
        // Decoded text cut between the two halves of a surrogate pair.
        const qsizetype pair = text.indexOf(QStringLiteral("😀"));
        SseParser parser;
        // The first part ends after the high surrogate, so the parser has to carry half a pair
        // into the next call.
        QList<SseEvent> events = parser.parseChunk(QStringView(text).first(pair + 1));
        events.append(parser.parseChunk(QStringView(text).sliced(pair + 1)));
        QCOMPARE(describe(events), whole);
    }
};

QTEST_GUILESS_MAIN(TestSseParser)
#include "test_sse_parser.moc"
