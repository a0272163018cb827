/*
 * Exercises the diagnostic log model and the pure text helpers of the diagnostic pages. These
 * cover stamping, capping and colouring of log lines; MTU notes; size, percentage, speed and hex
 * formatting; file classification; and positive-count parsing. Most slots feed a QTest data table
 * straight into a static helper and compare strings or colours. Only the log test keeps state, and
 * it injects a manual clock before the first add so every stamp is deterministic.
 */
#include "features/diagnostics/models/diag_file_list_model.h"
#include "features/diagnostics/models/diag_log_model.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "support/manual_clock.h"
#include "utils/number_format.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Expected colours for the two colour rules; rows compare by value, so these must match the
// model's palette exactly.
const QColor kLogRed(0xF4, 0x47, 0x47);
const QColor kLogGreen(0x6A, 0x99, 0x55);
const QColor kLogYellow(0xDC, 0xDC, 0xAA);
const QColor kLogTeal(0x4E, 0xC9, 0xB0);
} // namespace

// The diagnostic log and the page's text helpers.
class TestDiagLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAreStampedNewestFirstAndCapped()
    {
        ManualClock clock;
        // Only the time of day reaches a stamp, written as [hh:mm:ss] in front of the text.
        clock.setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 31)));
        // The model is built with a colour rule passed as a function pointer; texts and counts are
        // checked independently of it.
        DiagLogModel log(&DiagLogModel::rcspColor);
        log.setClock(&clock);
        QSignalSpy counted(&log, &DiagLogModel::countChanged);
        log.add(QStringLiteral("first"));
        QCOMPARE(log.text(0), QStringLiteral("[09:05:31] first"));
        for (int i = 2; i <= 100; ++i)
            log.add(QStringLiteral("line %1").arg(i));
        QCOMPARE(log.count(), 100);
        QCOMPARE(log.texts().last(), QStringLiteral("[09:05:31] first"));
        // The 101st drops the oldest.
        clock.advance(std::chrono::hours(14));
        log.add(QStringLiteral("late"));
        QCOMPARE(log.count(), 100);
        QCOMPARE(log.rowCount(), 100);
        QCOMPARE(log.text(0), QStringLiteral("[23:05:31] late"));
        QCOMPARE(log.texts().last(), QStringLiteral("[09:05:31] line 2"));
        // countChanged fired once per add while the count grew (100 signals); the 101st add leaves
        // the count at 100 and emits nothing, and clear adds one more, giving 101.
        QCOMPARE(counted.count(), 100);
        log.clear();
        QCOMPARE(log.count(), 0);
        QCOMPARE(counted.count(), 101);
    }

    // Each row gives a line with its expected colour under the rcsp rule and the native rule. 失败
    // outranks both success and warning, and Error counts only with that capitalisation. The rules
    // differ only for a cross mark without 失败: rcsp still gives red, native falls back to teal.
    void colourRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("rcsp");
        QTest::addColumn<QColor>("native");
        QTest::newRow("done") << "✅ 上传完成!" << kLogGreen << kLogGreen;
        QTest::newRow("cross only") << "❌ 二次认证返回失败" << kLogRed << kLogRed;
        QTest::newRow("cross, no failure word") << "❌ DLE: 可能不支持" << kLogRed << kLogTeal;
        QTest::newRow("success and failure") << "成功 然后 失败" << kLogRed << kLogRed;
        QTest::newRow("warning with failure") << "⚠️ 获取总容量失败: x" << kLogRed << kLogRed;
        QTest::newRow("warning") << "⚠️ 请先获取存储设备" << kLogYellow << kLogYellow;
        QTest::newRow("Error is case-sensitive") << "error" << kLogTeal << kLogTeal;
        QTest::newRow("Error") << "BluetoothException Error" << kLogRed << kLogRed;
        QTest::newRow("plain") << "已停止扫描" << kLogTeal << kLogTeal;
    }
    void colourRules()
    {
        QFETCH(QString, line);
        QFETCH(QColor, rcsp);
        QFETCH(QColor, native);
        QCOMPARE(DiagLogModel::rcspColor(line), rcsp);
        QCOMPARE(DiagLogModel::nativeColor(line), native);
    }

    // Rows trace the thresholds: 247 gives the likely note, 185 to 246 the possible one, below 185
    // the unlikely one. Every row also carries a rate line.
    void mtuNotes_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<QString>("dle");
        QTest::addColumn<QString>("rate");
        QTest::newRow("247") << 247 << "✅ DLE: 很可能支持 (MTU=247, ACL 包可达 251 字节)" << "📈 理论最大速率: ~31.7 KB/s";
        QTest::newRow("246") << 246 << "⚠️ DLE: 可能支持 (MTU=246)" << "📈 理论最大速率: ~31.6 KB/s";
        QTest::newRow("185") << 185 << "⚠️ DLE: 可能支持 (MTU=185)" << "📈 理论最大速率: ~23.6 KB/s";
        QTest::newRow("184") << 184 << "❌ DLE: 可能不支持 (MTU=184, ACL 包可能仅 27 字节)" << "📈 理论最大速率: ~23.5 KB/s";
        QTest::newRow("20") << 20 << "❌ DLE: 可能不支持 (MTU=20, ACL 包可能仅 27 字节)" << "📈 理论最大速率: ~2.2 KB/s";
    }
    void mtuNotes()
    {
        QFETCH(int, mtu);
        QFETCH(QString, dle);
        QFETCH(QString, rate);
        const QStringList lines = JieliRcspTestPageState::mtuLines(mtu);
        QCOMPARE(lines.at(1), QStringLiteral("📊 实际协商 MTU: %1 字节").arg(mtu));
        QCOMPARE(lines.at(2), dle);
        QVERIFY(lines.contains(rate));
        // The possible band yields six lines and the other two bands seven, so each outer band
        // adds one line.
        QCOMPARE(lines.size(), mtu >= 185 && mtu < 247 ? 6 : 7);
    }

    // spaceDisplay reads its input as KB and formatFileSize as bytes. Both step up by 1024, print
    // plain integers below the first step and two decimals above. 1048575 divided by 1024 is
    // 1023.999, which rounds to 1024.00 without moving to the next unit.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("fileSize");
        QTest::newRow("1023") << qint64(1023) << "1023 KB" << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.00 MB" << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 MB" << "1.50 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.00 MB" << "1024.00 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 GB" << "1.00 MB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, value);
        QFETCH(QString, space);
        QFETCH(QString, fileSize);
        QCOMPARE(JieliRcspTestPageState::spaceDisplay(value), space);
        QCOMPARE(DiagFileListModel::formatFileSize(value), fileSize);
        // An unknown amount (nullopt) displays as an empty string rather than zero.
        QCOMPARE(JieliRcspTestPageState::spaceDisplay(std::nullopt), QString());
    }

    // 0.125 and 2.375 are exact binary halves and round up; whole numbers are padded to two
    // decimals.
    void twoDecimalsTiesGoUp()
    {
        QCOMPARE(NumberFormat::twoDecimals(0.125), QStringLiteral("0.13"));
        QCOMPARE(NumberFormat::twoDecimals(2.375), QStringLiteral("2.38"));
        QCOMPARE(NumberFormat::twoDecimals(1.005), QStringLiteral("1.00")); // the double lies below
        QCOMPARE(NumberFormat::twoDecimals(7), QStringLiteral("7.00"));
    }

    void usedLineAndSpeed()
    {
        // From 2048 and 1024 the used amount is 1024 KB, shown as 1.00 MB and 50.0%. With both
        // zero the percentage is "-" instead of a division by zero, and an unknown second value
        // gives an empty line.
        QCOMPARE(JieliRcspTestPageState::usedLineFor(2048, 1024), QStringLiteral("已用: 1.00 MB (50.0%)"));
        QCOMPARE(JieliRcspTestPageState::usedLineFor(0, 0), QStringLiteral("已用: 0.00 MB (-%)"));
        QCOMPARE(JieliRcspTestPageState::usedLineFor(2048, std::nullopt), QString());
        // A zero duration gives "-" rather than dividing; hex4 zero-pads to four uppercase digits,
        // as 1494 = 0x05D6 shows.
        QCOMPARE(JieliRcspTestPageState::speedText(10240, 1000), QStringLiteral("10.0"));
        QCOMPARE(JieliRcspTestPageState::speedText(10240, 0), QStringLiteral("-"));
        QCOMPARE(JieliRcspTestPageState::hex4(1494), QStringLiteral("0x05D6"));
        QCOMPARE(JieliRcspTestPageState::hex4(0), QStringLiteral("0x0000"));
    }

    // Classes come from the last extension, case-insensitively (MP3, SWP), so clip.mp3.tmp is
    // temporary and a.tmp.mp3 is audio. A folder flag overrides any name.
    void fileClasses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Song.MP3") << "Song.MP3" << true << "audio";
        QTest::newRow("clip.mp3.tmp") << "clip.mp3.tmp" << true << "temporary";
        QTest::newRow("a.tmp.mp3") << "a.tmp.mp3" << true << "audio";
        QTest::newRow("folder x.mp3") << "x.mp3" << false << "folder";
        QTest::newRow("notes.txt") << "notes.txt" << true << "file";
        QTest::newRow("b.SWP") << "b.SWP" << true << "temporary";
    }
    void fileClasses()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFile);
        QFETCH(QString, icon);
        QCOMPARE(DiagFileListModel::iconName(DiagFileListModel::fileClass(name, isFile)), icon);
    }

    // parsePositive trims surrounding blanks and accepts only whole numbers above zero. Zero,
    // negatives, text, empty and decimal input give nullopt, which the test maps to -1.
    void countInputs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("5") << "5" << 5;
        QTest::newRow("blank around") << " 7 " << 7;
        QTest::newRow("0") << "0" << -1;
        QTest::newRow("negative") << "-3" << -1;
        QTest::newRow("text") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("decimal") << "2.5" << -1;
    }
    void countInputs()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(JieliRcspTestPageState::parsePositive(text).value_or(-1), expected);
    }
};

QTEST_GUILESS_MAIN(TestDiagLog)
#include "test_diag_log.moc"
