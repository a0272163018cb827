// The entry of the test executable: `miravo_tests <TestClass> [QtTest options]`.

#include "app/audio_engine.h"
#include "support/await_task.h"
#include "support/test_registry.h"

#include "support/qml_test_support.h"

#include <QMetaMethod>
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

// The test functions of a class as QtTest finds them: private slots without arguments, less the
// set-up and clean-up hooks and the data functions.
QList<QByteArray> testFunctions(const QObject *test)
{
    static const QList<QByteArray> hooks{"initTestCase", "cleanupTestCase", "init", "cleanup", "initMain"};
    QList<QByteArray> names;
    const QMetaObject *meta = test->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && !hooks.contains(name) && !name.endsWith("_data"))
            names.append(name);
    }
    return names;
}

} // namespace

int exec(QObject *test, int argc, char **argv)
{
    // ctest runs a long class in shards side by side: MIRAVO_TEST_SHARD "k of n" runs every n-th
    // test function from the k-th, unless the command line names functions itself.
    const QString shard = qEnvironmentVariable("MIRAVO_TEST_SHARD");
    const int k = shard.section(u' ', 0, 0).toInt();
    const int n = shard.section(u' ', 2, 2).toInt();
    QList<QByteArray> chosen;
    std::vector<char *> args(argv, argv + argc);
    // The options that take a value (QtTest's -o, -maxwarnings, …) are followed by a word that
    // names no function.
    static const QList<QByteArray> valued{"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay", "-seed", "-repeat"};
    bool namesFunctions = false;
    for (int i = 1; i < argc; ++i) {
        if (valued.contains(argv[i]))
            ++i;
        else if (argv[i][0] != '-')
            namesFunctions = true;
    }
    if (k >= 1 && n >= k && !namesFunctions) {
        const QList<QByteArray> all = testFunctions(test);
        for (qsizetype i = k - 1; i < all.size(); i += n)
            chosen.append(all.at(i));
        for (QByteArray &name : chosen)
            args.push_back(name.data());
        if (chosen.isEmpty())
            return 0;
    }
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    // QtTest installs its handler in qInit; ours goes on top of it for the whole run.
    QTest::qInit(test, argc, argv);
    testLibHandler = qInstallMessageHandler(&failOnQmlWarning);
    const int result = QTest::qRun();
    // A device sink stopped near a test's end is kept for its grace (AudioEngine::closeOutput).
    // Qt's PulseAudio engine, ended at the process's exit with such a sink still open, can abort
    // in libpulse's teardown ("Assertion '!e->dead' failed"): the run ends once they have gone.
    QTest::qWaitFor([] { return AudioEngine::stoppedDevicesPending() == 0; }, kStateWaitMs);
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
