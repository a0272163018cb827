/*
 * Tests the shared logger returned by appLog(). init replaces its sink, console sink and time
 * source so that each line is captured with the fixed time 09:05:03.007, and cleanup clears them
 * again. The checks cover dropping levels below warning, the "[tag] time message" format, an
 * error's attachment as a second line, the level tags, a throwing sink being reported on the
 * console, and console lines bypassing the filter.
 */
#include "utils/logger.h"

#include <QTest>

#include <stdexcept>

class TestLogger : public QObject {
    Q_OBJECT
    QStringList lines;
    QStringList consoleLines;

private Q_SLOTS:
    void init()
    {
        lines.clear();
        consoleLines.clear();
        appLog().setSink([this](const QString &l) { lines << l; });
        appLog().setConsoleSink([this](const QString &l) { consoleLines << l; });
        // A fixed time makes each line exact. Its 7 ms is printed as ".007".
        appLog().setTimeSource([] { return QTime(9, 5, 3, 7); });
    }
    void cleanup()
    {
        // Clearing the sinks keeps the shared logger from holding lambdas that capture this test
        // object after the test.
        appLog().setSink(nullptr);
        appLog().setConsoleSink(nullptr);
        appLog().setTimeSource(nullptr);
    }

    void onlyWarningsAndAbovePrint()
    {
        // Debug and info lines never reach the sink.
        appLog().d("[X] debug");
        appLog().i("[X] info");
        QVERIFY(lines.isEmpty());
        appLog().w(QStringLiteral("[TokenRefresh] refresh token 为空，无法刷新"));
        QCOMPARE(lines, QStringList{QStringLiteral("[W] 09:05:03.007 [TokenRefresh] refresh token 为空，无法刷新")});
    }

    void errorWithAttachmentPrintsTwoLinesWithTheSameTagAndTime()
    {
        // The attachment gets a line of its own, prefixed "Error: ", with the same tag and time as
        // the message line.
        appLog().e("[JwtUtils] Token 解码失败: bad", "FormatException: bad");
        QCOMPARE(lines, (QStringList{"[E] 09:05:03.007 [JwtUtils] Token 解码失败: bad",
                                     "[E] 09:05:03.007 Error: FormatException: bad"}));
    }

    void tagsOfEveryLevel()
    {
        const QStringList tags{"[T]", "[D]", "[I]", "[W]", "[E]", "[F]"};
        // Tags follow LogLevel values 0 to 5 in the order T, D, I, W, E, F. Any other value gives
        // "[?]".
        for (int i = 0; i < tags.size(); ++i)
            QCOMPARE(AppLogger::levelTag(LogLevel(i)), tags[i]);
        QCOMPARE(AppLogger::levelTag(LogLevel(42)), QStringLiteral("[?]"));
    }

    // An output that fails does not fail the caller: the failure is told on the console and the
    // call's other lines still go out.
    void anOutputThatThrowsIsCaught()
    {
        appLog().setSink([this](const QString &l) {
            // Only the attachment line throws, so the first line is kept, the second is lost, and
            // the next call's line still arrives.
            if (l.contains("Error: "))
                throw std::runtime_error("disk full");
            lines << l;
        });
        appLog().e("[X] failed", "why");
        appLog().w("[X] next");
        QCOMPARE(lines, (QStringList{"[E] 09:05:03.007 [X] failed", "[W] 09:05:03.007 [X] next"}));
        QCOMPARE(consoleLines, QStringList{"[Logger] writing a line failed: disk full"});
    }

    void consoleLinesAreUnfilteredTagColonMessage()
    {
        // console writes "tag: message" to the console sink only, with no level filter, tag
        // brackets or time.
        appLog().console("miravo:JieliRcsp", "scan started");
        QCOMPARE(consoleLines, QStringList{"miravo:JieliRcsp: scan started"});
        QVERIFY(lines.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
