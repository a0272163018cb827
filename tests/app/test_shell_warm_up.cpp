#include "app/shell_warm_up.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "support/fake_media_player_backend.h"
#include "utils/logger.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {
const QString kShell = QStringLiteral("qrc:/qt/qml/Miravo/features/shell/MainShell.qml");

struct WarmUpFixture {
    QStringList logLines;
    int backendsMade = 0;
    ProviderContainer container;
    QQmlEngine engine;
    QObject owner;

    WarmUpFixture()
    {
        appLog().setSink([this](const QString &line) { logLines << line; });
        auto makeBackend = [this](ProviderContainer &) {
            ++backendsMade;
            return std::shared_ptr<MediaPlayerBackend>(std::make_shared<FakeMediaPlayerBackend>());
        };
        container.overrideWith(mediaPlayerBackendProvider, Provider<MediaPlayerBackend>::Factory(makeBackend));
        container.attachTo(&engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~WarmUpFixture() { appLog().setSink(nullptr); }

    Router &router() { return container.read(routerProvider); }
};

bool allReady(const ShellWarmUp &warmUp)
{
    const QList<QQmlComponent *> components = warmUp.components();
    return !components.isEmpty()
        && std::all_of(components.begin(), components.end(), [](QQmlComponent *c) { return c->isReady(); });
}
} // namespace

// The splash's idle time prepares the first shell: its pages compiled on the view's engine,
// without ever failing the start. The shared player and its media framework wait for the shell
// and the first playback.
class TestShellWarmUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The shell, then the home tab's page: what the router shows for /home.
    void homePagesAreTheShellAndItsFirstTab()
    {
        const QList<QUrl> sources = ShellWarmUp::pageSources(QStringLiteral("/home"));
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources.first().toString(), kShell);
        QVERIFY(sources.last().toString().startsWith(QStringLiteral("qrc:/qt/qml/Miravo/")));
        QVERIFY(sources.last() != sources.first());
    }

    void preparesTheShellUntilTheRouteMakesIt()
    {
        WarmUpFixture f;
        QCOMPARE(f.router().location(), QStringLiteral("/splash"));
        QPointer<ShellWarmUp> warmUp = ShellWarmUp::run(f.engine, f.container, &f.owner);
        QVERIFY(warmUp);
        QTRY_VERIFY(allReady(*warmUp));
        QCOMPARE(warmUp->components().first()->url().toString(), kShell);
        QCOMPARE(f.backendsMade, 0);

        // Going on within the splash keeps them; the shell on screen lets them go.
        [[maybe_unused]] auto help = f.router().push(QStringLiteral("/help"));
        QCoreApplication::processEvents();
        QVERIFY(warmUp);
        f.router().go(QStringLiteral("/home"));
        QTRY_VERIFY(!warmUp);
        QVERIFY(f.logLines.filter(QStringLiteral("[WarmUp]")).isEmpty());
    }

    // Past the splash the shell exists already: nothing is compiled or kept.
    void afterTheShellNothingIsCompiled()
    {
        WarmUpFixture f;
        f.router().go(QStringLiteral("/home"));
        QPointer<ShellWarmUp> warmUp = ShellWarmUp::run(f.engine, f.container, &f.owner);
        QVERIFY(warmUp->components().isEmpty());
        QCOMPARE(f.backendsMade, 0);
        QTRY_VERIFY(!warmUp);
    }
};

QTEST_MAIN(TestShellWarmUp)
#include "test_shell_warm_up.moc"
