/*
 * Tests the State objects behind the catalogue pages (home, template page, template search page
 * and template card) on the app's router and provider container. PagesFixture seeds the catalogue
 * and speaker routes, replaces the toaster, dialog service, URL launcher, media player and storage
 * paths with fakes over a temporary directory, and starts the router at /home. Each test drives a
 * State the way its page does: tapping, typing a keyword, making, or popping a route with a value.
 * It then checks the route stack, the requests on the fake service, the toasts and dialogs
 * recorded and the model signals. The fake clock moves the search pause and any delay put on a
 * route.
 */
#include "features/home/pages/home_page_state.h"
#include "features/home/providers/home_providers.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/template/models/template_list_model.h"
#include "features/template/pages/template_page_state.h"
#include "features/template/pages/template_search_page_state.h"
#include "features/template/providers/template_providers.h"
#include "features/template/widgets/template_list_item_state.h"
#include "shared/core/api_error.h"
#include "shared/core/completer.h"
#include "shared/core/router.h"
#include "shared/features/share/export_dialog.h"
#include "shared/popup/popup_dialog.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/dialog_service.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_launchers.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"
#include "utils/file_util.h"
#include "utils/storage_manager.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// The home page's three loads (banners, categories and the featured templates) each go to one of
// these paths, so each can be counted or failed on its own.
const QString pagesTemplatesPath = QStringLiteral("/api/v1/templates");
const QString pagesBannersPath = QStringLiteral("/api/v1/config/banners");
const QString pagesCategoriesPath = QStringLiteral("/api/v1/templates/categories");

// The catalogue pages' States on the router, against the seeded stand-in, with fake dialogs,
// toasts, player and browser. The progress dialog of a download runs its own State.
struct PagesFixture : AppFixture {
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(service);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeUrlLauncher> browser = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeMediaPlayerBackend> playerBackend = std::make_shared<FakeMediaPlayerBackend>();
    // Holds the cache and Music folders; they live as long as the fixture.
    QTemporaryDir dir;

    PagesFixture()
    {
        catalogue->seedSamples();
        speakers->seedSamples();
        // The temporary directory is set before FileUtil::initAllDir runs, so the folders it works
        // with are under the fixture's dir.
        StorageManager::setTemporaryDirectory(dir.filePath(QStringLiteral("cache")));
        FileUtil::initAllDir();
        // The fakes replace the providers before any State reads them and before the router's
        // first route is opened.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<UrlLauncher>(urlLauncherProvider, browser);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, playerBackend);
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{dir.filePath("cache"), dir.filePath("Music")}));
        // Runs a real ExportDialogState for a dialog shown through the fake service, with the url
        // and savePath it was given. The task ends with the value the state closes with, or with
        // nullopt when that value is invalid.
        dialogs->blurHandler = [this](QUrl, QVariantMap properties) -> QCoro::Task<std::optional<QVariant>> {
            auto *state = new ExportDialogState;
            state->setContainer(&container);
            state->setUrl(properties.value("url").toString());
            state->setSavePath(properties.value("savePath").toString());
            // The completer turns the one closeRequested signal into the value that the coroutine
            // awaits.
            auto closed = Completer<QVariant>::create();
            QObject::connect(state, &ExportDialogState::closeRequested, state,
                             [closed](const QVariant &value) { closed->complete(value); });
            state->start();
            QCoro::Task<QVariant> waited = closed->wait();
            const QVariant value = co_await waited;
            state->deleteLater();
            if (!value.isValid())
                co_return std::nullopt;
            co_return value;
        };
        // The shell at /home is the one page on the root stack, so the tests compare stack sizes
        // against 1.
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }
    const RoutePage &top() { return router().rootStack().last(); }
    // A page without a name gives the empty string; the shell is such a page.
    QString topName() { return top().name.value_or(QString()); }
    bool until(const std::function<bool()> &done) { return spinUntil(done); }

    std::unique_ptr<HomePageState> home()
    {
        auto state = std::make_unique<HomePageState>();
        state->setContainer(&container);
        state->start();
        return state;
    }
    // Waits until the categories are loaded, the banners are loaded or failed, and the featured
    // list is loaded. The result of spinUntil is not checked here, so a test that needs more
    // checks it again.
    std::unique_ptr<HomePageState> loadedHome()
    {
        auto state = home();
        HomePageState *s = state.get();
        spinUntil([s] {
            return s->categoryStatus() == HomePageState::Status::Loaded && s->bannerStatus() != HomePageState::Status::Loading
                && s->featured()->status() == TemplateListModel::Status::Loaded;
        });
        return state;
    }

    // Opens a page the way a caller does and mounts its State on it.
    template<typename State>
    std::unique_ptr<State> open(const QString &route, const QVariant &extra, QCoro::Task<QVariant> *result = nullptr)
    {
        // The push's task ends with the value the page closes with; a test that passes result
        // awaits it to read what the page answered.
        auto pushed = router().pushNamed(route, extra);
        if (result)
            *result = std::move(pushed);
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        // Only the template page reads the route's args, which hold the category that it opens on.
        if constexpr (std::is_same_v<State, TemplatePageState>)
            state->setArgs(top().args);
        state->attach();
        return state;
    }

    // Cards are not on the router; each is a bare State with a template, made the way a list row
    // makes it.
    std::unique_ptr<TemplateListItemState> card(const Template &t)
    {
        auto state = std::make_unique<TemplateListItemState>();
        state->setTemplate(t);
        state->setContainer(&container);
        return state;
    }
    QString audioLink(const QString &name = QStringLiteral("speech_1")) const
    {
        // An absolute http link on the fake service, which the cards treat as a web address.
        return service.url(QStringLiteral("/static/audio/%1.mp3").arg(name)).toString();
    }
};

