#pragma once

// The root view with fake platform seams and the in-process stand-in service, for the QML load
// test and the screenshot tool.

#include "app/audio_engine.h"
#include "config/app_config.h"
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/providers/device_connection.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "main_common.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_exit.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/storage_paths.h"
#include "shared/services/system_color_scheme.h"
#include "shared/services/url_launcher.h"
#include "support/fake_app_exit.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_launchers.h"
#include "support/fake_order_routes.h"
#include "support/fake_platform.h"
#include "support/fake_profile_routes.h"
#include "support/fake_service.h"
#include "support/fake_system_color_scheme.h"
#include "support/qml_test_support.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// An engine that never becomes ready holds the boot on the splash page, so the tests and the
// screenshot tool choose every location themselves, whatever the machine's speed.
class HeldAudioEngine final : public AudioEngine {
public:
    explicit HeldAudioEngine(Clock &clock) : AudioEngine(clock, {}) {}
    QCoro::Task<> start() override
    {
        struct Never {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Never never;
        co_await never;
    }
    bool isStarted() const override { return false; }
};

// Ends the root view, then its container. What the view's end stopped resumes on the event
// loop's next turn, and a popup check queued by the last navigation runs on it: that turn runs
// here, while the container stands. What the container handed out by shared handle (the router,
// the dialogs) holds plain references into it; run on a later turn (the next test's), that work
// would reach freed objects.
inline void endRootView(std::unique_ptr<QQmlApplicationEngine> &engine, std::unique_ptr<ProviderContainer> &container)
{
    if (engine)
        unmountRoot(*engine);
    engine.reset();
    QCoreApplication::sendPostedEvents();
    container.reset();
}

class RootViewHarness {
public:
    // With `clock`, the stand-in and the whole view run on it (a test's ManualClock); without, on
    // the wall clock.
    explicit RootViewHarness(Clock *clock = nullptr) : service(clock), m_clock(clock) {}
    // The view on the wall clock and the stand-in on `serviceClock`: its delays and the pieces of
    // its streams wait until the test moves that clock on.
    struct ServiceClock {
        Clock *clock;
    };
    explicit RootViewHarness(ServiceClock serviceClock) : service(serviceClock.clock), m_clock(nullptr) {}
    ~RootViewHarness()
    {
        endRootView(engine, container);
        AppConfig::setApiBaseUrlOverride({});
    }

