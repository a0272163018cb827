/*
 * Exercises the upgrade flow against a recording HTTP service: reading the upgrade answer,
 * UpgradeChecker's offer at most once per UTC day, UpdateDialogState's buttons and phases, and
 * VerifiedUpdateInstaller's download, digest check, launch and exit. UpgradeFixture points storage
 * at a temporary directory, overrides the toaster, URL, process and exit providers with recording
 * objects, and by default installs a VerifiedUpdateInstaller bound to the fixture clock. Each test
 * builds a dialog through the fixture and presses its main button. It then spins the event loop or
 * advances the clock to reach the download, failure or exit it checks. The stall timeout and the
 * exit delay move only as far as a test advances the fixture clock.
 */
#include "shared/core/completer.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_exit.h"
#include "shared/services/app_preferences.h"
#include "shared/services/process_launcher.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/upgrade/update_installer.h"
#include "shared/upgrade/upgrade_api_service.h"
#include "shared/upgrade/upgrade_checker.h"
#include "support/app_fixture.h"
#include "support/fake_app_exit.h"
#include "support/fake_launchers.h"
#include "support/fake_profile_routes.h"
#include "support/fake_toaster.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using Fault = FakeProfileRoutes::InstallerFault;

namespace {

// A page's leave that starts a save, which runs until `saved` completes.
QCoro::Task<> saveUntil(std::shared_ptr<Completer<Unit>> saved)
{
    // Stays pending until the test completes `saved`, so whatever awaits this work waits on the
    // test.
    co_await saved->wait();
}

// The route UpgradeChecker asks; the failed rows arm a 500 on exactly this path.
const QString kUpgradePath = QStringLiteral("/api/v1/config/upgrade");
// Name handed to profileRoutes; its installer is served as /static/installer/<name>.exe, the path
// installerRequests counts.
const QString kInstaller = QStringLiteral("miravo-2.0.0");

struct UpgradeFixture : AppFixture {
    FakeProfileRoutes *profileRoutes = FakeProfileRoutes::install(service);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeUrlLauncher> urls = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeProcessLauncher> processes = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeAppExit> exits = std::make_shared<FakeAppExit>();
    // Declared before the constructor body runs, so its path exists when StorageManager is pointed
    // at it; downloads land here and go with the fixture.
    QTemporaryDir temp;

    // With `verified` false the container keeps its own installer provider, which the
    // download-page test relies on to refuse installing.
    explicit UpgradeFixture(bool verified = true)
    {
        StorageManager::setTemporaryDirectory(temp.path());
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<UrlLauncher>(urlLauncherProvider, urls);
        container.overrideWith<ProcessLauncher>(processLauncherProvider, processes);
        container.overrideWith<AppExit>(appExitProvider, exits);
        if (verified) {
            // The factory captures `this`, so the installer shares the fixture clock and records
            // its launches in `processes`.
            container.overrideWith(updateInstallerProvider,
                                   Provider<UpdateInstaller>::Factory([this](ProviderContainer &) {
                                       return std::shared_ptr<UpdateInstaller>(
                                           std::make_shared<VerifiedUpdateInstaller>(clock, *processes, true));
                                   }));
        }
    }

    AppPreferences &preferences() { return container.read(appPreferencesProvider); }

    // The default size is 300 * 1024 = 307200 bytes, the figure the download tests compare
    // against; the parsed value is taken without checking the read.
    UpgradeInfo info(bool forced = false, qint64 size = 300 * 1024)
    {
        return *UpgradeInfo::fromJson(profileRoutes->installerUpgrade(kInstaller, forced, size)).value;
    }
    // Depends only on the download URL, so a test can find the file (and its ".part" sibling)
    // before or after the dialog runs.
    QString finalPath(const UpgradeInfo &i) const { return VerifiedUpdateInstaller::installerPath(i.downloadUrl); }