// The defaults give a named template with voice 1; passing nullopt as the name gives the unnamed
// case that sendOpensTheDeviceSendPage checks.
Template pagesTemplate(const QString &id, std::optional<QString> audio, int speaker = 1,
                       std::optional<QString> name = QStringLiteral("开业大吉"))
{
    TemplateParam param;
    param.dubbingName = std::move(name);
    param.text = QStringLiteral("<speak>欢迎光临</speak>");
    param.speakerId = speaker;
    param.audioUrl = std::move(audio);
    return Template{id, 0, param};
}

Template answerTemplate(const QVariant &value)
{
    // A value that is not a Template gives an empty Template, so a comparison with the expected
    // template fails rather than reading a wrong type.
    return value.metaType() == QMetaType::fromType<Template>() ? value.value<Template>() : Template{};
}
} // namespace

class TestCataloguePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- home ---

    void homeSizesFollowTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("banner");
        QTest::addColumn<int>("columns");
        // The banner is 9/16 of the width, capped at 280: 320 gives 180, 335 gives 188.4375, 480
        // gives 270, and 1000 would give 562.5 and is cut to 280. The grid has 4 columns at 320, 6
        // at 480 and 8 at 1000 and above, with 4 at zero width.
        QTest::newRow("wide window") << 1000.0 << 280.0 << 8;
        QTest::newRow("narrow") << 320.0 << 180.0 << 4;
        QTest::newRow("phone card") << 335.0 << 188.4375 << 4;
        QTest::newRow("six columns") << 480.0 << 270.0 << 6;
        QTest::newRow("at 8 already") << 1240.0 << 280.0 << 8;
        QTest::newRow("nothing") << 0.0 << 0.0 << 4;
    }
    void homeSizesFollowTheWidth()
    {
        QFETCH(double, width);
        QFETCH(double, banner);
        QFETCH(int, columns);
        QCOMPARE(HomePageState::bannerHeight(width), banner);
        QCOMPARE(HomePageState::gridColumns(width), columns);
    }

    void homeGridPagesAndBand()
    {
        PagesFixture f;
        // Thirteen categories: two pages of 12 and 1 at four columns, one page at eight.
        f.catalogue->templateCategories = f.catalogue->templateCategories.mid(0, 13);
        auto home = f.loadedHome();
        QCOMPARE(home->gridPageCount(4), 2);
        QCOMPARE(home->categoriesOnPage(0, 4).size(), 12);
        QCOMPARE(home->categoriesOnPage(1, 4).size(), 1);
        QCOMPARE(home->categoriesOnPage(1, 4).first().toMap().value("id"), QVariant("tc13"));
        QCOMPARE(home->gridPageCount(8), 1);
        // Twelve to a page at four columns fills three rows.
        QCOMPARE(home->gridRowCount(4), 3);
        QCOMPARE(home->gridRowCount(8), 2); // one page: no empty third row on a wide window
        // The page index is kept below the page count: page 1 of a single page becomes 0, and page
        // 1 of two pages stays 1.
        QCOMPARE(HomePageState::clampedPage(1, 1), 0);
        QCOMPARE(HomePageState::clampedPage(1, 2), 1);
        f.catalogue->templateCategories = f.catalogue->templateCategories.mid(0, 12);
        awaitTask(home->refresh());
        QCOMPARE(home->gridPageCount(4), 1);
        // Exactly 12 categories make one page, still three rows tall at four columns.
        QCOMPARE(home->gridRowCount(4), 3);
        f.catalogue->templateCategories = f.catalogue->templateCategories.mid(0, 5);
        awaitTask(home->refresh());
        // Five categories at eight columns need one row.
        QCOMPARE(home->gridRowCount(8), 1);

        // No band up to 150 px, full from 250 px; small changes wait until they add up.
        QSignalSpy band(home.get(), &HomePageState::topBarOpacityChanged);
        home->setScrollOffset(150);
        QCOMPARE(home->topBarOpacity(), 0.0);
        home->setScrollOffset(200);
        // The opacity runs from 0 at 150 px to 1 at 250 px: 200 px is halfway, 0.5.
        QCOMPARE(home->topBarOpacity(), 0.5);
        home->setScrollOffset(200.5);
        // 200.5 px would give 0.505, a change of 0.005 from 0.5, which is too small to apply.
        QCOMPARE(home->topBarOpacity(), 0.5);
        home->setScrollOffset(250);
        QCOMPARE(home->topBarOpacity(), 1.0);
        home->setScrollOffset(900);
        // Two signals, for 0.5 and for 1.0: the first offset kept the opacity at 0, and 900 px
        // stays at 1.0.
        QCOMPARE(band.count(), 2);
        // A last small step still reaches either end.
        home->setScrollOffset(249.5);
        // 249.5 px would give 0.995, a step of 0.005 from 1.0, so the value stays at 1.0.
        QCOMPARE(home->topBarOpacity(), 1.0);
        home->setScrollOffset(150.5);
        // From 1.0, 0.005 is a large step, so it is applied.
        QCOMPARE(home->topBarOpacity(), 0.005);
        home->setScrollOffset(150);
        // The step from 0.005 down to 0 is small, but it is applied because it reaches an end.
        QCOMPARE(home->topBarOpacity(), 0.0);
    }

    void homeShowsTheErrorPageAndRetriesAllThree()
    {
        PagesFixture f;
        // Only the first categories request fails; the retry gets the seeded list.
        f.service.rawNext("GET", pagesCategoriesPath, 500, R"({"error":{"type":"internal_server_error","message":"服务繁忙"}})",
                          {{"Content-Type", "application/json"}});
        auto home = f.home();
        QVERIFY(f.until([&] { return home->categoryStatus() != HomePageState::Status::Loading; }));
        QCOMPARE(home->categoryStatus(), HomePageState::Status::Error);
        // The page shows the message from the server's error body.
        QCOMPARE(home->errorText(), QStringLiteral("服务繁忙"));
        // The featured list waits for categories: no template request yet.
        QCOMPARE(f.service.count("GET", pagesTemplatesPath), 0);
        QCOMPARE(home->featured()->status(), TemplateListModel::Status::Loading);

        awaitTask(home->refresh());
        QCOMPARE(home->categoryStatus(), HomePageState::Status::Loaded);
        // The retry asks for banners and categories a second time, each now at two requests.
        QCOMPARE(f.service.count("GET", pagesBannersPath), 2);
        QCOMPARE(f.service.count("GET", pagesCategoriesPath), 2);
        QVERIFY(f.until([&] { return home->featured()->status() == TemplateListModel::Status::Loaded; }));
        QCOMPARE(home->featured()->rowCount(), 20);
        // Once the categories are in, the featured list asks for the first category, tc1.
        QCOMPARE(f.service.requests("GET", pagesTemplatesPath).first().queryValue("category_id"), QStringLiteral("tc1"));
    }

    void homeBannerPicturesOnlyFromWebLinks()
    {
        PagesFixture f;
        f.catalogue->banners = {QJsonObject{{"image_url", "/static/banners/1.png"}},
                                QJsonObject{{"image_url", "file:///etc/passwd"}}};
        auto home = f.loadedHome();
        QCOMPARE(home->bannerImages().size(), 2);
        // A relative picture path is resolved against the service's own host.
        QVERIFY(home->bannerImages().at(0).startsWith("http://127.0.0.1"));
        // A picture that is not a web link is given as an empty string, while it keeps its place
        // in the list.
        QCOMPARE(home->bannerImages().at(1), QString());
    }

    void bannerTapsOpenOnlyWhatTheServiceMayOpen_data()
    {
        QTest::addColumn<QJsonObject>("banner");
        QTest::addColumn<QString>("opened"); // route on top afterwards; "error" for the error page
        const auto withAction = [](const QString &action) {
            return QJsonObject{{"image_url", "/static/banners/1.png"}, {"action", action}};
        };
        // An action is a prefix and a target joined by @: jump_url opens the web view, and
        // jump_page opens a route that the service may open. A link_url alone also opens the web
        // view. A page the service may not open, or one that does not exist, shows the error page,
        // while an empty target, another prefix, a local file link or no action at all opens
        // nothing.
        QTest::newRow("web link") << withAction("jump_url@https://www.miravo.example/news") << "webView";
        QTest::newRow("link_url only") << QJsonObject{{"image_url", "/static/banners/1.png"}, {"link_url", "https://a.example/"}}
                                       << "webView";
        QTest::newRow("template page") << withAction("jump_page@/templates") << "templates";
        QTest::newRow("search page") << withAction("jump_page@/template-search") << "templateSearch";
        QTest::newRow("help with query") << withAction("jump_page@/help?tab=tallibox") << "help";
        QTest::newRow("sign-in page refused") << withAction("jump_page@/login") << "error";
        QTest::newRow("picker refused") << withAction("jump_page@/music-picker") << "error";
        QTest::newRow("diagnostics refused") << withAction("jump_page@/rcsp-test") << "error";
        QTest::newRow("unknown location") << withAction("jump_page@/nowhere") << "error";
        QTest::newRow("empty page target") << withAction("jump_page@") << "";
        QTest::newRow("other prefix") << withAction("open@/templates") << "";
        QTest::newRow("local file link") << withAction("jump_url@file:///etc/passwd") << "";
        QTest::newRow("nothing") << QJsonObject{{"image_url", "/static/banners/1.png"}} << "";
    }
    void bannerTapsOpenOnlyWhatTheServiceMayOpen()
    {
        QFETCH(QJsonObject, banner);
        QFETCH(QString, opened);
        PagesFixture f;
        f.catalogue->banners = {banner};
        auto home = f.loadedHome();
        // The stack size taken before the tap shows whether the tap pushed anything.
        const qsizetype before = f.router().rootStack().size();
        home->tapBanner(0);
        if (opened.isEmpty()) {
            QCOMPARE(f.router().rootStack().size(), before);
        } else if (opened == QLatin1String("error")) {
            QVERIFY(f.top().isError);
        } else {
            QVERIFY(!f.top().isError);
            QCOMPARE(f.topName(), opened);
        }
    }

    void categoryTapOpensTheEditorOnlyWithAChosenTemplate()
    {
        PagesFixture f;
        auto home = f.loadedHome();
        home->openCategory("tc3");
        QCOMPARE(f.topName(), QStringLiteral("templates"));
        QCOMPARE(f.top().args.value("categoryId"), QVariant("tc3"));
        // Popping without a value closes the template page; nothing follows it, so only the shell
        // is left.
        f.router().pop(); // closed without a template
        QCOMPARE(f.topName(), QString()); // the shell
        QVERIFY(f.until([] { return true; }));
        QCOMPARE(f.router().rootStack().size(), 1);

        home->openCategory("tc3");
        const Template chosen = pagesTemplate("t7", std::nullopt);
        // Popping with a template makes the home page open the dubbing editor with that template
        // as its extra.
        f.router().pop(QVariant::fromValue(chosen));
        QVERIFY(f.until([&] { return f.topName() == QLatin1String("dubbing"); }));
        QCOMPARE(answerTemplate(f.top().args.value("extra")), chosen);
    }

    // A template page that a service link opened (a banner or a popup) gives its choice to the
    // editor, as the grid's does.
    void serviceTemplatePagesOpenTheEditorWithTheChoice_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("route");
        QTest::newRow("banner, template page") << false << "/templates" << "templates";
        QTest::newRow("banner, template search") << false << "/template-search" << "templateSearch";
        QTest::newRow("popup, template page") << true << "/templates" << "templates";
        QTest::newRow("popup, template search") << true << "/template-search" << "templateSearch";
    }
    void serviceTemplatePagesOpenTheEditorWithTheChoice()
    {
        QFETCH(bool, popup);
        QFETCH(QString, location);
        QFETCH(QString, route);
        PagesFixture f;
        const QString action = "jump_page@" + location;
        f.catalogue->banners = {QJsonObject{{"image_url", "/static/banners/1.png"}, {"action", action}}};
        auto home = f.loadedHome();
        // A popup closes once its action ran: each press is a popup of its own.
        std::vector<std::unique_ptr<PopupDialogState>> dialogs;
        int closed = 0;
        PopupInfo info;
        info.name = QStringLiteral("p");
        info.action = action;
        // Follows the same action either through a new popup or through the banner, and both must
        // open the same route.
        const auto follow = [&] {
            if (popup) {
                auto &dialog = dialogs.emplace_back(std::make_unique<PopupDialogState>());
                dialog->setContainer(&f.container);
                // Counts the popup's closes; each popup closes once its action has run.
                dialog->setCloser([&] { ++closed; });
                dialog->setPopup(info);
                dialog->runAction();
            } else
                home->tapBanner(0);
            QCOMPARE(f.topName(), route);
        };

        follow();
        f.router().pop(); // closed without a template
        // Lets the pop be handled before the stack size is checked, so a push that followed it
        // would be counted.
        pumpEvents();
        QCOMPARE(f.router().rootStack().size(), 1);

        follow();
        // 去制作 on the page that was opened.
        const Template chosen = pagesTemplate("t4", std::nullopt);
        // Only the template page takes the route's args; the search page is built without them.
        if (route == QLatin1String("templates")) {
            auto page = std::make_unique<TemplatePageState>();
            page->setContainer(&f.container);
            page->setArgs(f.top().args);
            page->attach();
            page->make(QVariant::fromValue(chosen));
        } else {
            auto page = std::make_unique<TemplateSearchPageState>();
            page->setContainer(&f.container);
            page->attach();
            page->make(QVariant::fromValue(chosen));
        }
        QVERIFY(f.until([&] { return f.topName() == QLatin1String("dubbing"); }));
        QCOMPARE(answerTemplate(f.top().args.value("extra")), chosen);
        // The shell and the editor: the template page closed with its choice when the editor
        // opened.
        QCOMPARE(f.router().rootStack().size(), 2);
        if (popup)
            QVERIFY(f.until([&] { return closed == 2; }));
    }

    void searchBarOpensTheEditorWithTheFoundTemplate()
    {
        PagesFixture f;
        auto home = f.loadedHome();
        home->openSearch();
        QCOMPARE(f.topName(), QStringLiteral("templateSearch"));
        // The search page's answer, like the template page's, opens the editor.
        f.router().pop(QVariant::fromValue(pagesTemplate("t2", std::nullopt)));
        QVERIFY(f.until([&] { return f.topName() == QLatin1String("dubbing"); }));
    }

    void customerServiceOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        // Only a web address is opened in the browser. An empty link, meaning the settings have
        // not arrived, or another scheme shows the toast instead.
        QTest::newRow("web link") << "https://work.weixin.example/kf" << true;
        QTest::newRow("settings not arrived") << "" << false;
        QTest::newRow("not a web address") << "weixin://dl/business" << false;
    }
    void customerServiceOpensOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        PagesFixture f;
        AppSettingNotifier &settings = f.container.read(appSettingProvider);
        AppSetting setting;
        setting.wechatCustomerServiceLink = link;
        settings.setState(setting);
        auto home = f.home();
        awaitTask(home->runCustomerService());
        QCOMPARE(f.browser->opened.size(), opened ? 1 : 0);
        QCOMPARE(f.toaster->texts, opened ? QStringList() : QStringList{"联系微信客服失败，请确保您已经安装微信."});
    }

    void featuredPagesAreInsertedRowsAndVoicesPreloaded()
    {
        PagesFixture f;
        auto home = f.loadedHome();
        TemplateListModel *featured = home->featured();
        QCOMPARE(featured->rowCount(), 20);
        // The voices of the first page are asked for at once, in one request.
        QVERIFY(f.until([&] { return !f.container.read(speakerProvider).state().speakers.isEmpty(); }));

        QSignalSpy inserted(featured, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(featured, &QAbstractItemModel::modelReset);
        awaitTask(home->loadMore());
        QCOMPARE(featured->rowCount(), 40);
        QCOMPARE(inserted.count(), 1);
        // The rows are inserted from index 20 to 39, and the model is not reset, so the rows
        // already shown stay as they are.
        QCOMPARE(inserted.first().at(1).toInt(), 20);
        QCOMPARE(inserted.first().at(2).toInt(), 39);
        QCOMPARE(reset.count(), 0);
        // Row 20 is the first template of the second page.
        QCOMPARE(featured->at(20)->id, QStringLiteral("t21"));

        // A refresh replaces the list: one reset, back to the first page.
        awaitTask(home->refresh());
        QCOMPARE(featured->rowCount(), 20);
        QVERIFY(reset.count() >= 1);
        QCOMPARE(inserted.count(), 1);
    }

    // --- template page ---

    void templatePageOpensTheAskedTab_data()
    {
        QTest::addColumn<QVariant>("categoryId");
        QTest::addColumn<int>("tab");
        // With no category the first tab opens, as it does for an id that matches no category; tc3
        // is the third tab, index 2.
        QTest::newRow("none") << QVariant() << 0;
        QTest::newRow("third") << QVariant("tc3") << 2;
        QTest::newRow("unknown") << QVariant("nope") << 0;
    }
    void templatePageOpensTheAskedTab()
    {
        QFETCH(QVariant, categoryId);
        QFETCH(int, tab);
        PagesFixture f;
        auto page = f.open<TemplatePageState>("templates", categoryId);
        QCOMPARE(page->status(), TemplatePageState::Status::Loading);
        QVERIFY(f.until([&] { return page->status() != TemplatePageState::Status::Loading; }));
        QCOMPARE(page->initialTab(), tab);
        // Tab index plus one names the category: tab 2 is tc3.
        const QString expected = QStringLiteral("tc%1").arg(tab + 1);
        // The selection is stored in the shared template list UI provider, not in the page.
        QCOMPARE(f.container.read(templateListUiProvider).state().selectedCategoryId, std::optional<QString>(expected));
        // A tab's list is made when asked for, once.
        QCOMPARE(f.service.count("GET", pagesTemplatesPath), 0);
        // The first call creates the list and starts its load; the second call must return the
        // same object.
        TemplateListModel *list = page->listFor(expected);
        QCOMPARE(page->listFor(expected), list);
        QVERIFY(f.until([&] { return list->status() == TemplateListModel::Status::Loaded; }));
        QCOMPARE(f.service.count("GET", pagesTemplatesPath), 1);
        // The tab fixed once stays, even when the categories come again.
        page->tabSettled(5);
        QCOMPARE(f.container.read(templateListUiProvider).state().selectedCategoryId, std::optional<QString>("tc6"));
        awaitTask(f.container.read(templateCategoriesProvider).refresh());
        // Even after the categories are loaded again, initialTab keeps the tab that was fixed
        // first.
        QCOMPARE(page->initialTab(), tab);
    }

    void templatePageEmptyAndErrorRetry()
    {
        PagesFixture f;
        f.service.rawNext("GET", pagesCategoriesPath, 200, "[]", {{"Content-Type", "application/json"}});
        auto page = f.open<TemplatePageState>("templates", {});
        QVERIFY(f.until([&] { return page->status() != TemplatePageState::Status::Loading; }));
        QCOMPARE(page->status(), TemplatePageState::Status::Empty);
        // With no categories there is no tab, and the page reports -1.
        QCOMPARE(page->initialTab(), -1);
        f.service.rawNext("GET", pagesCategoriesPath, 500, R"({"error":{"type":"internal_server_error","message":"坏了"}})",
                          {{"Content-Type", "application/json"}});
        page->retry();
        QVERIFY(f.until([&] { return page->status() == TemplatePageState::Status::Error; }));
        QCOMPARE(page->errorText(), QStringLiteral("坏了"));
        page->retry();
        QVERIFY(f.until([&] { return page->status() == TemplatePageState::Status::Loaded; }));
        // The error answer was served once, so this retry gets the seeded categories and opens on
        // the first tab.
        QCOMPARE(page->initialTab(), 0);
    }

    void makeClosesWithTheTemplateAndStopsThePlayer()
    {
        PagesFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.open<TemplatePageState>("templates", {}, &result);
        const Template chosen = pagesTemplate("t5", std::nullopt);
        page->make(QVariant::fromValue(chosen));
        QCOMPARE(answerTemplate(awaitTask(result)), chosen);
        // Closing the page stops the player, which appears in the fake backend's recorded calls.
        QVERIFY(f.playerBackend->calls.contains(QStringLiteral("stop")));

        QCoro::Task<QVariant> backed;
        auto again = f.open<TemplatePageState>("templates", {}, &backed);
        again->back();
        // Going back closes the page with an invalid value, which the caller reads as no choice.
        QVERIFY(!awaitTask(backed).isValid());
    }

    void searchFromTheTemplatePageClosesBoth()
    {
        PagesFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.open<TemplatePageState>("templates", {}, &result);
        page->openSearch();
        QCOMPARE(f.topName(), QStringLiteral("templateSearch"));
        auto search = std::make_unique<TemplateSearchPageState>();
        search->setContainer(&f.container);
        search->attach();
        const Template chosen = pagesTemplate("t9", std::nullopt);
        search->make(QVariant::fromValue(chosen));
        // The template page closes with the choice that was made on the search page it opened.
        QCOMPARE(answerTemplate(awaitTask(result)), chosen);
        // Both pages closed, leaving only the shell.
        QCOMPARE(f.router().rootStack().size(), 1);
    }

    // --- search page ---

    void searchViewsFollowTheKeyword()
    {
        PagesFixture f;
        TemplateListUi &ui = f.container.read(templateListUiProvider);
        // A keyword left on the shared UI before the page opens; the page clears it when it
        // attaches.
        ui.setSearchKeyword("旧的");
        auto page = f.open<TemplateSearchPageState>("templateSearch", {});
        // Every opening starts from a cleared search.
        QCOMPARE(page->keyword(), QString());
        QCOMPARE(page->view(), TemplateSearchPageState::View::Hint);

        f.service.delay(pagesTemplatesPath, 100);
        page->setKeyword("开业");
        // While the pause runs, the view is NotFound, not Skeleton.
        QCOMPARE(page->view(), TemplateSearchPageState::View::NotFound); // before the pause ends
        f.clock.advance(500ms);
        // The skeleton appears when the pause ends and the request starts, and stays until the
        // delayed answer arrives.
        QCOMPARE(page->view(), TemplateSearchPageState::View::Skeleton);
        QVERIFY(f.until([&] { return f.service.count("GET", pagesTemplatesPath) == 1; }));
        f.clock.advance(100ms);
        QVERIFY(f.until([&] { return page->view() == TemplateSearchPageState::View::Results; }));
        QVERIFY(page->results()->rowCount() > 0);
        QCOMPARE(f.service.requests("GET", pagesTemplatesPath).last().queryValue("keyword"), QStringLiteral("开业"));
        // The delay is removed, so the searches that follow answer at once.
        f.service.clearFaults(pagesTemplatesPath);

        page->setKeyword("没有这个词");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return !f.container.read(templateListUiProvider).state().search.isLoading; }));
        QCOMPARE(page->view(), TemplateSearchPageState::View::NotFound);
        QCOMPARE(page->results()->rowCount(), 0);

        // A search that failed says so; it is not an empty result.
        f.service.failNext("GET", pagesTemplatesPath, 500, "internal_server_error");
        page->setKeyword("失败了");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return !f.container.read(templateListUiProvider).state().search.isLoading; }));
        QCOMPARE(page->view(), TemplateSearchPageState::View::Failed);
        // A failed search shows the text of its ApiError type, not an empty result.
        QCOMPARE(page->errorMessage(), ApiError(ApiErrorType::internalServer).text());
        page->setKeyword("没有这个词");
        // Typing again clears the failure at once, before the new pause has even ended.
        QCOMPARE(page->view(), TemplateSearchPageState::View::NotFound);
        QCOMPARE(page->errorMessage(), QString());

        page->setKeyword("");
        QCOMPARE(page->view(), TemplateSearchPageState::View::Hint);
    }

    void searchResultsGrowByInsertedRows()
    {
        PagesFixture f;
        auto page = f.open<TemplateSearchPageState>("templateSearch", {});
        TemplateListModel *results = page->results();
        page->setKeyword("欢迎");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return page->view() == TemplateSearchPageState::View::Results; }));
        QCOMPARE(results->rowCount(), 20);
        QVERIFY(results->hasMore());
        QSignalSpy inserted(results, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(results, &QAbstractItemModel::modelReset);
        awaitTask(results->loadMore());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 20);
        QCOMPARE(reset.count(), 0);
        // The inserted range runs from row 20 to its last row, so the row count is 20 plus the
        // number of rows inserted.
        QCOMPARE(results->rowCount(), 20 + inserted.first().at(2).toInt() - 19);

        // Another keyword replaces the list.
        page->setKeyword("八折");
        f.clock.advance(500ms);
        // The reset comes as soon as the new search starts, before its answer arrives.
        QVERIFY(reset.count() >= 1);
        QVERIFY(f.until([&] { return page->view() == TemplateSearchPageState::View::Results; }));
        // The first row holds the new keyword in its text or in its name.
        QVERIFY(results->at(0)->param->displayText().contains(QStringLiteral("八折"))
                || results->at(0)->param->dubbingName->contains(QStringLiteral("八折")));
    }

    void searchCancelClosesWithoutAnswer()
    {
        PagesFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.open<TemplateSearchPageState>("templateSearch", {}, &result);
        page->cancel();
        QVERIFY(!awaitTask(result).isValid());
        // Cancelling also stops the player.
        QVERIFY(f.playerBackend->calls.contains(QStringLiteral("stop")));
    }

    // --- template card ---

    void keywordIsMarkedOverEscapedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("markup");
        // The text is HTML-escaped and each match is wrapped in a font tag. The keyword is escaped
        // as well, matching is case-sensitive, a line break becomes <br>, and with no keyword only
        // the escaped text is returned.
        const QString m = QStringLiteral("<font color=\"#f00\">%1</font>");
        QTest::newRow("middle") << "全场八折优惠" << "八折" << "全场" + m.arg("八折") + "优惠";
        QTest::newRow("start and end") << "开业开业" << "开业" << m.arg("开业") + m.arg("开业");
        QTest::newRow("absent") << "欢迎光临" << "八折" << "欢迎光临";
        QTest::newRow("no keyword") << "a<b" << "" << "a&lt;b";
        QTest::newRow("markup in text") << "<img src=\"x\">八折" << "八折" << "&lt;img src=&quot;x&quot;&gt;" + m.arg("八折");
        QTest::newRow("markup in keyword") << "a<b>c" << "<b>" << "a" + m.arg("&lt;b&gt;") + "c";
        QTest::newRow("case sensitive") << "Sale sale" << "sale" << "Sale " + m.arg("sale");
        QTest::newRow("line break") << "上\n下" << "下" << "上<br>" + m.arg("下");
    }
    void keywordIsMarkedOverEscapedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(QString, markup);
        QCOMPARE(TemplateListItemState::markKeyword(text, keyword, "#f00"), markup);
    }

    void cardWithoutParamOrAudio()
    {
        PagesFixture f;
        auto bare = f.card(Template{QStringLiteral("t0"), 0, std::nullopt});
        QCOMPARE(bare->title(), QString());
        QCOMPARE(bare->text(), QString());
        // A card without a param shows the placeholder voice name, and sending or downloading it
        // does nothing, with no toast and no dialog.
        QCOMPARE(bare->speakerName(), QStringLiteral("未知"));
        QCOMPARE(bare->audioUrl(), QString());
        awaitTask(bare->runSend());
        awaitTask(bare->runDownload());
        QVERIFY(f.toaster->texts.isEmpty());
        QVERIFY(f.dialogs->shown.isEmpty());

        // No audio, or a link that is not a web address: the same toast, no request.
        for (const std::optional<QString> &link : {std::optional<QString>(), std::optional<QString>(""),
                                                   std::optional<QString>("file:///etc/passwd")}) {
            auto card = f.card(pagesTemplate("t1", link, 0));
            QCOMPARE(card->audioUrl(), QString());
            awaitTask(card->runSend());
        }
        QCOMPARE(f.toaster->texts, QStringList(3, QStringLiteral("该模板暂无音频")));
        QVERIFY(f.dialogs->shown.isEmpty());
    }

    void sendOpensTheDeviceSendPage()
    {
        PagesFixture f;
        auto card = f.card(pagesTemplate("t1", f.audioLink(), 1, std::nullopt));
        awaitTask(card->runSend());
        QCOMPARE(f.topName(), QStringLiteral("deviceSend"));
        const QString fileName = f.top().args.value("fileName").toString();
        // A template without a name is saved as a file named 未命名模板_ plus a suffix, ending in .mp3.
        QVERIFY2(fileName.startsWith(QStringLiteral("未命名模板_")) && fileName.endsWith(".mp3"), qPrintable(fileName));
        const QString path = f.top().args.value("filePath").toString();
        // The file named in the args exists under that name before the device send page opens.
        QVERIFY(QFileInfo(path).fileName() == fileName && QFileInfo::exists(path));
        QVERIFY(f.toaster->texts.isEmpty());
    }

    void sendFailureToastsOnlyWhileTheCardLives()
    {
        PagesFixture f;
        f.service.rawNext("GET", "/static/audio/speech_1.mp3", 404, "missing");
        auto card = f.card(pagesTemplate("t1", f.audioLink()));
        // The audio route answers 404, so the export dialog state run by the fixture fails.
        awaitTask(card->runSend());
        // Said once, by the progress dialog that knows why.
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("加载出错")});
        QVERIFY(f.topName() != QLatin1String("deviceSend"));

        // The card leaves the screen while its download runs: nothing is opened afterwards.
        f.toaster->texts.clear();
        auto leaving = f.card(pagesTemplate("t1", f.audioLink("speech_2")));
        auto sending = leaving->runSend();
        // The card is destroyed while its download is still running.
        leaving.reset();
        awaitTask(sending);
        QVERIFY(f.topName() != QLatin1String("deviceSend"));
        // A card that has gone shows no toast of its own for a failed download.
        QVERIFY(!f.toaster->texts.contains(QStringLiteral("下载音频失败，请检查网络后重试")));
    }

    void cardAsksOnceForAMissingVoice()
    {
        PagesFixture f;
        auto card = f.card(pagesTemplate("t1", std::nullopt, 3));
        auto twin = f.card(pagesTemplate("t2", std::nullopt, 3));
        QVERIFY(!card->speakerKnown());
        // Both cards share voice 3, and each learns its name without making a request of its own.
        QVERIFY(f.until([&] { return card->speakerKnown() && twin->speakerKnown(); }));
        QCOMPARE(card->speakerName(), f.speakers->find(3)->value("name").toString());
        // Both cards' lookups were merged into one request.
        QCOMPARE(f.service.count("GET", "/api/v1/speakers"), 1);

        // A voice id below 1 starts no lookup.
        f.service.clearRequests();
        // A card with voice 0 makes no lookup; the one request counted afterwards is voice 4's.
        auto none = f.card(pagesTemplate("t3", std::nullopt, 0));
        auto later = f.card(pagesTemplate("t4", std::nullopt, 4));
        QVERIFY(f.until([&] { return later->speakerKnown(); }));
        QCOMPARE(f.service.count("GET", "/api/v1/speakers"), 1);
        QCOMPARE(none->speakerName(), QStringLiteral("未知"));
    }

    void downloadIsEnabledOnlyWithTheVoice()
    {
        PagesFixture f;
        auto card = f.card(pagesTemplate("t1", f.audioLink(), 2));
        QVERIFY(f.until([&] { return card->speakerKnown(); }));
        // Removes the fixture's export handler, so the fake dialog service only records the dialog
        // it is asked to show.
        f.dialogs->blurHandler = {};
        awaitTask(card->runDownload());
        QCOMPARE(f.dialogs->shown.size(), 1); // the progress dialog of the share and download code
    }
};

QTEST_MAIN(TestCataloguePages)
#include "test_catalogue_pages.moc"
