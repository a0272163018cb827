/*
 * Tests the state objects behind the help, Markdown and web-view pages without QML.
 * HelpPagesFixture puts a FakeUrlLauncher and a FakeToaster into a ProviderContainer, so each test
 * can read back the addresses handed over and the toasts shown. setLinks writes the help links
 * into the app setting provider, before or after a page starts. The cases cover which addresses
 * isValidWebUrl and launchExternalWebUrl accept, which document names MdPageState loads, and how
 * HelpPageState picks, opens and reopens a tab. They also check when WebViewPageState pops its own
 * route after start().
 */
#include "shared/core/provider_container.h"
#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "shared/pages/help_page_state.h"
#include "shared/pages/md_page_state.h"
#include "shared/pages/web_view_page_state.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/url_launcher.h"
#include "support/fake_launchers.h"
#include "support/fake_toaster.h"

#include <QTest>

namespace {

// Each test builds its own fixture, so the launcher and toaster records start empty; the overrides
// are made in the constructor, before any state reads these providers from the container.
struct HelpPagesFixture {
    HelpPagesFixture()
    {
        // The container gets a shared_ptr that shares ownership of the same fake, so the test can
        // read launcher->opened after the code under test used it through the provider.
        container.overrideWith(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher));
        container.overrideWith(toasterProvider, std::shared_ptr<Toaster>(toaster));
    }

    // Replaces the whole AppSetting state with one that holds only the two links, and any other
    // field keeps AppSetting's default; calling it after start() tests settings that arrive late.
    void setLinks(const QString &app, const QString &tallibox)
    {
        AppSetting s;
        s.appHelpLink = app;
        s.talliboxHelpLink = tallibox;
        container.read(appSettingProvider).setState(s);
    }

    // Turns the recorded QUrls into strings in launch order, so they compare directly with the
    // QString constants.
    QStringList opened() const
    {
        QStringList out;
        for (const QUrl &url : launcher->opened)
            out.append(url.toString());
        return out;
    }

    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    ProviderContainer container;
};

const QString kAppLink = QStringLiteral("https://help.example.com/app");
const QString kDeviceLink = QStringLiteral("https://help.example.com/tallibox");

} // namespace

class TestHelpPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only http or https, in any letter case, with a non-empty host and no space in it is
    // accepted; other schemes, relative or scheme-less text, empty text and a scheme without a
    // host are refused.
    void opensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("https") << QStringLiteral("https://www.example.com/a?b=1#c") << true;
        QTest::newRow("http with port") << QStringLiteral("http://127.0.0.1:8080/") << true;
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://example.com") << true;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("file with host") << QStringLiteral("file://server/share") << false;
        QTest::newRow("mailto") << QStringLiteral("mailto:a@example.com") << false;
        QTest::newRow("relative") << QStringLiteral("/help/index.html") << false;
        QTest::newRow("no scheme") << QStringLiteral("www.example.com") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("no host") << QStringLiteral("http://") << false;
        QTest::newRow("host missing, path only") << QStringLiteral("https:example.com") << false;
        QTest::newRow("space in host") << QStringLiteral("https://exa mple.com") << false;
    }
    void opensOnlyWebAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, handedOver);
        HelpPagesFixture f;
        // isValidWebUrl and launchExternalWebUrl must agree: an accepted address reaches the
        // launcher exactly once, and a refused one never does.
        QCOMPARE(isValidWebUrl(text), handedOver);
        QCOMPARE(launchExternalWebUrl(f.container, text), handedOver);
        QCOMPARE(f.launcher->opened.size(), handedOver ? 1 : 0);
        // A refused address is named, so the user can open it another way.
        const QString refused = text.isEmpty() ? QStringLiteral("无法打开链接") : QStringLiteral("无法打开链接：") + text;
        // Empty text gets the message without the colon, and an accepted address gets no toast at
        // all.
        QCOMPARE(f.toaster->texts, handedOver ? QStringList() : QStringList{refused});
    }

    // With the launcher answering false, launchExternalWebUrl returns that answer even though the
    // valid address was handed over.
    void reportsThePlatformsAnswer()
    {
        HelpPagesFixture f;
        f.launcher->answer = false;
        QVERIFY(!launchExternalWebUrl(f.container, kAppLink));
        QCOMPARE(f.opened(), QStringList{kAppLink});
    }

    // Only the three bare names load: the match is exact, so an extension, other case or any
    // relative, absolute or resource path is refused and not resolved.
    void markdownLoadsOnlyTheThreeDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loads");
        QTest::newRow("user agreement") << QStringLiteral("user_agreement") << true;
        QTest::newRow("privacy policy") << QStringLiteral("privacy_policy") << true;
        QTest::newRow("package agreement") << QStringLiteral("dubbing_package_agreement") << true;
        QTest::newRow("unknown") << QStringLiteral("terms") << false;
        QTest::newRow("with extension") << QStringLiteral("user_agreement.md") << false;
        QTest::newRow("other case") << QStringLiteral("User_Agreement") << false;
        QTest::newRow("parent folder") << QStringLiteral("../x") << false;
        QTest::newRow("parent of a document") << QStringLiteral("../md/user_agreement") << false;
        QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("resource path") << QStringLiteral(":/assets/md/user_agreement") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void markdownLoadsOnlyTheThreeDocuments()
    {
        QFETCH(QString, name);
        QFETCH(bool, loads);
        MdPageState state;
        state.setArgs({{QStringLiteral("name"), name}, {QStringLiteral("title"), QStringLiteral("隐私政策")}});
        QCOMPARE(state.title(), QStringLiteral("隐私政策"));
        // A loaded document is non-empty and begins with a level-one Markdown heading; a refused
        // name gives empty markdown, while the title argument still comes through.
        QCOMPARE(!state.markdown().isEmpty(), loads);
        if (loads)
            QVERIFY(state.markdown().startsWith(QLatin1String("# ")));
    }

    // Without a title argument the title is empty, but the named document still loads.
    void markdownTitleIsEmptyWithoutOne()
    {
        MdPageState state;
        state.setArgs({{QStringLiteral("name"), QStringLiteral("privacy_policy")}});
        QCOMPARE(state.title(), QString());
        QVERIFY(state.markdown().contains(QStringLiteral("隐私政策")));
    }

    // Only the exact value "tallibox" selects the device tab; any other value, or no argument,
    // falls back to the Miravo tab, whose link is then the one opened.
    void helpStartsOnTheTabOfItsArguments_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<HelpPageState::HelpTutorialTab>("tab");
        QTest::addColumn<QString>("opened");
        using T = HelpPageState::HelpTutorialTab;
        QTest::newRow("device tab") << QVariantMap{{"tab", "tallibox"}} << T::Tallibox << kDeviceLink;
        QTest::newRow("application tab") << QVariantMap{{"tab", "app"}} << T::Miravo << kAppLink;
        QTest::newRow("other value") << QVariantMap{{"tab", "other"}} << T::Miravo << kAppLink;
        QTest::newRow("none") << QVariantMap{} << T::Miravo << kAppLink;
    }
    void helpStartsOnTheTabOfItsArguments()
    {
        QFETCH(QVariantMap, args);
        QFETCH(HelpPageState::HelpTutorialTab, tab);
        QFETCH(QString, opened);
        HelpPagesFixture f;
        f.setLinks(kAppLink, kDeviceLink);
        HelpPageState state;
        state.setContainer(&f.container);
        state.setArgs(args);
        QCOMPARE(state.selectedTab(), tab);
        QVERIFY(f.launcher->opened.isEmpty()); // nothing opens before the page is on screen
        // start() is what opens the selected tab's link; url() then shows it, and failed() stays
        // false because the launcher answers true unless a test says otherwise.
        state.start();
        QCOMPARE(f.opened(), QStringList{opened});
        QCOMPARE(state.url(), opened);
        QVERIFY(!state.failed());
    }

    // Links that isValidWebUrl refuses make start() open defaultHelpSite() instead, silently: the
    // toaster stays empty.
    void helpFallsBackToTheMakersSite_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("empty") << QString();
        QTest::newRow("other scheme") << QStringLiteral("ftp://help.example.com/app");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("no host") << QStringLiteral("https://");
    }
    void helpFallsBackToTheMakersSite()
    {
        QFETCH(QString, link);
        HelpPagesFixture f;
        f.setLinks(link, link);
        HelpPageState state;
        state.setContainer(&f.container);
        state.start();
        QCOMPARE(f.opened(), QStringList{defaultHelpSite()});
        QVERIFY(f.toaster->texts.isEmpty());
    }

    // start() opens the app link and fails on the false answer; switching to the device tab opens
    // its link and clears failed, selecting the shown tab again opens nothing, and switching back
    // opens the app link, for three launches.
    void helpTabSwitchOpensTheOtherAddressOnce()
    {
        HelpPagesFixture f;
        f.setLinks(kAppLink, kDeviceLink);
        f.launcher->answer = false;
        HelpPageState state;
        state.setContainer(&f.container);
        state.start();
        QVERIFY(state.failed());

        f.launcher->answer = true;
        state.selectTab(HelpPageState::HelpTutorialTab::Tallibox);
        QCOMPARE(state.url(), kDeviceLink);
        QVERIFY(!state.failed());
        state.selectTab(HelpPageState::HelpTutorialTab::Tallibox); // already shown
        state.selectTab(HelpPageState::HelpTutorialTab::Miravo);
        QCOMPARE(f.opened(), (QStringList{kAppLink, kDeviceLink, kAppLink}));

        // The button opens again and leaves the flag alone.
        f.launcher->answer = false;
        state.openAgain();
        QCOMPARE(f.launcher->opened.size(), 4);
        QVERIFY(!state.failed());
    }

    // start() with no links opens defaultHelpSite(); the first setLinks opens the app link of the
    // selected tab, and a change to only the other tab's link opens nothing, so there are two
    // launches in all.
    void helpFollowsSettingsThatArriveLate()
    {
        HelpPagesFixture f;
        HelpPageState state;
        state.setContainer(&f.container);
        state.start();
        f.setLinks(kAppLink, kDeviceLink);
        QCOMPARE(state.url(), kAppLink);
        f.setLinks(kAppLink, QStringLiteral("https://help.example.com/new")); // the other tab's link
        QCOMPARE(f.opened(), (QStringList{defaultHelpSite(), kAppLink}));
    }

    // Once the browser has the address the page closes itself: exactly itself, and only while it
    // is on top (the page starts after a turn of the event loop, when it may be covered or gone).
    void webPageClosesOnceTheBrowserHasIt_data()
    {
        // meanwhile names what the router does between attach() and start(): nothing, a push over
        // the page, a pop of it, or a pop and then a push; stackAfter lists the root stack with
        // the shell written as /home.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("stackAfter");
        QTest::newRow("on top") << "" << QStringList{"/home"};
        QTest::newRow("a page pushed over it") << "push" << QStringList{"/home", "/web-view", "/help"};
        QTest::newRow("already closed") << "pop" << QStringList{"/home"};
        QTest::newRow("closed and another page opened") << "pop, push" << QStringList{"/home", "/help"};
    }
    void webPageClosesOnceTheBrowserHasIt()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, stackAfter);
        HelpPagesFixture f;
        auto router = std::make_shared<Router>(QStringLiteral("/home"), std::vector<std::shared_ptr<RouteObserver>>{});
        f.container.overrideWith(routerProvider, router);
        // The address goes in with the push, and the state takes its args back from the stack's
        // last entry, as the view does.
        router->push(QStringLiteral("/web-view"), kAppLink);

        WebViewPageState state;
        state.setContainer(&f.container);
        state.setArgs(router->rootStack().last().args);
        state.attach(); // as the view does when it makes the page
        if (meanwhile.contains("pop"))
            router->pop();
        if (meanwhile.contains("push"))
            router->push(QStringLiteral("/help"));
        // Whatever the router did meanwhile, start() still hands the address over once; the
        // expected stacks show it pops only when its own page is on top.
        state.start();
        QCOMPARE(f.opened(), QStringList{kAppLink});
        QStringList stack;
        for (const RoutePage &page : router->rootStack())
            stack << (page.isShell ? QStringLiteral("/home") : page.location);
        QCOMPARE(stack, stackAfter);
    }

    // Cases where the page stays: a scheme-less address is refused before any launch, a launcher
    // answering false leaves it failed after one launch, and a web-view page that is the only
    // entry is not popped, though it opened.
    void webPageStays_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("handedOver");
        QTest::newRow("no scheme") << "/home" << QVariantMap{{"url", "www.example.com"}} << true << true << 0;
        QTest::newRow("browser missing") << "/home" << QVariantMap{{"url", kAppLink}} << false << true << 1;
        QTest::newRow("only page") << "/web-view" << QVariantMap{{"url", kAppLink}} << true << false << 1;
    }
    void webPageStays()
    {
        QFETCH(QString, start);
        QFETCH(QVariantMap, args);
        QFETCH(bool, answer);
        QFETCH(bool, failed);
        QFETCH(int, handedOver);
        HelpPagesFixture f;
        f.launcher->answer = answer;
        auto router = std::make_shared<Router>(start, std::vector<std::shared_ptr<RouteObserver>>{});
        f.container.overrideWith(routerProvider, router);
        if (start == QLatin1String("/home"))
            router->push(QStringLiteral("/web-view"), args.value("url"));
        // Taken after the push, so the last comparison checks that start() popped nothing.
        const auto depth = router->rootStack().size();

        WebViewPageState state;
        state.setContainer(&f.container);
        state.setArgs(args);
        state.start();
        QCOMPARE(state.failed(), failed);
        QCOMPARE(f.launcher->opened.size(), handedOver);
        QCOMPARE(router->rootStack().size(), depth);

        f.launcher->answer = true;
        state.openAgain(); // the flag stays as it was
        QCOMPARE(state.failed(), failed);
    }

    // Without a url argument, url() is defaultWebPage(); no container is set for this check.
    void webPageWithoutAddressOpensTheProductSite()
    {
        WebViewPageState state;
        state.setArgs({});
        QCOMPARE(state.url(), defaultWebPage());
    }
};

QTEST_MAIN(TestHelpPages)
#include "test_help_pages.moc"
