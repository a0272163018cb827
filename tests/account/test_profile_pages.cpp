/*
 * Tests the profile area's page states (profile, settings, about and feedback) against the app
 * fixture's fake service, with the toaster, dialog service and URL launcher swapped for recording
 * fakes. Each test builds its own ProfileFixture: a fresh temporary storage folder, the fakes
 * installed in the container, and the router at /home. The tests then drive a page's coroutines
 * through runTask or spinUntil. Afterwards they check what the fakes recorded: toasts, dialog
 * arguments, opened links, request counts per path, and the router's top page. Cases that differ
 * only in data use Qt Test `_data` rows.
 */
#include "features/profile/pages/about_page_state.h"
#include "features/profile/pages/feedback_page_state.h"
#include "features/profile/pages/profile_page_state.h"
#include "features/profile/pages/settings_page_state.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/router.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/customer_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "support/app_fixture.h"
#include "support/fake_dialog_service.h"
#include "support/fake_launchers.h"
#include "support/fake_toaster.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Request paths the fake service counts and scripts replies for; the tests compare counts taken
// before and after an action, so earlier requests made during sign-in do not matter.
const QString kProfilePath = QStringLiteral("/api/v1/users/profile");
const QString kUpgradePath = QStringLiteral("/api/v1/config/upgrade");
const QString kFeedbackPath = QStringLiteral("/api/v1/users/feedback");
// Account key in the fake routes; the header test sets this account's agency flag and quota before
// signing in, so the profile served carries them.
const QString kUser = QStringLiteral("u13800000000");

// Fixture shared by every test. The service, routes, clock, prefs and container it uses are
// members it does not declare, so they come from AppFixture. Each fake is held by shared_ptr, so
// the test keeps a handle to inspect after the container also holds it.
struct ProfileFixture : AppFixture {
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    // Removed with the fixture, so cache files written by one test never reach another.
    QTemporaryDir temp;

    ProfileFixture()
    {
        // Cache size and cache clearing work on the download folder under this directory, as
        // writeCacheFile and the clearCache test show.
        StorageManager::setTemporaryDirectory(temp.path());
        // Installed in the constructor, ahead of every page state a test creates, so pages toast,
        // ask and launch through the recording fakes.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<UrlLauncher>(urlLauncherProvider, launcher);
        // Every test starts with one page on the root stack; entriesOpenTheirPages reads a stack
        // size of 1 as nothing having opened.
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }
    // Empty when the top page has no name; the constructor's /home keeps the stack non-empty for
    // last().
    QString topName() { return router().rootStack().last().name.value_or(QString()); }
    ProfileNotifier &profile() { return container.read(profileProvider); }

    // Signed in with the profile loaded.
    void signInLoaded()
    {
        // qFatal instead of QVERIFY: a failed QVERIFY here would only return from this helper, and
        // the test would go on without a profile.
        signedIn();
        if (!spinUntil([&] { return profile().profile() != nullptr; }))
            qFatal("the profile did not load");
    }

    // The profile page is not pushed: it is built on the current stack, so it can exist before
    // sign-in and must follow a later one. The container is set before start(), which reads it.
    std::unique_ptr<ProfilePageState> profilePage()
    {
        auto state = std::make_unique<ProfilePageState>();
        state->setContainer(&container);
        state->start();
        return state;
    }

    // Pushes the named route first, so that when attach() runs, this page's route is already on
    // top; the value pushNamed returns is not used.
    template<typename State>
    std::unique_ptr<State> push(const QString &name)
    {
        [[maybe_unused]] auto shown = router().pushNamed(name);
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        state->attach();
        return state;
    }

