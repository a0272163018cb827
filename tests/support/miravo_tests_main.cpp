// The entry of the test executable: `miravo_tests <TestClass> [QtTest options]`.

#include "support/test_registry.h"

#include "support/qml_test_support.h"

#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace MiravoTests {

namespace {
std::map<std::string, Runner> &registry()
{
    static std::map<std::string, Runner> classes;
    return classes;
}
} // namespace

bool add(const char *className, Runner run)
{
    // Two classes of one name would run one of them twice and the other never.
    if (!registry().emplace(className, run).second) {
        std::fprintf(stderr, "test class %s is defined twice\n", className);
        std::abort();
    }
    return true;
}

namespace {

// QtTest's own handler, which logs the message.
QtMessageHandler testLibHandler = nullptr;

void failOnQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (testLibHandler)
        testLibHandler(type, context, message);
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !QTest::currentTestFunction())
        return;
    if (qmltest::isQmlWarning(type, context, message)) {
        const QByteArray text = "QML warning: " + message.toUtf8();
        QTest::qFail(text.constData(), context.file ? context.file : __FILE__, context.file ? context.line : __LINE__);
    }
}

} // namespace

int exec(QObject *test, int argc, char **argv)
{
    // QtTest installs its handler in qInit; ours goes on top of it for the whole run.
    QTest::qInit(test, argc, argv);
    testLibHandler = qInstallMessageHandler(&failOnQmlWarning);
    const int result = QTest::qRun();
    qInstallMessageHandler(testLibHandler);
    testLibHandler = nullptr;
    QTest::qCleanup();
    return result;
}

} // namespace MiravoTests

int main(int argc, char **argv)
{
    const auto &classes = MiravoTests::registry();
    const auto found = argc > 1 ? classes.find(argv[1]) : classes.end();
    if (found == classes.end()) {
        std::fprintf(stderr, "usage: %s <test class> [QtTest options]\ntest classes:\n", argv[0]);
        for (const auto &entry : classes)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return found->second(argc - 1, args.data());
}