    // `themeMode`: the stored theme mode ("light", "dark", "system"); empty stores none.
    bool start(const QString &themeMode = {})
    {
        if (serviceUrl.isEmpty() && !service.start())
            return false;
        AppConfig::setApiBaseUrlOverride(serviceUrl.isEmpty() ? service.baseUrl() : serviceUrl);
        configureApplication();

        store = std::make_shared<MemoryKeyValueStore>();
        // The pages are the subject here, not the first start: the terms were agreed earlier.
        store->values.insert(QLatin1String(AppPreferences::kUserTermAgreed), true);
        if (!themeMode.isEmpty())
            store->values.insert(QStringLiteral("theme_mode"), themeMode);
        container = createRootContainer(store, std::make_shared<DeviceInfo>());
        if (m_clock)
            container->overrideWith(clockProvider, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), m_clock));
        container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(std::make_shared<FakeSecretStore>()));
        container->overrideWith(systemColorSchemeProvider,
                                std::shared_ptr<SystemColorScheme>(std::make_shared<FakeSystemColorScheme>(false)));
        container->overrideWith(urlLauncherProvider, std::shared_ptr<UrlLauncher>(urlLauncher));
        container->overrideWith(appExitProvider, std::shared_ptr<AppExit>(appExit));
        container->overrideWith(audioEngineProvider, Provider<AudioEngine>::Factory([](ProviderContainer &c) {
            return std::shared_ptr<AudioEngine>(std::make_shared<HeldAudioEngine>(c.read(clockProvider)));
        }));
        container->overrideWith(storagePathsProvider,
                                std::make_shared<StoragePaths>(StoragePaths{files.filePath(QStringLiteral("cache")),
                                                                            files.filePath(QStringLiteral("Music"))}));

        // Simulated loudspeakers instead of the machine's Bluetooth.
        auto simulated = std::make_shared<SimCentral>(container->read(clockProvider));
        central = simulated.get();
        container->overrideWith(bleCentralProvider, std::shared_ptr<BleCentral>(simulated));
        container->overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
            return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                      SimLoudspeaker::testSecretsLoader());
        }));
        // The file dialogs answer with one short track from the music folder.
        const QString sample = files.filePath(QStringLiteral("Music/sample.mp3"));
        QDir().mkpath(files.filePath(QStringLiteral("Music")));
        QFile sampleFile(sample);
        if (sampleFile.open(QIODevice::WriteOnly))
            sampleFile.write(QByteArray(4096, '\0'));
        fileDialogs->defaultAnswer = {sample};
        container->overrideWith(fileDialogsProvider, std::shared_ptr<FileDialogs>(fileDialogs));

        if (beforeMount)
            beforeMount(*container);

        engine = std::make_unique<QQmlApplicationEngine>();
        if (!mountRoot(*engine, *container))
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        return window != nullptr;
    }

    Router &router() { return container->read(routerProvider); }
    // The stand-in's routes of every signed-in page, with their samples (and no popup); the
    // catalogue, for a test to add to. Before `start`.
    std::shared_ptr<FakeCatalogue> addSampleRoutes()
    {
        FakeAuthRoutes::install(service);
        FakeProfileRoutes::install(service);
        FakeOrderRoutes::install(service);
        deviceBindings = addDeviceBindingRoutes(service);
        std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
        catalogue->seedSamples();
        addSpeakerRoutes(service)->seedSamples();
        works = addWorkRoutes(service);
        works->seedSamples();
        workAudio = addWorkAudioRoutes(service);
        return catalogue;
    }
    // Signs in with the stand-in's code (its auth routes installed); true once signed in.
    bool signIn(const QString &phone = QStringLiteral("13800138000"))
    {
        AuthNotifier &auth = container->read(authProvider);
        QCoro::waitFor(auth.initialized());
        QCoro::waitFor(auth.loginWithPhoneCode(phone, QLatin1String(FakeAuthRoutes::devCode)));
        if (!auth.isAuthenticated())
            qWarning("sign-in as %s did not take: %s", qPrintable(phone), qPrintable(auth.errorMessage()));
        return auth.isAuthenticated();
    }
    // Shows a location the way the tests and the screenshots move on: editors still open drop
    // their text first, so the jump closes them without asking to leave.
    void go(const QString &location)
    {
        releaseEditors();
        router().go(location);
    }
    // Editors still open drop their text: leaving them asks nothing.
    void releaseEditors() { dropEditorText(window ? window->contentItem() : nullptr); }
    // The application-wide loudspeaker connection, as a route argument.
    QVariant sharedConnection()
    {
        return QVariant::fromValue(static_cast<QObject *>(&container->read(deviceConnectionProvider).shared()));
    }

    // Pushes the route of `name` with the sample arguments it needs, or `given` (a tab route is
    // shown with `go`): a work, a text, the shared loudspeaker connection, an agreement's name.
    // False when there is no such route.
    bool openSampleRoute(const QString &name, const QVariant &given = {})
    {
        for (const RouteDefinition &route : router().routes()) {
            if (route.name != name)
                continue;
            if (route.tab >= 0) {
                router().go(route.path);
                return true;
            }
            QVariant extra = given;
            if (extra.isValid()) {
            } else if (name == QLatin1String("captcha") || name == QLatin1String("workPlayer")) {
                extra = QVariantMap{{QStringLiteral("id"), QStringLiteral("w1")}};
            } else if (name == QLatin1String("textCorrection")) {
                extra = QStringLiteral("银行门口");
            } else if (name == QLatin1String("deviceManage")) {
                extra = QVariantMap{{QStringLiteral("rcspService"), sharedConnection()}};
            }
            QMap<QString, QString> path;
            if (route.path.contains(u':'))
                path.insert(QStringLiteral("name"), QStringLiteral("user_agreement"));
            [[maybe_unused]] auto shown = router().pushNamed(route.name, extra, path);
            return true;
        }
        return false;
    }

    QQuickItem *routerView() const { return qmltest::findItem(window->contentItem(), QStringLiteral("routerView")); }

    // The page on top of the root stack.
    QQuickItem *currentRootPage() const
    {
        QQuickItem *view = routerView();
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }

    FakeService service;
    // The stand-in's bindings, once `addSampleRoutes` made them.
    std::shared_ptr<FakeDeviceBindings> deviceBindings;
    // The stand-in's works and their audio, once `addSampleRoutes` made them.
    std::shared_ptr<FakeWorks> works;
    std::shared_ptr<FakeWorkAudio> workAudio;
    // Runs on the container after the harness's own overrides, before the view is made.
    std::function<void(ProviderContainer &)> beforeMount;
    // When set before start(), the view speaks to this service (one on a thread of its own, say)
    // and `service` is not started.
    QUrl serviceUrl;
    QTemporaryDir files;
    std::shared_ptr<MemoryKeyValueStore> store;
    std::shared_ptr<FakeUrlLauncher> urlLauncher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeAppExit> appExit = std::make_shared<FakeAppExit>();
    // Owned by the container (it goes before the container's clock).
    SimCentral *central = nullptr;
    std::shared_ptr<FakeFileDialogs> fileDialogs = std::make_shared<FakeFileDialogs>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

private:
    static void dropEditorText(QQuickItem *item)
    {
        if (!item)
            return;
        for (DubbingPageState *editor : item->findChildren<DubbingPageState *>(QString(), Qt::FindDirectChildrenOnly))
            editor->setText(QString());
        for (QQuickItem *child : item->childItems())
            dropEditorText(child);
    }

    Clock *m_clock = nullptr;
};
