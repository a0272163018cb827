/*
 * Tests JwtUtils::isTokenExpired on tokens built here from a fixed header, a chosen payload and a
 * fixed third part, judged against a ManualClock set near kNow. The rows split bad input into two
 * kinds. Tokens with the wrong shape or no usable numeric exp count as expired without any log
 * line. Payloads that fail to decode or parse count as expired and write two error lines. A log
 * sink collects those lines, and cleanup detaches it after every test function.
 */
#include "support/manual_clock.h"
#include "utils/jwt_utils.h"
#include "utils/logger.h"

#include <QTest>

namespace {

// One fixed UTC instant, so expiry rows can be written as offsets from it.
const QDateTime kNow(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

QString part(const QByteArray &bytes)
{
    // Base64url without "=" padding, the form each token part is expected in.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray &payload)
{
    // The tests expect this fixed third part to be accepted, so only the payload decides the
    // result.
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' + part(payload) + u".c2lnbmF0dXJl"_qs;
}

// A payload with `exp` whose base64url part has the given length remainder (0, 2 or 3).
QByteArray payloadWithExp(qint64 exp, int remainder = 0)
{
    // Base64 turns 3n bytes into 4n characters, 3n+1 into 4n+2 and 3n+2 into 4n+3. So a text
    // remainder of 2 needs a byte remainder of 1, and 3 needs 2.
    const int bytesRemainder = remainder == 0 ? 0 : remainder == 2 ? 1 : 2;
    QByteArray filler;
    auto payload = [&] { return R"({"sub":"u1","exp":)" + QByteArray::number(exp) + R"(,"p":")" + filler + "\"}"; };
    // Each appended 'x' adds one byte, so at most two rounds reach the wanted remainder.
    while (payload().size() % 3 != bytesRemainder)
        filler.append('x');
    return payload();
}

} // namespace

class TestJwtUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The sink captures a local list by reference; detaching it keeps later log calls from writing
    // to a list that no longer exists.
    void cleanup() { appLog().setSink(nullptr); }

    void isTokenExpired_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("nowOffsetMs");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("logged");

        const qint64 now = kNow.toSecsSinceEpoch();
        QTest::newRow("one hour ahead") << token(payloadWithExp(now + 3600)) << qint64(0) << false << false;
        // Expiry equal to now is still valid but 1 ms later it has expired, so the check is strict
        // and works at millisecond precision.
        QTest::newRow("expiry equal to now") << token(payloadWithExp(now)) << qint64(0) << false << false;
        QTest::newRow("1 ms after expiry") << token(payloadWithExp(now)) << qint64(1) << true << false;
        QTest::newRow("one second past") << token(payloadWithExp(now - 1)) << qint64(0) << true << false;
        // 9e18 seconds is more than a qint64 can hold in milliseconds, yet the row expects a token
        // that has not expired.
        QTest::newRow("far future, no overflow")
            << token(R"({"exp":9000000000000000000})") << qint64(0) << false << false;
        QTest::newRow("negative exp") << token(R"({"exp":-1})") << qint64(0) << true << false;

        QTest::newRow("one part") << u"abcdef"_qs << qint64(0) << true << false;
        QTest::newRow("two parts") << part(payloadWithExp(now + 3600)) + u".sig"_qs << qint64(0) << true << false;
        QTest::newRow("four parts") << token(payloadWithExp(now + 3600)) + u".x"_qs << qint64(0) << true << false;
        QTest::newRow("no exp") << token(R"({"sub":"u1"})") << qint64(0) << true << false;
        QTest::newRow("exp null") << token(R"({"exp":null})") << qint64(0) << true << false;

        QTest::newRow("exp as text") << token(R"({"exp":"1767603600"})") << qint64(0) << true << true;
        QTest::newRow("exp fractional") << token(R"({"exp":1767603600.5})") << qint64(0) << true << true;
        QTest::newRow("exp beyond 64 bits") << token(R"({"exp":1e300})") << qint64(0) << true << true;
        // Five characters leave a remainder of 1 when divided by 4, which no base64 text can have,
        // so decoding must fail and be logged.
        QTest::newRow("payload remainder 1") << u"aGVh.abcde.sig"_qs << qint64(0) << true << true;
        QTest::newRow("payload not base64") << u"aGVh.ab$d.sig"_qs << qint64(0) << true << true;
        QTest::newRow("payload non-latin") << u"aGVh.ab好d.sig"_qs << qint64(0) << true << true;
        QTest::newRow("payload not JSON") << token("not json") << qint64(0) << true << true;
        QTest::newRow("payload a JSON array") << token("[1767700000]") << qint64(0) << true << true;
        QTest::newRow("payload not UTF-8") << token("{\"exp\":1767700000,\"n\":\"\xff\xfe\"}") << qint64(0) << true << true;
    }
    void isTokenExpired()
    {
        QFETCH(QString, token);
        QFETCH(qint64, nowOffsetMs);
        QFETCH(bool, expired);
        QFETCH(bool, logged);

        QStringList lines;
        appLog().setSink([&lines](const QString &line) { lines << line; });
        ManualClock clock(kNow.addMSecs(nowOffsetMs));

        QCOMPARE(JwtUtils::isTokenExpired(token, clock.now()), expired);

        if (!logged) {
            QCOMPARE(lines, QStringList());
            return;
        }
        // Exactly two lines: a tagged decode-failure message, then a line ending in the same error
        // text after " Error: ".
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(u"[E] "_qs) && lines[0].contains(u" [JwtUtils] Token 解码失败: "_qs), qPrintable(lines[0]));
        const QString errorText = lines[0].section(u"Token 解码失败: "_qs, 1);
        QVERIFY(!errorText.isEmpty());
        QVERIFY2(lines[1].startsWith(u"[E] "_qs) && lines[1].endsWith(u" Error: "_qs + errorText), qPrintable(lines[1]));
        // The token itself never reaches the log.
        QVERIFY(!lines.join(u'\n').contains(token.section(u'.', 1, 1)));
    }

    // The payload part is base64url without padding: every remainder and the "-"/"_" alphabet decode.
    void base64UrlForms_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("remainder");
        const qint64 future = kNow.toSecsSinceEpoch() + 60;
        // A remainder of 1 cannot come from base64, so only 0, 2 and 3 are built.
        for (int remainder : {0, 2, 3})
            QTest::addRow("remainder %d", remainder) << payloadWithExp(future, remainder) << remainder;
        // ">>>" and "???" encode to "+" and "/" in standard base64.
        QTest::newRow("url alphabet") << R"({"exp":)" + QByteArray::number(future) + R"(,"x":">>>???"})" << -1;
    }
    void base64UrlForms()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, remainder);
        const QString encoded = part(payload);
        // The row marked with -1 is the alphabet row; its part must contain both "-" and "_".
        if (remainder >= 0)
            QCOMPARE(int(encoded.size() % 4), remainder);
        else
            QVERIFY(encoded.contains(u'-') && encoded.contains(u'_'));
        ManualClock clock(kNow);
        // Every form holds an exp 60 seconds after kNow, so it must decode and count as not
        // expired.
        QVERIFY(!JwtUtils::isTokenExpired(token(payload), clock.now()));
    }
};

QTEST_GUILESS_MAIN(TestJwtUtils)
#include "test_jwt_utils.moc"
