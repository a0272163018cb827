// The job event-stream reader: bytes as they come off the wire, whole and cut into pieces.
#include "features/dubbing/services/sse_parser.h"
#include "features/dubbing/services/utf8_piece_checker.h"
#include "fuzz_check.h"
#include "qt_json_reference.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView stream(reinterpret_cast<const char *>(data), qsizetype(size));

    // The stream reader refuses what is not UTF-8 before the parser sees it.
    Utf8PieceChecker wholeCheck;
    const bool utf8 = wholeCheck.check(stream);

    // Pieces of 1..16 bytes, their sizes taken from the bytes themselves.
    Utf8PieceChecker pieceCheck;
    bool piecesUtf8 = true;
    QList<QByteArrayView> pieces;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(1 + (quint8(stream[at]) & 0x0f), stream.size() - at);
        pieces.append(stream.sliced(at, n));
        piecesUtf8 = piecesUtf8 && pieceCheck.check(pieces.last());
        at += n;
    }
    FUZZ_CHECK(utf8 == piecesUtf8);
    if (!utf8)
        return 0; // after a refusal the held tail means nothing: the stream is dropped
    FUZZ_CHECK(wholeCheck.hasIncompleteTail() == pieceCheck.hasIncompleteTail());

    SseParser whole;
    const QList<SseEvent> events = whole.parseUtf8(stream);
    SseParser cut;
    QList<SseEvent> cutEvents;
    for (const QByteArrayView piece : pieces)
        cutEvents += cut.parseUtf8(piece);
    FUZZ_CHECK(events == cutEvents);
    FUZZ_CHECK(whole.buffer() == cut.buffer());

    if (!wholeCheck.hasIncompleteTail()) {
        // The text entry gives the same events as the byte entry.
        SseParser text;
        FUZZ_CHECK(text.parseChunk(QString::fromUtf8(stream)) == events);
    }

    for (const SseEvent &event : events) {
        const QJsonObject object = event.data();
        // What the event reader accepts, Qt's own JSON reader reads alike (but for underflows).
        QJsonParseError error;
        const QJsonDocument qt = fuzzref::readAsQtWithUnderflowsAsZero(event.text(), &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && qt.isObject());
        FUZZ_CHECK(qt.object() == object);
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Plain ASCII keys only (a lone surrogate reads as "?" in both Latin-1 and UTF-8).
            const QString key = it.key();
            if (!key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; }))
                FUZZ_CHECK(event.value(QLatin1StringView(it.key().toLatin1())) == it.value());
        }
        (void)event.toString();
    }
    return 0;
}