    // The closer only bumps `closed`, so tests count how many times the dialog asked to be closed.
    std::unique_ptr<UpdateDialogState> dialog(const UpgradeInfo &i)
    {
        auto state = std::make_unique<UpdateDialogState>();
        state->setContainer(&container);
        state->setCloser([this] { ++closed; });
        state->setInfo(i);
        return state;
    }
    // A started installer is followed by the exit, 500 ms later on the clock; a success path
    // never completes before that, so its tests wait for the start and then move the clock.
    bool startsAndExits(qsizetype starts)
    {
        // Waits for exactly `starts` launches, then expects a single exit with code 0; a second
        // exit would make the list differ from {0}.
        if (!spinUntil([&] { return processes->started.size() == starts; }))
            return false;
        clock.advance(UpdateDialogState::exitDelay);
        return spinUntil([&] { return exits->codes == QList<int>{0}; });
    }
    // Counts GETs of the installer file, to tell whether a path downloaded nothing, once, or
    // again.
    int installerRequests() const { return service.count("GET", QStringLiteral("/static/installer/") + kInstaller + ".exe"); }

    int closed = 0;
};

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheAnswer()
    {
        // An answer with neither a digest nor a size still reads, leaving both optionals empty,
        // and writing it back omits "sha256".
        const JsonRead<UpgradeInfo> old = UpgradeInfo::fromJson(QJsonObject{{"has_update", true}, {"latest_version", "1.1"}});
        QVERIFY(old);
        QVERIFY(!old.value->sha256 && !old.value->fileSize);
        QVERIFY(!old.value->toJson().toJsonValue().toObject().contains(QStringLiteral("sha256")));
        // A JSON double of 12.0 reads as a file size of 12; writing and re-reading the value gives
        // an equal value.
        const JsonRead<UpgradeInfo> full = UpgradeInfo::fromJson(QJsonObject{{"sha256", "ab"}, {"file_size", 12.0}});
        QCOMPARE(full.value->fileSize.value_or(0), 12);
        QVERIFY(*UpgradeInfo::fromJson(full.value->toJson().toJsonValue().toObject()).value == *full.value);
        // A string where "has_update" expects a bool fails the whole read.
        QVERIFY(!UpgradeInfo::fromJson(QJsonObject{{"has_update", "yes"}}));
    }

    void offersAtMostOncePerUtcDay_data()
    {
        QTest::addColumn<QString>("answer"); // none, optional, forced, failed
        QTest::addColumn<QList<QDateTime>>("starts");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<bool>("dayStored");
        // a and b fall on the same UTC day five minutes apart, and c falls ten minutes after that,
        // past UTC midnight, so the optional row is offered, skipped, then offered again.
        const QDateTime a(QDate(2026, 1, 5), QTime(23, 50), Qt::UTC);
        const QDateTime b(QDate(2026, 1, 5), QTime(23, 55), Qt::UTC);
        const QDateTime c(QDate(2026, 1, 6), QTime(0, 5), Qt::UTC);
        QTest::newRow("no update") << QStringLiteral("none") << QList<QDateTime>{a} << QList<bool>{false} << false;
        QTest::newRow("optional across midnight") << QStringLiteral("optional") << QList<QDateTime>{a, b, c}
                                                  << QList<bool>{true, false, true} << true;
        // A forced update is offered on every start and never stores the day; none and failed
        // store nothing either.
        QTest::newRow("forced every start") << QStringLiteral("forced") << QList<QDateTime>{a, b, c}
                                            << QList<bool>{true, true, true} << false;
        QTest::newRow("failed") << QStringLiteral("failed") << QList<QDateTime>{a} << QList<bool>{false} << false;
    }
    void offersAtMostOncePerUtcDay()
    {
        QFETCH(QString, answer);
        QFETCH(QList<QDateTime>, starts);
        QFETCH(QList<bool>, shown);
        QFETCH(bool, dayStored);
        UpgradeFixture f;
        const WorkScopePtr navigator = WorkScope::create(QStringLiteral("navigator"));
        for (int i = 0; i < starts.size(); ++i) {
            // Each start gets a new checker but shares the fixture's preferences, so the day
            // stored on one start decides the next.
            f.clock.setNow(starts[i]);
            // failNext arms a single 500 for this start only.
            if (answer == QLatin1String("failed"))
                f.service.failNext("GET", kUpgradePath, 500, QStringLiteral("internal_server_error"));
            else if (answer != QLatin1String("none"))
                f.profileRoutes->setUpgrade(f.profileRoutes->installerUpgrade(kInstaller, answer == QLatin1String("forced")));
            int dialogs = 0;
            UpgradeChecker checker(std::make_shared<UpgradeApiService>(f.api()), f.preferences(), f.clock,
                                   [&](const UpgradeInfo &) { ++dialogs; });
            // The result says whether the dialog callback ran, so it must match the dialog count.
            const bool result = QCoro::waitFor(checker.checkAndShowIfNeeded(navigator));
            QCOMPARE(result, shown[i]);
            QCOMPARE(dialogs, shown[i] ? 1 : 0);
        }
        // Checks the raw preference key, so an absent value fails the no-store rows even if the
        // reader would return a default.
        QCOMPARE(f.prefs->getInt(QLatin1String(AppPreferences::kLastUpdateShowTime)).has_value(), dayStored);
        if (dayStored)
            QCOMPARE(f.preferences().lastUpdateShowTime(), UpgradeChecker::utcDay(starts.last().toMSecsSinceEpoch()));
    }

