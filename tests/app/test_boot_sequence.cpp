/*
 * Tests the startup sequence through the splash page and directly, with the terms dialog, the
 * audio engine and the system description replaced by fakes. BootFixture writes each step into one
 * events list: request paths, "terms" when the dialog shows, and "audio" when the engine starts.
 * This lets the tests check the order of the steps and count repeated runs. The manual clock
 * checks the splash's minimum time, and the log lines check that failures are logged without
 * stopping the boot.
 */
#include "app/audio_engine.h"
#include "app/boot_sequence.h"
#include "features/splash/splash_page_state.h"
#include "main_common.h"
#include "shared/core/router.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/app_preferences.h"
#include "shared/services/dialog_service.h"
#include "shared/services/storage_paths.h"
#include "support/app_fixture.h"
#include "support/fake_app_exit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Answers the terms dialog from the test and notes when it was shown; no other dialog is used
// by the boot.
class TermsDialogService final : public DialogService {
public:
    // Every dialog other than the terms answers "no result" at once.
    QCoro::Task<std::optional<QVariant>> showBlurDialog(QUrl, QVariantMap) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QVariant>> showDialog(QUrl, QVariantMap, bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<bool>> showConfirm(ConfirmDialogArgs) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> showInput(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<DownloadHintChoice>> showDownloadHint() override { co_return std::nullopt; }
    LoadingDialogHandle showLoading(QString) override { return {}; }
    LoadingDialogHandle showHeldBlurDialog(QUrl, QVariantMap) override { return {}; }
    // Runs the test's hook first, so the event and the storage check are recorded at the moment
    // the terms are asked for. It then returns the preset answer.
    QCoro::Task<std::optional<bool>> showUserTerms() override
    {
        if (onShow)
            onShow();
        co_return std::as_const(answer);
    }

    std::function<void()> onShow;
    // true accepts the terms and false refuses them; nullopt is also possible.
    std::optional<bool> answer = true;
};

// The engine's start as the boot sees it: noted, optionally slow on the clock, optionally failing.
class FakeAudioEngine final : public AudioEngine {
public:
    // An empty output factory is enough, because start() is overridden and never opens a device.
    explicit FakeAudioEngine(Clock &clock) : AudioEngine(clock, {}), m_clock(clock) {}
    QCoro::Task<> start() override
    {
        // The event is recorded before the failure and before the delay, so "audio" marks that the
        // boot reached the engine step even when that step fails.
        if (onStart)
            onStart();
        if (fail)
            throw std::runtime_error("no output device");
        // The delay runs on the test clock, so only advancing the clock lets start() finish.
        if (delay > 0ms)
            co_await m_clock.sleep(delay);
        m_started = true;
    }
    bool isStarted() const override { return m_started; }

    std::function<void()> onStart;
    std::chrono::milliseconds delay{0};
    bool fail = false;

private:
    Clock &m_clock;
    bool m_started = false;
};

// Every name query throws, which makes the device-info step fail. No environment variables are
// visible.
class BrokenSystemDescription final : public SystemDescription {
public:
    QString computerName() const override { throw std::runtime_error("registry unreadable"); }
    QString productName() const override { throw std::runtime_error("registry unreadable"); }
    QString displayVersion() const override { throw std::runtime_error("registry unreadable"); }
    std::optional<QString> environment(const char *) const override { return std::nullopt; }
};

// Replaces the services in the container with the fakes, points the storage paths into a temporary
// directory, and answers the settings request with a help link.
struct BootFixture : AppFixture {
    QTemporaryDir files;
    std::shared_ptr<TermsDialogService> dialogs = std::make_shared<TermsDialogService>();
    std::shared_ptr<FakeAppExit> appExit = std::make_shared<FakeAppExit>();
    std::shared_ptr<FakeSystemDescription> system = std::make_shared<FakeSystemDescription>();
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>(clock);
    QStringList events;
    QObject reactionsOwner;

    BootFixture()
    {
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<AppExit>(appExitProvider, appExit);
        container.overrideWith<SystemDescription>(systemDescriptionProvider, system);
        container.overrideWith<AudioEngine>(audioEngineProvider, engine);
        container.overrideWith(storagePathsProvider, std::make_shared<StoragePaths>(StoragePaths{cacheDir(), exportDir()}));
        service.route("GET", QStringLiteral("/api/v1/config/settings"), [](const FakeRequest &) {
            return FakeReply::json(200, QJsonObject{{"app_help_link", "https://help.example/app"}});
        });
        // Every request the fake service receives adds its path to events, in arrival order.
        QObject::connect(&service, &FakeService::requestReceived, &service,
                         [this](const FakeRequest &request) { events << request.path; });
        dialogs->onShow = [this] {
            events << QStringLiteral("terms");
            // Records whether both storage directories already exist when the terms dialog opens.
            storageReadyAtTerms = QDir(downloadDir()).exists() && QDir(exportDir()).exists();
        };
        engine->onStart = [this] { events << QStringLiteral("audio"); };
        // What the entry installs beside the boot, before the terms are answered.
        installSignInReactions(reactionsOwner, container);
    }

    // All paths are under the temporary directory, so each test starts with fresh storage.
    QString cacheDir() const { return files.filePath(QStringLiteral("cache")); }
    QString downloadDir() const { return files.filePath(QStringLiteral("cache/download")); }
    QString exportDir() const { return files.filePath(QStringLiteral("home/Music")); }
    AppPreferences &preferences() { return container.read(appPreferencesProvider); }
    Router &router() { return container.read(routerProvider); }

    bool storageReadyAtTerms = false;
};

} // namespace

class TestBootSequence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First start, through the splash page: storage, terms, the settled sign-in (a renewal of the
    // stored pair), the settings, the engine, then /home no sooner than 800 ms after the start.
    void firstStartRunsInOrderAndGoesHome()
    {
        BootFixture f;
        // The access token is not a valid JWT, so the sign-in step has to renew the pair through
        // the refresh-token request.
        f.storePair({QStringLiteral("not-a-jwt"), f.service.issueRefreshToken(QStringLiteral("u1"))});
        // This variable makes info.hasProxy true below.
        f.system->env.insert(QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://proxy:3128"));

        SplashPageState splash;
        splash.setContainer(&f.container);
        splash.start();
        // "audio" is the last recorded step, so once it appears every earlier step has happened.
        QVERIFY(spinUntil([&] { return f.events.contains(QStringLiteral("audio")); }));

        QCOMPARE(f.events, (QStringList{QStringLiteral("terms"), QStringLiteral("/api/v1/auth/refresh-token"),
                                        QStringLiteral("/api/v1/config/settings"), QStringLiteral("audio")}));
        QVERIFY(f.storageReadyAtTerms);
        QVERIFY(f.preferences().userTermAgreed());
        QVERIFY(f.container.read(authProvider).isAuthenticated());
        QCOMPARE(f.container.read(appSettingProvider).appHelpLink(), QStringLiteral("https://help.example/app"));

        DeviceInfo &info = f.container.read(deviceInfoProvider);
        // Model and product name both come from the fake system description's product name.
        QCOMPARE(info.model, QStringLiteral("Windows 11 Pro"));
        QCOMPARE(info.productName, QStringLiteral("Windows 11 Pro"));
        QCOMPARE(info.deviceName, QStringLiteral("DESKTOP-1"));
        QVERIFY(!info.appVersion.isEmpty());
        QVERIFY(info.hasProxy);

        // The download cache is private to the user.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        // Masks out every group and other bit; none may be set on the download cache.
        QCOMPARE(QFile::permissions(f.downloadDir()) & others, QFile::Permissions());

        // The tracker has its service track now.
        f.container.read(oceanEngineTrackerProvider).trackRegister();
        QVERIFY(spinUntil([&] { return f.service.count("POST", "/api/v1/ads/track-event") == 1; }));

        // The splash stays at 799 ms and goes to /home exactly at 800 ms.
        f.clock.advance(799ms);
        QCOMPARE(f.router().location(), QStringLiteral("/splash"));
        f.clock.advance(1ms);
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
    }

    // A page the boot opens over the splash (the login of a stored sign-in the service revoked,
    // the phone binding the service asks for) stays: the boot's step to /home does not remove
    // it, and /home follows once that page has gone, however it went.
    void aPageOpenedDuringTheBootStays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("login, closed") << 401 << "authentication_error" << "/login" << false;
        QTest::newRow("login, signed in") << 401 << "authentication_error" << "/login" << true;
        QTest::newRow("phone binding, closed") << 422 << "phone_binding_required" << "/bind-phone" << false;
    }
    // The settings request fails with the given status and type. That makes the boot open a login
    // or phone-binding page, which must still be showing after the 800 ms minimum.
    void aPageOpenedDuringTheBootStays()
    {
        QFETCH(int, status);
        QFETCH(QString, type);
        QFETCH(QString, page);
        QFETCH(bool, signsIn);
        BootFixture f;
        f.preferences().setUserTermAgreed(true);
        f.storeIssuedPair();
        f.service.failNext("GET", QStringLiteral("/api/v1/config/settings"), status, type);

        SplashPageState splash;
        splash.setContainer(&f.container);
        splash.start();
        QVERIFY(spinUntil([&] { return f.events.contains(QStringLiteral("audio")); }));
        f.clock.advance(800ms);
        QCoreApplication::processEvents();
        QCOMPARE(f.router().location(), page);
        // The boot counts as finished even though the page it opened is still showing.
        QVERIFY(f.container.read(bootSequenceProvider).isFinished());

        if (signsIn) {
            QCoro::waitFor(f.container.read(authProvider).loginWithPhoneCode(
                QStringLiteral("13800000000"), QLatin1String(FakeAuthRoutes::devCode)));
            QVERIFY(f.container.read(authProvider).isAuthenticated());
        }
        // Closing the page, whether or not the user signed in, is what lets the router go to
        // /home.
        f.router().pop();
        QVERIFY(spinUntil([&] { return f.router().location() == QLatin1String("/home"); }));
    }

    // The entry starts the sequence before the splash page exists; the page awaits that same
    // run, whose minimum time counts from the early start: one run, one go to /home.
    void earlyStartIsTheRunTheSplashAwaits()
    {
        BootFixture f;
        int homeArrivals = 0;
        QObject::connect(&f.router(), &Router::locationChanged, &f.router(), [&] {
            if (f.router().location() == QLatin1String("/home"))
                ++homeArrivals;
        });
        BootSequence &boot = f.container.read(bootSequenceProvider);
        boot.start();
        QVERIFY(boot.isStarted());
        // start() runs as far as the terms dialog before it returns, so "terms" is already the
        // first event.
        QCOMPARE(f.events.value(0), QStringLiteral("terms"));
        f.clock.advance(300ms); // the scene loads meanwhile

        SplashPageState splash;
        splash.setContainer(&f.container);
        splash.start();
        // A second start() and the splash page join the run that is already going instead of
        // starting a new one.
        boot.start();
        QVERIFY(spinUntil([&] { return f.events.contains(QStringLiteral("audio")); }));

        // 300 + 499 = 799 ms since the early start, so the splash still shows; one more
        // millisecond reaches 800.
        f.clock.advance(499ms);
        QCOMPARE(f.router().location(), QStringLiteral("/splash"));
        f.clock.advance(1ms);
        QVERIFY(spinUntil([&] { return f.router().location() == QLatin1String("/home"); }));
        QCoreApplication::processEvents();
        // Each step ran once, and /home was entered once.
        QCOMPARE(homeArrivals, 1);
        QCOMPARE(f.events.count(QStringLiteral("terms")), 1);
        QCOMPARE(f.events.count(QStringLiteral("/api/v1/config/settings")), 1);
        QCOMPARE(f.events.count(QStringLiteral("audio")), 1);
        QVERIFY(boot.isFinished());
    }

    // Refusing the terms asks the app to exit with code 0 and performs no later step.
    void refusedTermsCloseTheApplication()
    {
        BootFixture f;
        f.dialogs->answer = false;
        SplashPageState splash;
        splash.setContainer(&f.container);
        splash.start();
        QVERIFY(spinUntil([&] { return !f.appExit->codes.isEmpty(); }));
        // Advancing well past 800 ms shows that nothing moves the router off /splash afterwards.
        f.clock.advance(2s);
        QCoreApplication::processEvents();

        QCOMPARE(f.appExit->codes, QList<int>{0});
        QCOMPARE(f.events, QStringList{QStringLiteral("terms")});
        QVERIFY(!f.preferences().userTermAgreed());
        QCOMPARE(f.router().location(), QStringLiteral("/splash"));
        // The log line the test filters for is written exactly once.
        QVERIFY(f.logLines.filter(QStringLiteral("初始化失败")).size() == 1);
    }

    // The splash shows at least 800 ms from the start of the sequence, and no longer than the
    // sequence takes when that is longer.
    void minimumDurationOnTheClock_data()
    {
        QTest::addColumn<int>("engineMs");
        QTest::addColumn<int>("restMs");
        QTest::newRow("quick boot waits the full time") << 0 << 800;
        QTest::newRow("200 ms boot waits the rest") << 200 << 600;
        QTest::newRow("3 s boot goes on at once") << 3000 << 0;
    }
    // The engine delay shows how long the boot takes. The rest, up to 800 ms, is waited on the
    // clock: with 200 ms, the result is still missing at 799 ms and arrives at 800 ms.
    void minimumDurationOnTheClock()
    {
        QFETCH(int, engineMs);
        QFETCH(int, restMs);
        BootFixture f;
        f.preferences().setUserTermAgreed(true);
        f.engine->delay = std::chrono::milliseconds(engineMs);

        BootSequence &boot = f.container.read(bootSequenceProvider);
        std::optional<bool> result;
        // Each caller awaits premise() and stores its result, so both the first and a later caller
        // can be checked.
        auto waiting = [](BootSequence &b, std::optional<bool> &out) -> QCoro::Task<> { out = co_await b.premise(); };
        auto first = waiting(boot, result);
        std::optional<bool> second; // a later caller shares the one run
        auto again = waiting(boot, second);
        QVERIFY(spinUntil([&] { return f.events.contains(QStringLiteral("audio")); }));
        // The terms were already agreed in the preferences, so the dialog is skipped.
        QVERIFY(!f.events.contains(QStringLiteral("terms")));

        f.clock.advance(std::chrono::milliseconds(engineMs));
        if (restMs > 0) {
            QVERIFY(!result);
            f.clock.advance(std::chrono::milliseconds(restMs - 1));
            QVERIFY(!result);
            f.clock.advance(1ms);
        }
        QCOMPARE(result, std::optional<bool>(true));
        QCOMPARE(second, std::optional<bool>(true));
        QCOMPARE(f.events.count(QStringLiteral("audio")), 1);
    }

    // A step that fails is logged; the sequence still ends and leaves defaults behind.
    void failingStepsDoNotStopTheBoot()
    {
        BootFixture f;
        f.preferences().setUserTermAgreed(true);
        f.service.failNext("GET", QStringLiteral("/api/v1/config/settings"), 500, QStringLiteral("internal_server_error"));
        f.engine->fail = true;
        // Replaces the fake set in the fixture's constructor, so the device-info step throws.
        f.container.overrideWith<SystemDescription>(systemDescriptionProvider,
                                                    std::make_shared<BrokenSystemDescription>());

        SplashPageState splash;
        splash.setContainer(&f.container);
        splash.start();
        QVERIFY(spinUntil([&] { return f.events.contains(QStringLiteral("audio")); }));
        f.clock.advance(800ms);

        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        // The settings and the device name keep their defaults after their steps fail.
        QCOMPARE(f.container.read(appSettingProvider).state(), AppSetting{});
        QCOMPARE(f.container.read(deviceInfoProvider).deviceName, QString());
        QCOMPARE(f.logLines.filter(QStringLiteral("Failed to fetch app setting: ")).size(), 1);
        QCOMPARE(f.logLines.filter(QStringLiteral("get platform information failed, ignore it: ")).size(), 1);
        QCOMPARE(f.logLines.filter(QStringLiteral("audio engine failed")).size(), 1);
    }

    // Each row lists environment variables as name=value in lookup order. An empty http_proxy ends
    // the search as "no proxy", even when a later variable is set.
    void proxyRule_data()
    {
        QTest::addColumn<QStringList>("variables"); // name=value pairs
        QTest::addColumn<bool>("hasProxy");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("empty http_proxy stops the search")
            << QStringList{QStringLiteral("http_proxy="), QStringLiteral("HTTPS_PROXY=http://p:1")} << false;
        QTest::newRow("only HTTPS_PROXY") << QStringList{QStringLiteral("HTTPS_PROXY=http://p:1")} << true;
        QTest::newRow("HTTP_PROXY before an empty https_proxy")
            << QStringList{QStringLiteral("HTTP_PROXY=http://p:1"), QStringLiteral("https_proxy=")} << true;
    }
    void proxyRule()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, hasProxy);
        FakeSystemDescription system;
        for (const QString &pair : variables)
            system.env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QCOMPARE(BootSequence::hasProxy(system), hasProxy);
    }
};

QTEST_MAIN(TestBootSequence)
#include "test_boot_sequence.moc"
