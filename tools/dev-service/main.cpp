// The local stand-in service for running the app on one machine: the same core the tests start
// in-process, on 127.0.0.1, until SIGINT or SIGTERM.
#include "support/fake_profile_routes.h"
#include "support/fake_service.h"

#include <QCommandLineParser>
#include <QDir>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// Turns SIGINT/SIGTERM into a clean QCoreApplication::quit().
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("miravo-dev-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Miravo stand-in service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                        QStringLiteral("port"), QStringLiteral("20000"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed data: dev or none."),
                                        QStringLiteral("seed"), QStringLiteral("dev"));
    const QCommandLineOption updateOption(QStringLiteral("announce-update"),
                                          QStringLiteral("Announce a new version: optional or forced."),
                                          QStringLiteral("kind"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder of the stand-in's data: the seeded music (made at first start), the accounts, "
                       "works, drafts, loudspeaker bindings and exported files, kept across restarts. Real "
                       "speech, music and mixes need it; without it the dubbing jobs answer tone content and "
                       "nothing outlives the program."),
        QStringLiteral("folder"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(seedOption);
    parser.addOption(updateOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "Invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const QString seed = parser.value(seedOption);
    if (seed != QLatin1String("dev") && seed != QLatin1String("none")) {
        std::fprintf(stderr, "Unknown seed: %s (use dev or none)\n", qPrintable(seed));
        return 2;
    }

#ifdef Q_OS_UNIX
    quitOnSignals(app);
#endif

    FakeService service;
    // A developer reads the latest requests through /__fake/requests; a long session or a large
    // upload must not make the program grow without end.
    service.boundRecord(1000, 64 * 1024);
    if (seed == QLatin1String("dev")) {
        const QString data = parser.value(dataOption);
        if (!data.isEmpty()) {
            std::printf("Audio data in %s (the seeded music is made at first start)\n", qPrintable(data));
            std::fflush(stdout);
        }
        service.seedDev(data);
        // The accounts and their tokens outlive a restart, as the app's own sign-in does, and so do
        // each account's works, drafts and bindings.
        if (!data.isEmpty())
            service.keepAccountsIn(QDir(data).filePath(QStringLiteral("accounts.json")));
    }
    if (!service.start(quint16(port))) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (parser.isSet(updateOption)) {
        const QString kind = parser.value(updateOption);
        if (kind != QLatin1String("optional") && kind != QLatin1String("forced")) {
            std::fprintf(stderr, "Unknown update kind: %s (use optional or forced)\n", qPrintable(kind));
            return 2;
        }
        FakeProfileRoutes *routes = FakeProfileRoutes::install(service);
        routes->setUpgrade(routes->installerUpgrade(QStringLiteral("miravo-2.0.0"), kind == QLatin1String("forced")));
    }
    std::printf("Miravo stand-in service on %s\n", qPrintable(service.baseUrl().toString()));
    std::fflush(stdout);
    const int code = app.exec();
    // What changed since the last answer (a save still queued) is not lost on SIGTERM.
    service.saveKept();
    return code;
}