    void nothingShownOnceTheNavigatorHasEnded()
    {
        UpgradeFixture f;
        f.profileRoutes->setUpgrade(f.profileRoutes->installerUpgrade(kInstaller, false));
        int dialogs = 0;
        UpgradeChecker checker(std::make_shared<UpgradeApiService>(f.api()), f.preferences(), f.clock,
                               [&](const UpgradeInfo &) { ++dialogs; });
        // Ended while the answer is on its way.
        const WorkScopePtr navigator = WorkScope::create(QStringLiteral("navigator"));
        // The task is started before the scope ends, so the scope's end arrives while the answer
        // is still pending; the check returns false and never calls back.
        QCoro::Task<bool> checking = checker.checkAndShowIfNeeded(navigator);
        navigator->end();
        QVERIFY(!QCoro::waitFor(std::move(checking)));
        QCOMPARE(dialogs, 0);
    }

    void thisDesktopSendsUsersToTheDownloadPage()
    {
        UpgradeFixture f(false);
        const UpgradeInfo info = f.info();
        // The container's own installer cannot install this answer, so the dialog offers the
        // download page instead.
        QVERIFY(!f.container.read(updateInstallerProvider).canInstall(info));
        auto dialog = f.dialog(info);
        QCOMPARE(dialog->mainText(), QStringLiteral("前往下载"));
        // runMain opens the page and closes the dialog once; nothing is fetched or launched.
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(f.urls->opened, QList<QUrl>{QUrl(updateDownloadPage())});
        QCOMPARE(f.closed, 1);
        QCOMPARE(f.installerRequests(), 0);
        QVERIFY(f.processes->started.isEmpty());
    }

    void buttonsByState()
    {
        UpgradeFixture f;
        auto optional = f.dialog(f.info(false));
        // The title carries the announced version, and an optional update shows an enabled later
        // button.
        QCOMPARE(optional->title(), QStringLiteral("发现新版本 2.0.0"));
        QCOMPARE(optional->mainText(), QStringLiteral("立即更新"));
        QVERIFY(optional->laterVisible() && optional->laterEnabled() && optional->mainEnabled());
        optional->pressLater();
        QCOMPARE(f.closed, 1);

        auto forced = f.dialog(f.info(true));
        QVERIFY(!forced->laterVisible());
        // back() returns true for a forced update, yet the dialog stays open, and pressLater does
        // nothing since later is hidden.
        QVERIFY(forced->back()); // taken, refused
        forced->pressLater();
        QCOMPARE(f.closed, 1);
        QVERIFY(forced->back());
        QCOMPARE(f.closed, 1);
    }

