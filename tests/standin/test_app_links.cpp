#include <QFileInfo>
#include <QProcess>
#include <QTest>

// The stand-in's audio libraries are developer tools: the app must never load them.
class TestAppLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAppLinksNoneOfTheStandinsAudioLibraries()
    {
        const QString app = qEnvironmentVariable("MIRAVO_APP_BINARY");
        if (app.isEmpty())
            QSKIP("MIRAVO_APP_BINARY is not set (ctest sets it to the app's binary)");
        QVERIFY2(QFileInfo::exists(app), qPrintable(app + QStringLiteral(" is not built")));
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), app});
        QVERIFY2(readelf.waitForFinished(60000) && readelf.exitCode() == 0, "readelf failed");
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY(dynamic.contains("(NEEDED)"));
        QVERIFY(dynamic.contains("libQt6Core")); // the listing is the one expected
        for (const char *library : {"libespeak-ng", "libmp3lame", "libmpg123", "libsyn123", "libsonic"})
            QVERIFY2(!dynamic.contains(library), library);
    }
};

QTEST_GUILESS_MAIN(TestAppLinks)
#include "test_app_links.moc"
