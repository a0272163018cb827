/*
 * Checks platformModuleFunction in builds that load the sound and Bluetooth stacks as modules:
 * each data row names a module, a function and whether the lookup should return a pointer. A found
 * function logs nothing. A missing module or function returns null, fills the error text and logs
 * a line naming the module. The log sink is captured for each row and removed again in cleanup.
 */
#include "shared/core/platform_modules.h"
#include "utils/logger.h"

#include <QTest>

// The modules of the sound and Bluetooth stacks load where the build puts them; what cannot be
// found is none, with the reason logged.
class TestPlatformModules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every row: the sink captures a local list by reference, so it must be cleared
    // before that list is gone.
    void cleanup() { appLog().setSink(nullptr); }

    void functionsResolve_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<bool>("resolves");
        QTest::newRow("sound output") << QByteArray("miravo_sound") << QByteArray("miravoOpenAudioDevice") << true;
        QTest::newRow("sound player") << QByteArray("miravo_sound") << QByteArray("miravoMakeMediaPlayerBackend") << true;
        QTest::newRow("bluetooth") << QByteArray("miravo_bluetooth") << QByteArray("miravoMakeBleCentral") << true;
        // A missing module and a missing function both fail; only the first logged line is checked
        // for the module's name.
        QTest::newRow("no such module") << QByteArray("miravo_none") << QByteArray("miravoMakeBleCentral") << false;
        QTest::newRow("no such function") << QByteArray("miravo_sound") << QByteArray("miravoNone") << false;
    }
    void functionsResolve()
    {
#ifndef MIRAVO_PLATFORM_MODULES
        QSKIP("this build links the sound and Bluetooth stacks in");
#else
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, function);
        QFETCH(bool, resolves);
        QStringList lines;
        appLog().setSink([&](const QString &line) { lines.append(line); });
        QString error;
        const QFunctionPointer resolved = platformModuleFunction(module.constData(), function.constData(), &error);
        QCOMPARE(resolved != nullptr, resolves);
        if (resolves) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(!error.isEmpty());
        QVERIFY(!lines.isEmpty()); // the line, then the reason
        QVERIFY2(lines.first().contains(QLatin1String(module)), qPrintable(lines.first()));
#endif
    }
};

QTEST_GUILESS_MAIN(TestPlatformModules)
#include "test_platform_modules.moc"