    // Fills a file of `bytes` bytes; 1024 * 1024 bytes shows as "1.0M". The QFile closes when it
    // leaves scope, so the data is written before any page measures it.
    void writeCacheFile(const QString &name, qint64 bytes)
    {
        QDir().mkpath(temp.filePath(QStringLiteral("download")));
        QFile file(temp.filePath(QStringLiteral("download/") + name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the cache file");
        file.write(QByteArray(bytes, 'x'));
    }

    // Replaces the whole setting state with a default AppSetting carrying only this link; an empty
    // link makes the page use defaultCustomerServiceLink().
    void setCustomerServiceLink(const QString &link)
    {
        AppSetting settings;
        settings.wechatCustomerServiceLink = link;
        container.read(appSettingProvider).setState(settings);
    }

    // Launched URLs as strings, so they compare directly with expected lists.
    QStringList opened() const
    {
        QStringList out;
        for (const QUrl &url : launcher->opened)
            out << url.toString();
        return out;
    }
};

// Blocks in an event loop until the task ends; takes the task by rvalue so a started task can be
// moved in and finished.
template<typename T>
void runTask(QCoro::Task<T> &&task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

class TestProfilePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- profile page ---------------------------------------------------------------------

    void signedOutShowsOnlyThePlaceholder()
    {
        ProfileFixture f;
        // Auth is started but nobody signs in: the page stays in Loading with no name, and no
        // profile request is sent.
        f.startedAuth();
        auto page = f.profilePage();
        QVERIFY(!page->signedIn());
        QCOMPARE(page->status(), ProfilePageState::Status::Loading);
        QCOMPARE(page->displayName(), QString());
        QCOMPARE(f.service.count("GET", kProfilePath), 0);
    }

    void headerFollowsTheProfile_data()
    {
        QTest::addColumn<bool>("agency");
        QTest::addColumn<int>("quota");
        QTest::addColumn<QString>("quotaText");
        QTest::addColumn<QString>("subtitle");
        // Worked case: an agency account with 12 left shows a quota of 12 and the per-item price
        // subtitle; a non-agency account with 0 shows 0 and the purchase promotion instead.
        QTest::newRow("agency") << true << 12 << QStringLiteral("剩余：12条") << QStringLiteral("单条配音最低2.92元");
        QTest::newRow("not agency, none left")
            << false << 0 << QStringLiteral("剩余：0条") << QStringLiteral("购买98元以上送Tallibox");
    }
    void headerFollowsTheProfile()
    {
        QFETCH(bool, agency);
        QFETCH(int, quota);
        QFETCH(QString, quotaText);
        QFETCH(QString, subtitle);
        ProfileFixture f;
        f.routes->account(kUser).agency = agency;
        f.routes->account(kUser).quota = quota;
        // The page exists before sign-in, so this checks that it reacts to signing in, not only
        // that it reads a profile already there.
        auto page = f.profilePage();
        f.signInLoaded();
        QVERIFY(page->signedIn());
        QCOMPARE(page->status(), ProfilePageState::Status::Loaded);
        QCOMPARE(page->quotaText(), quotaText);
        QCOMPARE(page->bannerSubtitle(), subtitle);
        QCOMPARE(page->phone(), QStringLiteral("13800000000"));
        QVERIFY(!page->debugCardVisible());

        // Signing out brings the placeholder back at once.
        QCoro::waitFor(f.auth().logout());
        // No spin is needed: once logout() has finished, the page already shows as signed out.
        QVERIFY(!page->signedIn());
        QCOMPARE(page->displayName(), QString());
    }

    // The header's avatar is a web link of the service or nothing (the default picture): a local
    // file or a resource the service names is never loaded.
    void headerAvatarTakesOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("kept");
        QTest::newRow("web") << "/static/images/avatar.png" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("resource") << "qrc:/assets/images/logo.png" << false;
    }
    void headerAvatarTakesOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, kept);
        ProfileFixture f;
        f.routes->avatarPath = link;
        auto page = f.profilePage();
        f.signInLoaded();
        // QVERIFY2 prints the avatar actually produced when the check fails.
        QVERIFY2(kept ? page->avatar().startsWith("http://127.0.0.1") : page->avatar().isEmpty(), qPrintable(page->avatar()));
    }

    void pullRefreshesAndMeasuresTheCacheAgain_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("refreshed") << QStringLiteral("refreshed");
        QTest::newRow("failed") << QStringLiteral("failed");
        // A sign-out cuts the pull: no failure to tell.
        QTest::newRow("signed out meanwhile") << QStringLiteral("signed out");
    }
    // Pull to refresh refetches the profile and measures the cache again. The "signed out" row
    // delays the reply by 1000 ms on the fixture clock, so a logout can land while the request is
    // open.
    void pullRefreshesAndMeasuresTheCacheAgain()
    {
        QFETCH(QString, end);
        ProfileFixture f;
        f.signInLoaded();
        auto page = f.profilePage();
        // Measured when the page starts; the file written next counts only after the refresh.
        QCOMPARE(page->cacheSize(), QStringLiteral("0.0M"));
        f.writeCacheFile(QStringLiteral("a.mp3"), 1024 * 1024);
        if (end == QLatin1String("failed"))
            f.service.failNext("GET", kProfilePath, 500, QStringLiteral("internal_server_error"));
        if (end == QLatin1String("signed out"))
            f.service.delay(kProfilePath, 1000);
        const int before = f.service.count("GET", kProfilePath);
        QCoro::Task<> refreshing = page->runRefresh();
        if (end == QLatin1String("signed out")) {
            // Waits until the delayed request has been sent, then logs out and advances the clock
            // past the delay, so the reply arrives after the sign-out.
            QTRY_COMPARE(f.service.count("GET", kProfilePath), before + 1);
            QCoro::waitFor(f.container.read(authProvider).logout());
            f.clock.advance(std::chrono::milliseconds(1000));
            runTask(std::move(refreshing));
            QCOMPARE(f.toaster->texts, QStringList());
            QVERIFY(!page->refreshing());
            return;
        }
        runTask(std::move(refreshing));
        QCOMPARE(f.service.count("GET", kProfilePath), before + 1);
        // Only a failed refresh toasts; a successful one and one cut by sign-out stay silent.
        QCOMPARE(f.toaster->texts, end == QLatin1String("failed") ? QStringList{QStringLiteral("刷新失败，请稍后重试")} : QStringList());
        QCOMPARE(page->status(), ProfilePageState::Status::Loaded); // the old profile stays on failure
        // Passes in both the refreshed and failed rows: the cache is measured again even when the
        // profile request fails.
        QCOMPARE(page->cacheSize(), QStringLiteral("1.0M"));
        QVERIFY(!page->refreshing());
    }

    void entriesOpenTheirPages_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("route");
        QTest::newRow("配音作品") << QStringLiteral("myWorks") << QStringLiteral("myWorks");
        QTest::newRow("草稿箱") << QStringLiteral("myDrafts") << QStringLiteral("myDrafts");
        QTest::newRow("使用教程") << QStringLiteral("help") << QStringLiteral("help");
        QTest::newRow("消费记录") << QStringLiteral("orderRecord") << QStringLiteral("orderRecord");
        QTest::newRow("意见反馈") << QStringLiteral("feedback") << QStringLiteral("feedback");
        QTest::newRow("关于我们") << QStringLiteral("about") << QStringLiteral("about");
        QTest::newRow("更多设置") << QStringLiteral("settings") << QStringLiteral("settings");
        // An empty route means the stack keeps its single /home page. For goodReview, the launch
        // failure is logged and toasted.
        QTest::newRow("好评鼓励: no store here, said so") << QStringLiteral("goodReview") << QString();
        QTest::newRow("debug entry hidden") << QStringLiteral("rcspTest") << QString();
    }
    void entriesOpenTheirPages()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        ProfileFixture f;
        f.signInLoaded();
        auto page = f.profilePage();
        runTask(page->runEntry(entry));
        if (route.isEmpty()) {
            QCOMPARE(f.router().rootStack().size(), 1);
        } else {
            QCOMPARE(f.topName(), route);
        }
        if (entry == QLatin1String("goodReview")) {
            // logLines belongs to the base fixture; exactly one failure line is expected.
            QVERIFY(f.logLines.filter(QStringLiteral("Failed to launch store.")).size() == 1);
            QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("无法打开应用商店")});
        }
    }

    void customerServiceOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("systemAccepts");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("toasted");
        // Rows: an empty setting falls back to the built-in link; a non-web scheme opens nothing
        // but still toasts; a refusal by the system still records the attempted link and toasts.
        QTest::newRow("empty setting: built-in link") << QString() << true << defaultCustomerServiceLink() << false;
        QTest::newRow("setting") << QStringLiteral("https://kf.example.com/chat?id=1") << true
                                 << QStringLiteral("https://kf.example.com/chat?id=1") << false;
        QTest::newRow("not a web address") << QStringLiteral("javascript:alert(1)") << true << QString() << true;
        QTest::newRow("refused by the system") << QString() << false << defaultCustomerServiceLink() << true;
    }
    void customerServiceOpensOnlyWebLinks()
    {
        QFETCH(QString, setting);
        QFETCH(bool, systemAccepts);
        QFETCH(QString, opened);
        QFETCH(bool, toasted);
        ProfileFixture f;
        f.signInLoaded();
        f.setCustomerServiceLink(setting);
        // What the fake launcher reports back for each open request.
        f.launcher->answer = systemAccepts;
        auto page = f.profilePage();
        runTask(page->runEntry(QStringLiteral("customerService")));
        QCOMPARE(f.opened(), opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(f.toaster->texts,
                 toasted ? QStringList{QStringLiteral("联系微信客服失败，请确保您已经安装微信.")} : QStringList());
    }

    void clearCacheAsksFirst_data()
    {
        // An empty optional stands for the dialog being closed without a choice; only a true
        // answer clears.
        QTest::addColumn<std::optional<QVariant>>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("confirmed") << std::optional<QVariant>(true) << true;
        QTest::newRow("declined") << std::optional<QVariant>(false) << false;
        QTest::newRow("closed") << std::optional<QVariant>() << false;
    }
    void clearCacheAsksFirst()
    {
        QFETCH(std::optional<QVariant>, answer);
        QFETCH(bool, cleared);
        ProfileFixture f;
        f.signInLoaded();
        f.writeCacheFile(QStringLiteral("a.mp3"), 1024 * 1024);
        auto page = f.profilePage();
        QCOMPARE(page->cacheSize(), QStringLiteral("1.0M"));
        // Queues the answer the next dialog receives.
        f.dialogs->answerNext(answer);
        runTask(page->runEntry(QStringLiteral("clearCache")));
        QCOMPARE(f.dialogs->shown.size(), 1);
        const QVariantMap args = f.dialogs->shown[0].args;
        QCOMPARE(args.value(QStringLiteral("title")).toString(), QStringLiteral("提示"));
        QCOMPARE(args.value(QStringLiteral("content")).toString(), QStringLiteral("是否清除缓存"));
        QCOMPARE(args.value(QStringLiteral("confirmText")).toString(), QStringLiteral("确定"));
        QCOMPARE(args.value(QStringLiteral("secondaryText")).toString(), QStringLiteral("取消"));
        QCOMPARE(f.toaster->texts, cleared ? QStringList{QStringLiteral("缓存已清除")} : QStringList());
        QCOMPARE(page->cacheSize(), cleared ? QStringLiteral("0.0M") : QStringLiteral("1.0M"));
        // Clearing deletes the file on disk as well as resetting the shown size.
        QCOMPARE(QFile::exists(f.temp.filePath(QStringLiteral("download/a.mp3"))), !cleared);
    }

    void purchaseRefreshesOnlyAfterABuy_data()
    {
        QTest::addColumn<QVariant>("popped");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("bought") << QVariant(true) << true;
        QTest::newRow("not bought") << QVariant(false) << false;
        QTest::newRow("closed") << QVariant() << false;
        // Only a boolean true popped from the purchase page triggers a refresh; the string "true"
        // is not taken as a buy.
        QTest::newRow("not a boolean") << QVariant(QStringLiteral("true")) << false;
    }
    void purchaseRefreshesOnlyAfterABuy()
    {
        QFETCH(QVariant, popped);
        QFETCH(bool, refreshed);
        ProfileFixture f;
        f.signInLoaded();
        auto page = f.profilePage();
        const int before = f.service.count("GET", kProfilePath);
        bool done = false;
        // Captureless coroutine: the page and flag come in as parameters, so the coroutine frame
        // references objects that outlive it rather than lambda captures.
        auto run = [](ProfilePageState &p, bool &done) -> QCoro::Task<> {
            co_await p.runPurchase();
            done = true;
        };
        // QCoro tasks start eagerly: the purchase page is already pushed here, and the coroutine
        // waits for its pop.
        auto running = run(*page, done);
        QCOMPARE(f.topName(), QStringLiteral("purchasePackage"));
        f.router().pop(popped);
        QVERIFY(spinUntil([&] { return done; }));
        if (refreshed)
            QVERIFY(spinUntil([&] { return f.service.count("GET", kProfilePath) == before + 1; }));
        // Lets any late extra refresh run before counting, so a stray request in the "no refresh"
        // rows is caught.
        QCoreApplication::processEvents();
        QCOMPARE(f.service.count("GET", kProfilePath), before + (refreshed ? 1 : 0));
    }

    void logOutAsksFirst_data()
    {
        QTest::addColumn<std::optional<QVariant>>("answer");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("confirmed") << std::optional<QVariant>(true) << true;
        QTest::newRow("declined") << std::optional<QVariant>(false) << false;
        QTest::newRow("closed") << std::optional<QVariant>() << false;
    }
    void logOutAsksFirst()
    {
        QFETCH(std::optional<QVariant>, answer);
        QFETCH(bool, signedOut);
        ProfileFixture f;
        f.signInLoaded();
        auto page = f.profilePage();
        f.dialogs->answerNext(answer);
        runTask(page->runEntry(QStringLiteral("logout")));
        // value(0) yields an empty entry if no dialog was shown, so the comparisons fail instead
        // of indexing out of range.
        const QVariantMap args = f.dialogs->shown.value(0).args;
        QCOMPARE(args.value(QStringLiteral("content")).toString(), QStringLiteral("确定要退出当前账号吗？"));
        QCOMPARE(args.value(QStringLiteral("confirmText")).toString(), QStringLiteral("确认退出"));
        QCOMPARE(args.value(QStringLiteral("secondaryText")).toString(), QStringLiteral("取消"));
        QCOMPARE(f.auth().isAuthenticated(), !signedOut);
        QCOMPARE(page->signedIn(), !signedOut);
        // A confirmed logout is silent; only the auth state and the page change.
        QCOMPARE(f.toaster->texts, QStringList());
    }

    // ---- settings -------------------------------------------------------------------------

    void themeRowCycles()
    {
        ProfileFixture f;
        auto settings = f.push<SettingsPageState>(QStringLiteral("settings"));
        QCOMPARE(settings->themeText(), QStringLiteral("跟随系统"));
        QStringList seen;
        // From "follow system", three taps go light, dark and back to follow system; the stored
        // preference then reads "system".
        for (int i = 0; i < 3; ++i) {
            settings->cycleTheme();
            seen << settings->themeText();
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("浅色"), QStringLiteral("深色"), QStringLiteral("跟随系统")}));
        QCOMPARE(f.prefs->getString(QLatin1String(ThemeModeNotifier::kThemeModeKey)).value_or(QString()), QStringLiteral("system"));
    }

    void accountCancellationSaysWhatItDoes_data()
    {
        QTest::addColumn<std::optional<QVariant>>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << std::optional<QVariant>(true) << true;
        QTest::newRow("declined") << std::optional<QVariant>(false) << false;
        QTest::newRow("closed") << std::optional<QVariant>() << false;
    }
    // Confirming cancellation signs out, opens the built-in customer service link, shows one
    // notice and leaves the settings page; declining or closing changes nothing.
    void accountCancellationSaysWhatItDoes()
    {
        QFETCH(std::optional<QVariant>, answer);
        QFETCH(bool, confirmed);
        ProfileFixture f;
        f.signInLoaded();
        auto settings = f.push<SettingsPageState>(QStringLiteral("settings"));
        f.dialogs->answerNext(answer);
        runTask(settings->runCancelAccount());
        const QVariantMap args = f.dialogs->shown.value(0).args;
        QCOMPARE(args.value(QStringLiteral("title")).toString(), QStringLiteral("注销账号"));
        QCOMPARE(args.value(QStringLiteral("content")).toString(),
                 QStringLiteral("注销账号需由客服核实后办理，办理后将无法使用此账号登录。确认后将退出当前账号并打开客服页面。"));
        QCOMPARE(args.value(QStringLiteral("confirmText")).toString(), QStringLiteral("确认"));
        QCOMPARE(args.value(QStringLiteral("secondaryText")).toString(), QStringLiteral("取消"));
        QCOMPARE(f.auth().isAuthenticated(), !confirmed);
        QCOMPARE(f.opened(), confirmed ? QStringList{defaultCustomerServiceLink()} : QStringList());
        QCOMPARE(f.toaster->texts,
                 confirmed ? QStringList{QStringLiteral("已退出登录，请联系客服完成注销")} : QStringList());
        // No toast may claim the account was cancelled, since the service does not do it.
        QVERIFY(!f.toaster->texts.contains(QStringLiteral("注销成功")));
        // The settings page stays on top exactly when the dialog was not confirmed.
        QCOMPARE(f.topName() == QLatin1String("settings"), !confirmed);
    }

    // ---- about ----------------------------------------------------------------------------

    void aboutCheckRunsOnceAtATime()
    {
        ProfileFixture f;
        // Holds the upgrade reply 1000 ms on the fixture clock, so the check started by start() is
        // still running when the user taps.
        f.service.delay(kUpgradePath, 1000);
        auto about = f.push<AboutPageState>(QStringLiteral("about"));
        about->start();
        QVERIFY(about->checking());
        QVERIFY(!about->version().isEmpty());
        // A tap during a running check only toasts and sends no second request; the count stays at
        // 1 after the delay ends.
        runTask(about->runTapUpdate());
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("正在检查更新中...")});
        QVERIFY(spinUntil([&] { return f.service.requests("GET", kUpgradePath).size() == 1; }));
        f.clock.advance(1000ms);
        QVERIFY(spinUntil([&] { return !about->checking(); }));
        QCOMPARE(f.service.count("GET", kUpgradePath), 1);
        // With no reply scripted, the fake's answer shows as no new version.
        QCOMPARE(about->updateStatus(), QStringLiteral("无新版本"));
    }

    void aboutShowsTheAnswer_data()
    {
        QTest::addColumn<QString>("answer"); // "none", "update", "failed"
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("no update") << QStringLiteral("none") << QStringLiteral("无新版本") << false;
        QTest::newRow("update") << QStringLiteral("update") << QStringLiteral("2.0.0") << true;
        // A failed check leaves the status empty and offers nothing; the tap after it gets the
        // same toast as the no-update row.
        QTest::newRow("failed") << QStringLiteral("failed") << QString() << false;
    }
    void aboutShowsTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, status);
        QFETCH(bool, dialog);
        ProfileFixture f;
        const QJsonObject update{{"has_update", true}, {"latest_version", "2.0.0"}, {"download_url", "https://dl.example.com/a.exe"}};
        // Scripted twice, once before checkForUpdates and once before the tap, because each call
        // makes its own request and uses up one queued reply.
        auto script = [&] {
            if (answer == QLatin1String("update"))
                f.service.enqueue("GET", kUpgradePath, FakeReply::json(200, update));
            else if (answer == QLatin1String("failed"))
                f.service.failNext("GET", kUpgradePath, 500, QStringLiteral("internal_server_error"));
            else
                f.service.enqueue("GET", kUpgradePath, FakeReply::json(200, QJsonObject{{"has_update", false}}));
        };
        auto about = f.push<AboutPageState>(QStringLiteral("about"));
        script();
        runTask(about->checkForUpdates());
        QCOMPARE(about->updateStatus(), status);
        QCOMPARE(about->hasUpdate(), dialog);

        script();
        runTask(about->runTapUpdate());
        if (dialog) {
            QCOMPARE(f.dialogs->shown.size(), 1);
            QCOMPARE(f.dialogs->shown[0].args.value(QStringLiteral("component")).toUrl().fileName(),
                     QStringLiteral("UpdateDialog.qml"));
            // The update dialog accepts the back action.
            QVERIFY(f.dialogs->shown[0].acceptsBack);
            QCOMPARE(f.toaster->texts, QStringList());
        } else {
            QCOMPARE(f.dialogs->shown.size(), 0);
            QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("当前已是最新版本")});
        }
    }

    // The update found after a tap is offered over the about page, not over an agreement opened
    // while the check ran: it waits until the about page shows again.
    void aboutOffersTheUpdateOnlyOnTop()
    {
        ProfileFixture f;
        f.service.enqueue("GET", kUpgradePath,
                          FakeReply::json(200, QJsonObject{{"has_update", true}, {"latest_version", "2.0.0"},
                                                           {"download_url", "https://dl.example.com/a.exe"}}));
        f.service.delay(kUpgradePath, 1000);
        auto about = f.push<AboutPageState>(QStringLiteral("about"));
        auto tapped = about->runTapUpdate();
        QVERIFY(spinUntil([&] { return f.service.count("GET", kUpgradePath) == 1; }));
        about->openAgreement(QStringLiteral("privacy_policy"));
        f.clock.advance(1000ms);
        runTask(std::move(tapped));
        // The check has finished, but about is not on top, so the offer waits.
        QCOMPARE(f.dialogs->shown.size(), 0);
        f.router().pop();
        // Popping back to about shows the dialog at once, with no spin.
        QCOMPARE(f.dialogs->shown.size(), 1);
        QCOMPARE(f.dialogs->shown[0].args.value(QStringLiteral("component")).toUrl().fileName(), QStringLiteral("UpdateDialog.qml"));
    }

    void aboutOpensTheAgreements()
    {
        ProfileFixture f;
        auto about = f.push<AboutPageState>(QStringLiteral("about"));
        about->openAgreement(QStringLiteral("privacy_policy"));
        const RoutePage top = f.router().rootStack().last();
        QCOMPARE(top.name.value_or(QString()), QStringLiteral("markdown"));
        // The agreement opens as the markdown route, keyed by the agreement name and carrying its
        // title as a query.
        QCOMPARE(top.location, QStringLiteral("/markdown/privacy_policy?title=隐私政策"));
    }

    // ---- feedback -------------------------------------------------------------------------

    void feedbackSubmits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<bool>("sent");
        // Rows: whitespace-only text only toasts, sends nothing and opens no loading dialog; valid
        // text is sent trimmed; on failure, the service's message is the toast.
        QTest::newRow("blank") << QStringLiteral("   \n ") << false << QStringList{QStringLiteral("请输入建议内容")} << false;
        QTest::newRow("sent") << QStringLiteral("  好用 ") << false << QStringList{QStringLiteral("提交成功")} << true;
        QTest::newRow("failed") << QStringLiteral("好用") << true << QStringList{QStringLiteral("服务器开小差了")} << true;
    }
    void feedbackSubmits()
    {
        QFETCH(QString, text);
        QFETCH(bool, fails);
        QFETCH(QStringList, toasts);
        QFETCH(bool, sent);
        ProfileFixture f;
        f.signInLoaded();
        auto feedback = f.push<FeedbackPageState>(QStringLiteral("feedback"));
        feedback->setText(text);
        if (fails)
            f.service.failNext("POST", kFeedbackPath, 500, QStringLiteral("internal_server_error"),
                               QStringLiteral("服务器开小差了"));
        runTask(feedback->runSubmit());
        QCOMPARE(f.toaster->texts, toasts);
        QCOMPARE(f.service.count("POST", kFeedbackPath), sent ? 1 : 0);
        // The fake routes record each feedback the service accepted; the text arrives trimmed.
        QCOMPARE(f.routes->feedback, sent && !fails ? QStringList{text.trimmed()} : QStringList());
        // The loading dialog, when one opened, is closed exactly.
        for (const FakeDialogService::Shown &shown : f.dialogs->shown)
            QVERIFY(!shown.open);
        QCOMPARE(f.dialogs->shown.size(), sent ? 1 : 0);
        // The page leaves only after a successful send; a blank or failed submit keeps it on top.
        QCOMPARE(f.topName() == QLatin1String("feedback"), !sent || fails);
        // The edited text itself is never trimmed or cleared.
        QCOMPARE(feedback->text(), text);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestProfilePages)
#include "test_profile_pages.moc"