    void verifiedFormStartsTheCheckedInstallerAndExits()
    {
        UpgradeFixture f;
        const UpgradeInfo info = f.info(true);
        auto dialog = f.dialog(info);
        // pressMain returns without waiting; the phase turns to Downloading at once, with both
        // buttons disabled until the download ends.
        dialog->pressMain();
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Downloading);
        QCOMPARE(dialog->mainText(), QStringLiteral("下载中..."));
        QVERIFY(!dialog->mainEnabled() && !dialog->laterEnabled());
        QVERIFY(spinUntil([&] { return !f.processes->started.isEmpty(); }));
        QCOMPARE(f.processes->started, QStringList{f.finalPath(info)});
        // The download goes through the ".part" file, which is renamed or removed by the time the
        // installer starts.
        QVERIFY(!QFile::exists(f.finalPath(info) + ".part"));
        QFile file(f.finalPath(info));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FakeProfileRoutes::installerBytes(kInstaller, 300 * 1024));
        // received and progress reach the full 307200 bytes and 1.0 before the launch.
        QCOMPARE(dialog->received(), 300 * 1024);
        QCOMPARE(dialog->progress(), 1.0);
        QVERIFY(f.exits->codes.isEmpty());
        // The exit waits for exitDelay on the fixture clock: 499 ms is not enough, and the 500th
        // millisecond sets it off.
        f.clock.advance(499ms);
        QVERIFY(f.exits->codes.isEmpty());
        f.clock.advance(1ms);
        QVERIFY(spinUntil([&] { return !f.exits->codes.isEmpty(); }));
        QCOMPARE(f.exits->codes, QList<int>{0});
        QCOMPARE(f.toaster->texts, QStringList());

        // A plain client: none of the service's headers.
        const FakeRequest request = f.service.requests("GET", QStringLiteral("/static/installer/") + kInstaller + ".exe").value(0);
        QVERIFY(!request.hasHeader("authorization"));
        // No header of the installer request may start with "x-", besides the missing
        // authorization header.
        for (const auto &[name, value] : request.headers)
            QVERIFY2(!name.startsWith("x-"), name.constData());
        // (The download's own line is a debug line, which the log does not keep.)
        QCOMPARE(f.installerRequests(), 1);
    }

    // The installer's exit takes the window's way out: the page with something to lose is asked,
    // and the app goes only once the work its leave started has ended, when the router closes
    // the window.
    void theExitWaitsForWhatAPageLeaves()
    {
        UpgradeFixture f;
        Router &router = f.container.read(routerProvider);
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("help"));
        QObject page;
        auto saved = Completer<Unit>::create();
        int asked = 0;
        // The guard always holds, counts each time it is asked, and answers with a leave that runs
        // saveUntil(saved) and shows the saving text.
        Router::LeaveGuard guard;
        guard.holds = [] { return true; };
        guard.ask = [&asked, saved]() -> QCoro::Task<Router::LeaveAnswer> {
            ++asked;
            return [](std::shared_ptr<Completer<Unit>> saved) -> QCoro::Task<Router::LeaveAnswer> {
                co_return Router::LeaveAnswer{true, [saved] { return saveUntil(saved); }, QStringLiteral("正在保存…")};
            }(saved);
        };
        // The guard sits on the help page now on top of the root stack, owned by `page`.
        router.setLeaveGuard(router.rootStack().last().key, &page, guard);
        int closes = 0;
        QObject::connect(&router, &Router::closeWindow, &page, [&closes] { ++closes; });

        const UpgradeInfo info = f.info(true);
        auto dialog = f.dialog(info);
        dialog->pressMain();
        QVERIFY(spinUntil([&] { return !f.processes->started.isEmpty(); }));
        // Past the exit delay the exit goes through the router: the guard is asked once and the
        // router shows its text while the save runs.
        f.clock.advance(UpdateDialogState::exitDelay);
        QVERIFY(spinUntil([&] { return asked == 1 && router.isClosingWindow(); }));
        QCOMPARE(router.closingWindowText(), QStringLiteral("正在保存…"));
        QCOMPARE(closes, 0);

        // Once the save ends the router closes the window once; AppExit is never called, the
        // window's close being the way out.
        saved->complete(Unit{});
        QVERIFY(spinUntil([&] { return closes == 1; }));
        QVERIFY(f.exits->codes.isEmpty());
    }

    void failedDownloadsStartNothing_data()
    {
        // The fault is kept as an int so it fits a QTest column, and turned back into a Fault in
        // the test.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("toast");
        QTest::newRow("206") << int(Fault::partial) << QStringLiteral("下载失败，请重试");
        QTest::newRow("404") << int(Fault::notFound) << QStringLiteral("下载失败，请重试");
        // Only a digest mismatch gets the verification toast; the other faults get the plain retry
        // toast.
        QTest::newRow("digest mismatch") << int(Fault::wrongBytes) << QStringLiteral("安装包校验失败，请重试");
        QTest::newRow("longer than announced") << int(Fault::longer) << QStringLiteral("下载失败，请重试");
    }
    void failedDownloadsStartNothing()
    {
        QFETCH(int, fault);
        QFETCH(QString, toast);
        UpgradeFixture f;
        f.profileRoutes->setInstallerFault(Fault(fault), 8192);
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        // runMain is awaited to its end, after which the dialog is back to Idle with its update
        // label and no installer or ".part" left.
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(f.toaster->texts, QStringList{toast});
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Idle);
        QCOMPARE(dialog->mainText(), QStringLiteral("立即更新"));
        QVERIFY(f.processes->started.isEmpty());
        QVERIFY(!QFile::exists(f.finalPath(info)));
        QVERIFY(!QFile::exists(f.finalPath(info) + ".part"));
    }

    void withoutAContentLengthTheAnnouncedSizeCounts()
    {
        UpgradeFixture f;
        // With no Content-Length, total() falls back to the announced 307200 bytes, and the
        // download still starts and exits.
        f.profileRoutes->setInstallerFault(Fault::noContentLength);
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        dialog->pressMain();
        QVERIFY(f.startsAndExits(1));
        QCOMPARE(f.processes->started, QStringList{f.finalPath(info)});
        QCOMPARE(dialog->total(), 300 * 1024);
    }

    void aStallFailsAfterThirtySeconds()
    {
        UpgradeFixture f;
        f.profileRoutes->setInstallerFault(Fault::stallAfter, 64 * 1024);
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        dialog->pressMain();
        // The fault stops sending after 64 * 1024 = 65536 bytes, so received settles there.
        QVERIFY(spinUntil([&] { return dialog->received() == 64 * 1024; }));
        // At 29 s without data the download is still running; one more second fails it with the
        // retry toast and removes the ".part" file.
        f.clock.advance(29s);
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Downloading);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return dialog->phase() == UpdateDialogState::Phase::Idle; }));
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("下载失败，请重试")});
        QVERIFY(!QFile::exists(f.finalPath(info) + ".part"));
        QVERIFY(f.processes->started.isEmpty());
    }

    void closingCancelsSilently()
    {
        UpgradeFixture f;
        // The installer request is made but never answered, so only closing can end it.
        f.profileRoutes->setInstallerFault(Fault::hang);
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        dialog->pressMain();
        QVERIFY(spinUntil([&] { return f.installerRequests() == 1; }));
        // back() closes the dialog, and resetting the state cancels the download and removes the
        // ".part" file.
        QVERIFY(dialog->back());
        QCOMPARE(f.closed, 1);
        dialog.reset();
        QVERIFY(spinUntil([&] { return !QFile::exists(f.finalPath(info) + ".part"); }));
        // Even a minute later no toast appears and nothing is launched: the cancel is silent.
        f.clock.advance(60s);
        QCoreApplication::processEvents();
        QCOMPARE(f.toaster->texts, QStringList());
        QVERIFY(f.processes->started.isEmpty());
    }

    void refusedAddressesAreNeverDownloaded_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withDigest");
        // Plain http, a file URL and an answer without a digest all fall back to the download page
        // without a request.
        QTest::newRow("http from the internet") << QStringLiteral("http://dl.example.com/a.exe") << true;
        QTest::newRow("file") << QStringLiteral("file:///tmp/a.exe") << true;
        QTest::newRow("no digest") << QString() << false;
    }
    void refusedAddressesAreNeverDownloaded()
    {
        QFETCH(QString, url);
        QFETCH(bool, withDigest);
        UpgradeFixture f;
        UpgradeInfo info = f.info();
        // An empty URL keeps the fixture's own address, so the no-digest row differs only in the
        // missing digest.
        if (!url.isEmpty())
            info.downloadUrl = url;
        if (!withDigest)
            info.sha256.reset();
        auto dialog = f.dialog(info);
        QCOMPARE(dialog->mainText(), QStringLiteral("前往下载"));
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(f.installerRequests(), 0);
        QVERIFY(f.processes->started.isEmpty());
        QCOMPARE(f.urls->opened, QList<QUrl>{QUrl(updateDownloadPage())});
    }

    void aRunnerFailureOffersTheInstallAgain()
    {
        UpgradeFixture f;
        // The launcher refuses, so the first run ends in Done with a toast, the install label and
        // the installer kept on disk.
        f.processes->answer = false;
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("无法打开安装包，请手动打开下载文件")});
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Done);
        QCOMPARE(dialog->mainText(), QStringLiteral("安装"));
        QVERIFY(QFile::exists(f.finalPath(info)));

        // Started, the button is dead while the app waits to exit: a second press (or the rest
        // of a double-click) starts no second installer.
        f.processes->answer = true;
        dialog->pressMain();
        QVERIFY(!dialog->mainEnabled());
        dialog->pressMain();
        // The second launch is the second in the list; the kept file is reused, so the installer
        // was downloaded only once.
        QVERIFY(f.startsAndExits(2));
        QCOMPARE(f.processes->started.size(), 2);
        QCOMPARE(f.installerRequests(), 1);
    }

    void aChangedInstallerIsRefusedAtInstall()
    {
        UpgradeFixture f;
        f.processes->answer = false;
        const UpgradeInfo info = f.info();
        auto dialog = f.dialog(info);
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Done);
        // Changed on disk between the failed start and "安装": refused and removed.
        QFile file(f.finalPath(info));
        // ReadWrite without truncation overwrites the first two bytes, keeping the size but
        // changing the digest.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("MZ");
        file.close();
        f.processes->answer = true;
        // Install re-checks the file: nothing new is launched, the verification toast shows, the
        // phase returns to Idle and the file is removed.
        QCoro::waitFor(dialog->runMain());
        QCOMPARE(f.processes->started.size(), 1);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("安装包校验失败，请重试"));
        QCOMPARE(dialog->phase(), UpdateDialogState::Phase::Idle);
        QVERIFY(!QFile::exists(f.finalPath(info)));
    }

    void aLeftoverPartNeverCounts()
    {
        UpgradeFixture f;
        const UpgradeInfo info = f.info();
        QDir().mkpath(QFileInfo(f.finalPath(info)).path());
        // A 1000-byte ".part" from an earlier run is present before the download starts.
        QFile part(f.finalPath(info) + ".part");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(QByteArray(1000, 'x'));
        part.close();
        auto dialog = f.dialog(info);
        dialog->pressMain();
        // The installer is still fetched once in full and launched from the final path.
        QVERIFY(f.startsAndExits(1));
        QCOMPARE(f.installerRequests(), 1);
        QCOMPARE(f.processes->started, QStringList{f.finalPath(info)});
    }

    void installerNameComesFromThePath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        // Only the last path segment counts: a query is ignored, an extension that is missing,
        // contains "%20", or sits in a folder name falls back to "bin".
        QTest::newRow("exe") << QStringLiteral("https://dl.example.com/a/miravo.exe") << QStringLiteral("exe");
        QTest::newRow("query after the extension") << QStringLiteral("https://dl.example.com/a.msi?x=1.y/z") << QStringLiteral("msi");
        QTest::newRow("no extension") << QStringLiteral("https://dl.example.com/a/download") << QStringLiteral("bin");
        QTest::newRow("odd extension") << QStringLiteral("https://dl.example.com/a.e%20xe") << QStringLiteral("bin");
        QTest::newRow("dot in a folder") << QStringLiteral("https://dl.example.com/v1.2/setup") << QStringLiteral("bin");
    }
    void installerNameComesFromThePath()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        const QString path = VerifiedUpdateInstaller::installerPath(url);
        QVERIFY(path.endsWith(u'.' + ext));
        // The file name is a 32-character stem, a dot and the extension, so "exe" gives 36
        // characters.
        QCOMPARE(QFileInfo(path).fileName().size(), 32 + 1 + ext.size());
    }
};

// Runs with a QCoreApplication, no GUI needed.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
