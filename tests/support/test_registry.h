#pragma once

// The test files are compiled into one executable (in batches, like the libraries). This header is
// included ahead of each of them: QTEST_MAIN and QTEST_GUILESS_MAIN register the class instead of
// defining main(), and miravo_tests_main.cpp runs the class named on the command line, so ctest
// still runs every class in a process of its own.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "main_common.h"

#include <type_traits>

namespace MiravoTests {

using Runner = int (*)(int argc, char **argv);
bool add(const char *className, Runner run);
// QTest::qExec, except that a QML or Qt Quick warning fails the test function it happens in,
// whether the page was loading or the test was clicking, typing or waiting.
int exec(QObject *test, int argc, char **argv);

template <typename TestObject, typename App>
int run(int argc, char **argv)
{
    QTest::Internal::callInitMain<TestObject>();
    App app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Return presses the focused button, a burst of clicks acts once and a key held down acts
    // once, in the pages under test as in the app.
    if constexpr (std::is_same_v<App, QGuiApplication>)
        installInputFilters(app);
    // Keep the name a test had as an executable of its own (settings and key names derive from it).
    if (const QByteArray name = qgetenv("MIRAVO_TEST_APP_NAME"); !name.isEmpty())
        QCoreApplication::setApplicationName(QString::fromUtf8(name));
    TestObject test;
    return exec(&test, argc, argv);
}

} // namespace MiravoTests

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#define QTEST_MAIN(TestObject)                                                                          \
    static const bool miravoRegistered##TestObject =                                                    \
        MiravoTests::add(#TestObject, &MiravoTests::run<TestObject, QGuiApplication>);
#define QTEST_GUILESS_MAIN(TestObject)                                                                  \
    static const bool miravoRegistered##TestObject =                                                    \
        MiravoTests::add(#TestObject, &MiravoTests::run<TestObject, QCoreApplication>);

// The test executable imports the QML module's plugin once (support/import_qml_plugin.cpp).
#undef Q_IMPORT_QML_PLUGIN
#define Q_IMPORT_QML_PLUGIN(PLUGIN)
