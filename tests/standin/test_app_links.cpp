#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>

namespace {

// The ELF dynamic section of `binary`, as readelf prints it; empty when it cannot be read.
QByteArray dynamicSectionOf(const QString &binary)
{
    if (!QFileInfo::exists(binary))
        return {};
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), binary});
    if (!readelf.waitForFinished(60000) || readelf.exitCode() != 0)
        return {};
    return readelf.readAllStandardOutput();
}

// The libraries a dynamic section names as NEEDED.
QSet<QByteArray> neededOf(const QByteArray &dynamic)
{
    QSet<QByteArray> needed;
    for (const QByteArray &line : dynamic.split('\n')) {
        const qsizetype open = line.indexOf("(NEEDED)") >= 0 ? line.indexOf('[') : -1;
        if (open >= 0)
            needed.insert(line.mid(open + 1, line.indexOf(']', open) - open - 1));
    }
    return needed;
}

} // namespace

// The stand-in's audio libraries are developer tools: the app must never load them.
class TestAppLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAppLinksNoneOfTheStandinsAudioLibraries()
    {
        const QString app = qEnvironmentVariable("MIRAVO_APP_BINARY");
        if (app.isEmpty())
            QSKIP("MIRAVO_APP_BINARY is not set (ctest sets it to the app's binary)");
        const QByteArray dynamic = dynamicSectionOf(app);
        QVERIFY2(!dynamic.isEmpty(), qPrintable(app + QStringLiteral(" is not built or not readable")));
        QVERIFY(dynamic.contains("(NEEDED)"));
        QVERIFY(dynamic.contains("libQt6Core")); // the listing is the one expected
        for (const char *library : {"libespeak-ng", "libmp3lame", "libmpg123", "libsyn123", "libsonic"})
            QVERIFY2(!dynamic.contains(library), library);
    }

    // The sound and Bluetooth stacks load at their first use, from modules beside the app: not
    // with the app's start.
    void theAppStartsWithoutTheSoundAndBluetoothStacks()
    {
#ifndef MIRAVO_PLATFORM_MODULES
        QSKIP("this build links the sound and Bluetooth stacks into the app");
#else
        const QString app = qEnvironmentVariable("MIRAVO_APP_BINARY");
        if (app.isEmpty())
            QSKIP("MIRAVO_APP_BINARY is not set (ctest sets it to the app's binary)");
        const QSet<QByteArray> needed = neededOf(dynamicSectionOf(app));
        QVERIFY(needed.contains("libQt6Core.so.6")); // the listing is the one expected
        for (const char *library : {"libQt6Multimedia.so.6", "libQt6Bluetooth.so.6"})
            QVERIFY2(!needed.contains(library), library);
#endif
    }

    // The start-up bench times its own executable as the app: it must load the same libraries.
    void theStartupBenchLinksWhatTheAppLinks()
    {
        const QString app = qEnvironmentVariable("MIRAVO_APP_BINARY");
        const QString bench = qEnvironmentVariable("MIRAVO_STARTUP_BENCH_BINARY");
        if (app.isEmpty() || bench.isEmpty())
            QSKIP("MIRAVO_APP_BINARY or MIRAVO_STARTUP_BENCH_BINARY is not set (ctest sets them)");
        const QSet<QByteArray> appNeeded = neededOf(dynamicSectionOf(app));
        const QSet<QByteArray> benchNeeded = neededOf(dynamicSectionOf(bench));
        QVERIFY(appNeeded.contains("libQt6Core.so.6"));
        QCOMPARE(QSet<QByteArray>(benchNeeded).subtract(appNeeded), QSet<QByteArray>());
        QCOMPARE(QSet<QByteArray>(appNeeded).subtract(benchNeeded), QSet<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(TestAppLinks)
#include "test_app_links.moc"
