/*
 * Checks that each holder of service or store answers doesn't keep a first failure, refusal or
 * cancelled load as final. After the service or secret store answers properly, the next use must
 * show the real data and ask for it no more than once. KeptWorld builds one signed-out session at
 * home, with every fake route, the simulated loudspeaker, overridden launchers and player, and
 * storage inside a temporary directory. Each row function drives one scenario on a KeptWorld, and
 * rows() maps the holder name in the data table to that function. Request counts are taken as a
 * difference from a "before" snapshot, so earlier start-up or first-load requests are left out.
 */
#include "app/audio_engine.h"
#include "device/device_fixture.h"
#include "features/auth/services/token_storage.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/providers/device_binding_notifier.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/home/pages/home_page_state.h"
#include "features/music/pages/select_music_page_state.h"
#include "features/profile/providers/profile_notifier.h"
#include "features/speaker/pages/choose_speaker_page_state.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/template/models/template_list_model.h"
#include "features/template/pages/template_page_state.h"
#include "features/template/widgets/template_list_item_state.h"
#include "features/works/models/work_list_model.h"
#include "features/works/pages/work_list_page_state.h"
#include "shared/popup/popup_dialog.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/login_launcher.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "shared/services/url_launcher.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_launchers.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_profile_routes.h"
#include "utils/file_util.h"
#include "utils/storage_manager.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;

// What the app keeps of what the service or the system said. For each holder, the first answer is
// a failure, a refusal or a cancel; then the service (or the store) answers again, and the next
// use that needs it must get the true answer, asking no more than once.
namespace {
// Taken from DeviceFixture so the counts are made on the same bindings path, and the bindings
// store is keyed by the same user, as the fixture's own routes.
const QString kKeptBindings = DeviceFixture::bindingsPath;
const QString kKeptUser = DeviceFixture::user;
// Counted in cardVoice, worksVoices, voiceCategory and editorStrip; editorVoice counts the
// separate categories path written out in place.
const QString kKeptSpeakers = QStringLiteral("/api/v1/speakers");
const QString kKeptBgmCategories = QStringLiteral("/api/v1/bgm/categories");
const QString kKeptSettings = QStringLiteral("/api/v1/config/settings");
const QString kKeptWorks = QStringLiteral("/api/v1/dubbing-works");
// Holds the same path as kKeptTemplateList, so a count on either includes requests from home's
// featured list and from the template tabs alike.
const QString kKeptFeatured = QStringLiteral("/api/v1/templates");
const QString kKeptProfile = QStringLiteral("/api/v1/users/profile");
const QString kKeptTemplateCategories = QStringLiteral("/api/v1/templates/categories");
const QString kKeptBgmList = QStringLiteral("/api/v1/bgm");
const QString kKeptTemplateList = QStringLiteral("/api/v1/templates");
const QString kKeptChatLink = QStringLiteral("https://kf.example/chat");

// The int value indexes the names table in the data function, so the enumerators must stay in the
// same order as that table.
enum class First { failure, refusal, cancel };

// The stand-in with every route a holder below asks, a simulated loudspeaker with a card, and fake
// toasts, dialogs, browser, login and player.
struct KeptWorld : DeviceFixture {
    // These members are built by their initialisers before the constructor body runs, so the
    // routes already exist when the constructor seeds them.
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    std::shared_ptr<FakeSpeakers> voices = addSpeakerRoutes(service);
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);
    std::shared_ptr<FakeUrlLauncher> browser = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeLoginLauncher> login = std::make_shared<FakeLoginLauncher>();
    std::shared_ptr<FakeMediaPlayerBackend> player = std::make_shared<FakeMediaPlayerBackend>();
    QTemporaryDir dir;
    // Holds the task from pushing the send route; each openSend's emplace destroys the previous
    // one and replaces it.
    std::optional<QCoro::Task<QVariant>> sendShown;

    KeptWorld()
    {
        catalogue->seedSamples();
        voices->seedSamples();
        speaker->addStorage(1);
        FakeProfileRoutes::install(service);
        // Answers every settings GET with the chat link, so the settings fetch fails only where a
        // row arms failNext.
        service.route("GET", kKeptSettings, [](const FakeRequest &) {
            return FakeReply::json(200, QJsonObject{{"wechat_customer_service_link", kKeptChatLink}});
        });
        // The cache directory is set inside the temporary directory before initAllDir creates the
        // folders, so they are removed with dir when the world is destroyed.
        StorageManager::setTemporaryDirectory(dir.filePath(QStringLiteral("cache")));
        FileUtil::initAllDir();
        // The overrides go in before any page reads these providers, so pages get the fakes whose
        // counters (browser->opened, login->starts) the rows check.
        container.overrideWith<UrlLauncher>(urlLauncherProvider, browser);
        container.overrideWith<LoginLauncher>(loginLauncherProvider, login);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, player);
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{dir.filePath("cache"), dir.filePath("Music")}));
        // Starting at /home gives the root stack one entry, which openPage relies on to tell
        // whether another page is still open.
        router().go(QStringLiteral("/home"));
    }

    // Every request of the app's client answered and every waiter resumed.
    void settle()
    {
        // QVERIFY on a timeout records the failure and returns from settle only; the calling row
        // carries on.
        QVERIFY(spinUntil([&] { return !requestOut(); }));
        // Runs the continuations queued by the last replies, so holders have taken in their
        // answers before the caller counts or reads.
        pumpEvents();
    }

    // --- the send page ---
    QString file()
    {
        // Every call rewrites the same 100-byte file, and its name matches the fileName passed to
        // the page.
        const QString path = dir.filePath(QStringLiteral("早安.mp3"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(100, 'a'));
        return path;
    }
    std::unique_ptr<DeviceSendPageState> openSend()
    {
        const QVariantMap extra{{"filePath", file()}, {"fileName", QStringLiteral("早安.mp3")}};
        // The page takes its arguments from the route just pushed, which is the last entry of the
        // root stack.
        sendShown.emplace(router().pushNamed(QStringLiteral("deviceSend"), extra));
        auto page = std::make_unique<DeviceSendPageState>();
        page->setArgs(router().rootStack().last().args);
        page->setContainer(&container);
        page->attach();
        // Waits up to 5s on the fixture clock for a device or for the page's scope to end, so a
        // page that finds no loudspeaker can't hang the test.
        settleWithEvents(clock, [&] { return page->deviceCount() > 0 || page->scope()->isEnded(); }, 5s);
        return page;
    }
    // One send on a page of its own, to its end (the page closes).
    void send()
    {
        auto page = openSend();
        // Exactly one card: the single simulated loudspeaker.
        QCOMPARE(page->deviceCount(), 1);
        page->toggleSelection(0);
        auto task = page->sendFile();
        QVERIFY(runWithEvents(clock, task, 60s));
        // The toaster's texts add up over every send; rows that compare whole lists clear them
        // first.
        QVERIFY(toaster->texts.contains(QStringLiteral("发送成功")));
    }

    // A routed page's State on its route (the previous one, if any, left first).
    template<typename State>
    std::unique_ptr<State> openPage(const QString &route)
    {
        // Going home pops the page left open, so rootStack().last() is the route pushed next.
        if (router().rootStack().size() > 1)
            router().go(QStringLiteral("/home"));
        // The result of the push is not awaited; only the route's arguments on the stack are used.
        [[maybe_unused]] auto shown = router().pushNamed(route);
        auto page = std::make_unique<State>();
        page->setContainer(&container);
        // The requires-expression calls setArgs only for states that declare it, so argument-less
        // states still compile.
        if constexpr (requires(State &s) { s.setArgs(QVariantMap()); })
            page->setArgs(router().rootStack().last().args);
        page->attach();
        return page;
    }

    // --- the music picker ---
    std::unique_ptr<SelectMusicPageState> openPicker()
    {
        // Pushed over whatever is on top without going home first, so a picker must be closed with
        // closePicker before it is opened again.
        [[maybe_unused]] auto shown = router().pushNamed(QStringLiteral("musicPicker"));
        auto page = std::make_unique<SelectMusicPageState>();
        page->setContainer(&container);
        page->attach();
        return page;
    }
    void closePicker(std::unique_ptr<SelectMusicPageState> &page)
    {
        // The pop is processed by pumpEvents while the state still exists, and only then is the
        // state destroyed.
        page->back();
        pumpEvents();
        page.reset();
    }
};

// A template whose parameter names a voice by id; cardVoice passes 3 and expects the seeded voice
// "晓伊".
Template keptTemplate(int voice)
{
    Template t;
    t.id = QStringLiteral("kept-template");
    TemplateParam param;
    param.dubbingName = QStringLiteral("早安");
    param.speakerId = voice;
    t.param = param;
    return t;
}

QString voiceShownForTheWork(MyWorksPageState &page)
{
    // Row 0 is the one work each works row adds, so this reads the voice name shown for it.
    return page.model().index(0).data(WorkListModel::SpeakerNameRole).toString();
}

// One row: makes the first use with its first answer and checks what it shows, lets the service
// answer again, then makes the next use and checks what it shows and the requests it made.
using Row = std::function<void(KeptWorld &, First)>;

void bindingsList(KeptWorld &w, First)
{
    // The first send of the session meets a short failure of the list: nothing is bound.
    w.signedIn();
    // The first send sees no bindings list, so it must not POST a binding or show the bind toast.
    w.service.failNext("GET", kKeptBindings, 500, "internal_server_error");
    w.send();
    QCOMPARE(w.service.count("POST", kKeptBindings), 0);
    QVERIFY(!w.toaster->texts.contains(QStringLiteral("已自动绑定设备")));
    // The service is back: the next send loads the list once and binds.
    w.toaster->texts.clear();
    // The first send's GETs are left out of the count by this snapshot.
    const int before = w.service.count("GET", kKeptBindings);
    w.send();
    QCOMPARE(w.toaster->texts, (QStringList{"已自动绑定设备", "发送成功"}));
    QCOMPARE(w.service.count("POST", kKeptBindings), 1);
    QVERIFY(w.service.count("GET", kKeptBindings) - before <= 2); // the first load, the reload after the bind
}

void bindingsListCut(KeptWorld &w, First)
{
    // The first load is cut by a sign-out; the same account signs in again.
    w.signedIn();
    // The GET is held open, and spinUntil waits until it has been issued, so the logout cuts a
    // request that is in flight and not one still to come.
    w.service.hang(kKeptBindings);
    DeviceBindingNotifier &bindings = w.container.read(deviceBindingProvider);
    auto cut = bindings.firstLoad();
    QVERIFY(spinUntil([&] { return w.service.count("GET", kKeptBindings) == 1; }));
    awaitTask(w.auth().logout());
    // The cut load resolves to nullopt instead of a list.
    QCOMPARE(awaitTask(cut), std::nullopt);
    // Removing the hang lets the loads after the new sign-in be answered.
    w.service.clearFaults(kKeptBindings);
    w.signedIn();
    w.toaster->texts.clear();
    w.send();
    QCOMPARE(w.toaster->texts, (QStringList{"已自动绑定设备", "发送成功"}));
    QCOMPARE(w.service.count("POST", kKeptBindings), 1);
}

void bindingsRemarks(KeptWorld &w, First)
{
    // The loudspeaker is bound already, under a remark of the user's.
    w.bindings->add(kKeptUser, QJsonObject{{"device_mac", SimAdvertising().macText()}, {"remark", "客厅音箱"},
                                           {"device_name", "Tallibox-S1"}});
    w.signedIn();
    w.service.failNext("GET", kKeptBindings, 500, "internal_server_error");
    w.send();
    const int before = w.service.count("GET", kKeptBindings);
    w.send();
    // After the failed first send, the second asks for the list once and POSTs nothing, because
    // the loudspeaker is already bound.
    QCOMPARE(w.service.count("GET", kKeptBindings) - before, 1);
    QCOMPARE(w.service.count("POST", kKeptBindings), 0);
    // The send page's card says the binding's remark.
    auto page = w.openSend();
    // The card shows the remark, not the device_name kept with the binding.
    QCOMPARE(page->devices().index(0).data(BleDeviceListModel::NameRole).toString(), QStringLiteral("客厅音箱"));
}

void bindingsReloadAfterASave(KeptWorld &w, First)
{
    w.signedIn();
    DeviceBindingNotifier &bindings = w.container.read(deviceBindingProvider);
    // The first load succeeds before the send, so the armed failure hits the reload that follows
    // the POST.
    QVERIFY(awaitTask(bindings.firstLoad()).has_value());
    // The send binds; the reload after it fails.
    w.service.failNext("GET", kKeptBindings, 500, "internal_server_error");
    w.send();
    QCOMPARE(w.service.count("POST", kKeptBindings), 1);
    w.settle();
    // Zero scripted answers left confirms that the reload used up the armed failure.
    QCOMPARE(w.service.pendingScripted("GET", kKeptBindings), 0);
    // The next send knows the loudspeaker is bound: one binding per loudspeaker.
    w.toaster->texts.clear();
    w.send();
    QCOMPARE(w.service.count("POST", kKeptBindings), 1);
    // The store still holds one binding for the user after the second send.
    QCOMPARE(w.bindings->of(kKeptUser).size(), 1);
    QVERIFY(!w.toaster->texts.contains(QStringLiteral("已自动绑定设备")));
}

void featuredMusic(KeptWorld &w, First first)
{
    // Auth starts without a sign-in, so the picker first runs signed out.
    w.startedAuth();
    if (first == First::refusal)
        w.service.requireAuthFor(QStringLiteral("/api/v1/bgm"), true); // signed out: refused
    else
        w.service.failNext("GET", kKeptBgmCategories, 500, "internal_server_error");
    auto page = w.openPicker();
    // Refusal expects SignInNeeded and failure expects CategoriesError.
    const int shown = first == First::refusal ? SelectMusicPageState::SignInNeeded : SelectMusicPageState::CategoriesError;
    QVERIFY(spinUntil([&] { return page->featuredView() == shown; }));
    w.closePicker(page);
    // A sign-in made elsewhere (or the service back), then the picker again.
    if (first == First::refusal)
        w.signedIn();
    w.settle();
    const int before = w.service.count("GET", kKeptBgmCategories);
    page = w.openPicker();
    QVERIFY(spinUntil([&] { return page->featuredView() == SelectMusicPageState::Pager; }));
    QVERIFY(page->chromeShown()); // no sign-in placeholder
    // The five categories come from the catalogue's seeded samples.
    QCOMPARE(page->categories().size(), 5);
    QCOMPARE(w.service.count("GET", kKeptBgmCategories) - before, 1);
    // No login was started by the picker: the sign-in came from elsewhere and the page took it up.
    QCOMPARE(w.login->starts, 0);
}

void cardVoice(KeptWorld &w, First)
{
    w.service.failNext("GET", kKeptSpeakers, 500, "internal_server_error");
    TemplateListItemState card;
    card.setTemplate(keptTemplate(3));
    // Giving the card its container starts the voice fetch, which meets the armed failure; the
    // count after settle is 1.
    card.setContainer(&w.container);
    w.settle();
    QCOMPARE(w.service.count("GET", kKeptSpeakers), 1);
    QVERIFY(!card.speakerKnown()); // "下载" disabled
    // The card shown again asks once, and "下载" can be pressed.
    card.shown();
    // Two showings make one more request in total (count 2), so a showing while the voice is being
    // fetched or is known asks nothing new.
    card.shown();
    QVERIFY(spinUntil([&] { return card.speakerKnown(); }));
    QCOMPARE(card.speakerName(), QStringLiteral("晓伊"));
    QCOMPARE(w.service.count("GET", kKeptSpeakers), 2);
}

void worksVoices(KeptWorld &w, First)
{
    w.signedIn();
    // A work with speaker_id 2, shown as "未知" while the voices failed and as "云希" after the pull.
    w.works->add("completed", QJsonObject{{"dubbing_name", "作品"}, {"text", "文字"}, {"speaker_id", 2}}, "w1");
    w.service.failNext("GET", kKeptSpeakers, 500, "internal_server_error");
    auto page = w.openPage<MyWorksPageState>(QStringLiteral("myWorks"));
    QVERIFY(spinUntil([&] { return page->model().rowCount() == 1; }));
    w.settle();
    QCOMPARE(voiceShownForTheWork(*page), QStringLiteral("未知"));
    // A pull names the voice, asking for it once.
    const int before = w.service.count("GET", kKeptSpeakers);
    awaitTask(page->refresh());
    w.settle();
    QCOMPARE(voiceShownForTheWork(*page), QStringLiteral("云希"));
    QCOMPARE(w.service.count("GET", kKeptSpeakers) - before, 1);
}

void editorVoice(KeptWorld &w, First)
{
    SpeakerNotifier &voices = w.container.read(speakerProvider);
    w.service.failNext("GET", QStringLiteral("/api/v1/speakers/categories"), 500, "internal_server_error");
    // The first call fails on the categories path; the second succeeds with one request, so the
    // failure was not kept.
    QVERIFY(!awaitTask(voices.getDefaultSpeaker()).has_value());
    const int before = w.service.count("GET", QStringLiteral("/api/v1/speakers/categories"));
    QVERIFY(awaitTask(voices.getDefaultSpeaker()).has_value());
    QCOMPARE(w.service.count("GET", QStringLiteral("/api/v1/speakers/categories")) - before, 1);
}

void settingsByCustomerService(KeptWorld &w, First)
{
    // The start-up fetch fails.
    w.service.failNext("GET", kKeptSettings, 500, "internal_server_error");
    AppSettingNotifier &settings = w.container.read(appSettingProvider);
    awaitTask(settings.load());
    // After the failed start-up fetch the link is an empty QString.
    QCOMPARE(settings.wechatCustomerServiceLink(), QString());
    // Home's 客服 asks again once and opens the chat.
    auto home = std::make_unique<HomePageState>();
    home->setContainer(&w.container);
    home->start();
    w.settle();
    const int before = w.service.count("GET", kKeptSettings);
    awaitTask(home->runCustomerService());
    // Both presses open the browser with the link and no toast is shown, yet settings are fetched
    // only once: the second press uses the link kept by the first.
    awaitTask(home->runCustomerService());
    QCOMPARE(w.browser->opened.size(), 2);
    QCOMPARE(w.browser->opened.first().toString(), kKeptChatLink);
    QCOMPARE(w.toaster->texts, QStringList());
    QCOMPARE(w.service.count("GET", kKeptSettings) - before, 1);
}

void settingsByPopup(KeptWorld &w, First)
{
    w.service.failNext("GET", kKeptSettings, 500, "internal_server_error");
    awaitTask(w.container.read(appSettingProvider).load());
    // A popup's customer-service action asks again once and opens the chat.
    const int before = w.service.count("GET", kKeptSettings);
    for (int press = 0; press < 2; ++press) {
        // A fresh dialog each press, all reading the same appSettingProvider, so the one fetch is
        // shared across both.
        PopupDialogState dialog;
        dialog.setContainer(&w.container);
        // A no-op closer, so handleAction can close the dialog without any page behind it.
        dialog.setCloser([] {});
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.action = QStringLiteral("jump_online_customer_service");
        dialog.setPopup(popup);
        awaitTask(dialog.handleAction());
    }
    QCOMPARE(w.browser->opened.size(), 2);
    QCOMPARE(w.browser->opened.first().toString(), kKeptChatLink);
    QCOMPARE(w.toaster->texts, QStringList());
    QCOMPARE(w.service.count("GET", kKeptSettings) - before, 1);
}

void settingsByPull(KeptWorld &w, First)
{
    w.service.failNext("GET", kKeptSettings, 500, "internal_server_error");
    AppSettingNotifier &settings = w.container.read(appSettingProvider);
    awaitTask(settings.load());
    auto home = std::make_unique<HomePageState>();
    home->setContainer(&w.container);
    home->start();
    w.settle();
    const int before = w.service.count("GET", kKeptSettings);
    // Home's refresh asks for the settings again, and the provider takes up the link.
    awaitTask(home->refresh());
    QCOMPARE(settings.wechatCustomerServiceLink(), kKeptChatLink);
    QCOMPARE(w.service.count("GET", kKeptSettings) - before, 1);
}

void secretStore(KeptWorld &w, First)
{
    // An earlier run's pair is at rest; this run's read of the store is dismissed.
    w.storeIssuedPair(QStringLiteral("u0"));
    // The stored pair of an earlier run is there, but the store's read fails, so auth starts
    // signed out.
    w.secrets->available = false;
    AuthNotifier &auth = w.startedAuth();
    QVERIFY(!auth.isAuthenticated());
    // The store answers again: the sign-in is stored, once.
    w.secrets->available = true;
    w.secrets->operations.clear();
    w.signedIn();
    // Exactly three write operations are logged by the sign-in after the store comes back.
    QCOMPARE(w.secrets->operations.filter(QStringLiteral("write:")).size(), 3);
    QCOMPARE(w.secrets->values.value(QLatin1String(TokenStorage::kAccessToken)), w.tokens().accessToken());
    // The sign-out removes it: the next start is signed out.
    awaitTask(auth.logout());
    QVERIFY(!w.secrets->values.contains(QLatin1String(TokenStorage::kAccessToken)));
    // A new TokenStorage over the same prefs and secrets plays the next start; it must find no
    // tokens after the logout.
    TokenStorage nextStart(*w.prefs, *w.secrets);
    awaitTask(nextStart.load());
    QVERIFY(!nextStart.getTokens().has_value());
}

// Shared by the works and drafts rows, which differ only in the work's status, the page state and
// its route.
template<typename State>
void workList(KeptWorld &w, const QString &status, const QString &route)
{
    w.signedIn();
    w.works->add(status, QJsonObject{{"dubbing_name", "作品"}, {"text", "文字"}, {"speaker_id", 1}}, "w1");
    w.service.failNext("GET", kKeptWorks, 500, "internal_server_error");
    auto page = w.openPage<State>(route);
    // A non-empty errorText marks that the first list fetch met the armed failure.
    QVERIFY(spinUntil([&] { return !page->errorText().isEmpty(); }));
    const int before = w.service.count("GET", kKeptWorks);
    awaitTask(page->refresh());
    QVERIFY(spinUntil([&] { return page->model().rowCount() == 1; }));
    QCOMPARE(w.service.count("GET", kKeptWorks) - before, 1);
}

void worksList(KeptWorld &w, First)
{
    workList<MyWorksPageState>(w, QStringLiteral("completed"), QStringLiteral("myWorks"));
}

void draftsList(KeptWorld &w, First)
{
    workList<MyDraftsPageState>(w, QStringLiteral("draft"), QStringLiteral("myDrafts"));
}

void templates(KeptWorld &w, First)
{
    w.service.failNext("GET", kKeptTemplateCategories, 500, "internal_server_error");
    auto page = w.openPage<TemplatePageState>(QStringLiteral("templates"));
    QVERIFY(spinUntil([&] { return page->status() == TemplatePageState::Status::Error; }));
    // The first state is destroyed before settle, so the second opening starts from what the
    // providers kept.
    page.reset();
    w.settle();
    // The template page opened again lists the categories, asking once.
    const int before = w.service.count("GET", kKeptTemplateCategories);
    page = w.openPage<TemplatePageState>(QStringLiteral("templates"));
    QVERIFY(spinUntil([&] { return page->status() == TemplatePageState::Status::Loaded; }));
    QCOMPARE(w.service.count("GET", kKeptTemplateCategories) - before, 1);
}

// A category's list is kept for the run, from one opening of its page to the next. The list's
// first page fails or is refused (signed out: a sign-in made elsewhere follows); the page opened
// again shows the list, never the old error, and asks for it once.
void firstFails(KeptWorld &w, First first, const QString &list, const QString &categories)
{
    w.startedAuth();
    if (first == First::refusal) {
        w.service.requireAuthFor(list, true);
        w.service.requireAuthFor(categories, false);
    } else {
        w.service.failNext("GET", list, 500, "internal_server_error");
    }
}

// Signs in only for refusal, then settles so the sign-in's own requests finish before the caller's
// snapshot.
void afterTheFirstOpening(KeptWorld &w, First first)
{
    if (first == First::refusal)
        w.signedIn();
    w.settle();
}

QString firstCategory(const QVariantList &categories)
{
    // An empty category list gives an empty id; otherwise the "id" of the first category map.
    return categories.isEmpty() ? QString() : categories.first().toMap().value(QStringLiteral("id")).toString();
}

void templateTab(KeptWorld &w, First first)
{
    firstFails(w, first, kKeptTemplateList, kKeptTemplateCategories);
    auto page = w.openPage<TemplatePageState>(QStringLiteral("templates"));
    QVERIFY(spinUntil([&] { return page->status() == TemplatePageState::Status::Loaded; }));
    const QString tab = firstCategory(page->categories());
    QVERIFY(spinUntil([&] { return page->listFor(tab)->status() == TemplateListModel::Status::Error; }));
    page.reset();
    afterTheFirstOpening(w, first);
    const int before = w.service.count("GET", kKeptTemplateList);
    page = w.openPage<TemplatePageState>(QStringLiteral("templates"));
    QVERIFY(spinUntil([&] { return page->status() == TemplatePageState::Status::Loaded; }));
    TemplateListModel *list = page->listFor(tab);
    // The reopened tab's list starts in Loading, not in the error kept from the first opening.
    QCOMPARE(list->status(), TemplateListModel::Status::Loading);
    QVERIFY(spinUntil([&] { return list->status() == TemplateListModel::Status::Loaded; }));
    QVERIFY(list->rowCount() > 0);
    w.settle();
    // Settling first makes the count cover every request the reopening made, not just those
    // already answered.
    QCOMPARE(w.service.count("GET", kKeptTemplateList) - before, 1);
}

void musicCategory(KeptWorld &w, First first)
{
    firstFails(w, first, kKeptBgmList, kKeptBgmCategories);
    auto page = w.openPicker();
    QVERIFY(spinUntil([&] { return page->featuredView() == SelectMusicPageState::Pager; }));
    const QString category = firstCategory(page->categories());
    // The picker's pager loaded, but the first category's tracks met the failure or refusal.
    QVERIFY(spinUntil([&] { return page->categoryTracks(category)->view() == MusicTrackList::Error; }));
    w.closePicker(page);
    afterTheFirstOpening(w, first);
    const int before = w.service.count("GET", kKeptBgmList);
    page = w.openPicker();
    QVERIFY(spinUntil([&] { return page->featuredView() == SelectMusicPageState::Pager; }));
    MusicTrackList *list = page->categoryTracks(category);
    QCOMPARE(list->view(), int(MusicTrackList::Loading));
    QVERIFY(spinUntil([&] { return list->view() == MusicTrackList::List; }));
    w.settle();
    QCOMPARE(w.service.count("GET", kKeptBgmList) - before, 1);
}

void voiceCategory(KeptWorld &w, First)
{
    w.service.failNext("GET", kKeptSpeakers, 500, "internal_server_error");
    auto page = w.openPage<ChooseSpeakerPageState>(QStringLiteral("speakerPicker"));
    QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::ListError; }));
    page.reset();
    w.settle();
    const int before = w.service.count("GET", kKeptSpeakers);
    page = w.openPage<ChooseSpeakerPageState>(QStringLiteral("speakerPicker"));
    QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }));
    w.settle();
    QCOMPARE(w.service.count("GET", kKeptSpeakers) - before, 1);
}

void editorStrip(KeptWorld &w, First)
{
    // A new dubbing opens while the first category's voices fail: no voice, an empty strip.
    w.container.overrideWith(audioEngineProvider, Provider<AudioEngine>::Factory([](ProviderContainer &c) {
        return std::make_shared<AudioEngine>(c.read(clockProvider), AudioDeviceOpener{});
    }));
    w.service.failNext("GET", kKeptSpeakers, 500, "internal_server_error");
    auto page = w.openPage<DubbingPageState>(QStringLiteral("dubbing"));
    page->open();
    w.settle();
    // With the voices failed on open, the strip has no voices.
    QVERIFY(page->stripSpeakers().isEmpty());
    // 试听 without a voice asks again, once for two presses, and the strip lists the voices.
    const int before = w.service.count("GET", kKeptSpeakers);
    page->setText(QStringLiteral("早安"));
    page->handlePlayPreview();
    // Two presses of preview with no voice make one new voices request between them.
    page->handlePlayPreview();
    QVERIFY(spinUntil([&] { return !page->stripSpeakers().isEmpty(); }));
    w.settle();
    QCOMPARE(w.service.count("GET", kKeptSpeakers) - before, 1);
}

void homeFeatured(KeptWorld &w, First)
{
    // The featured list uses the same path as the template tabs' lists.
    w.service.failNext("GET", kKeptFeatured, 500, "internal_server_error");
    auto home = std::make_unique<HomePageState>();
    home->setContainer(&w.container);
    home->start();
    QVERIFY(spinUntil([&] { return home->featured()->status() == TemplateListModel::Status::Error; }));
    w.settle();
    const int before = w.service.count("GET", kKeptFeatured);
    awaitTask(home->refresh());
    QVERIFY(spinUntil([&] { return home->featured()->status() == TemplateListModel::Status::Loaded; }));
    QCOMPARE(w.service.count("GET", kKeptFeatured) - before, 1);
}

void profile(KeptWorld &w, First)
{
    // Armed before signedIn, so the first profile request after the sign-in meets the failure.
    w.service.failNext("GET", kKeptProfile, 500, "internal_server_error");
    w.signedIn();
    ProfileNotifier &holder = w.container.read(profileProvider);
    w.settle();
    awaitTask(holder.loadProfile());
    const int before = w.service.count("GET", kKeptProfile);
    // If the explicit load has already loaded the profile, nothing more is asked; otherwise one
    // more load is made, so at most one request is counted.
    if (holder.status() != ProfileNotifier::Status::Loaded)
        awaitTask(holder.loadProfile());
    QCOMPARE(holder.status(), ProfileNotifier::Status::Loaded);
    QVERIFY(w.service.count("GET", kKeptProfile) - before <= 1);
}

const QHash<QString, Row> &rows()
{
    // Built once; its keys must match the holder strings in the data function exactly, since the
    // slot looks functions up by them.
    static const QHash<QString, Row> table{
        {QStringLiteral("bindings list"), bindingsList},
        {QStringLiteral("bindings list (sign-out)"), bindingsListCut},
        {QStringLiteral("bindings list's remarks on the send page"), bindingsRemarks},
        {QStringLiteral("bindings reload after a save"), bindingsReloadAfterASave},
        {QStringLiteral("精选音乐"), featuredMusic},
        {QStringLiteral("a card's voice"), cardVoice},
        {QStringLiteral("the works tab's voices"), worksVoices},
        {QStringLiteral("the editor's voice"), editorVoice},
        {QStringLiteral("settings by 客服"), settingsByCustomerService},
        {QStringLiteral("settings by a pull on home"), settingsByPull},
        {QStringLiteral("settings by a popup's customer-service action"), settingsByPopup},
        {QStringLiteral("secret store"), secretStore},
        {QStringLiteral("works list"), worksList},
        {QStringLiteral("drafts list"), draftsList},
        {QStringLiteral("templates"), templates},
        {QStringLiteral("a 模板 tab's list"), templateTab},
        {QStringLiteral("a 选音乐 category's list"), musicCategory},
        {QStringLiteral("a voice category's list"), voiceCategory},
        {QStringLiteral("the editor's voice strip"), editorStrip},
        {QStringLiteral("home"), homeFeatured},
        {QStringLiteral("profile"), profile},
    };
    return table;
}
} // namespace

class TestKeptAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextUseGetsTheTrueAnswer_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("first");
        // Each row gets the tag "holder, first" and passes the holder name and the enum's int
        // value as its columns.
        const auto row = [](const char *holder, First first) {
            static const char *const names[] = {"failure", "refusal", "cancel"};
            QTest::addRow("%s, %s", holder, names[int(first)]) << QString::fromUtf8(holder) << int(first);
        };
        row("bindings list", First::failure);
        row("bindings list (sign-out)", First::cancel);
        row("bindings list's remarks on the send page", First::failure);
        row("bindings reload after a save", First::failure);
        row("精选音乐", First::failure);
        row("精选音乐", First::refusal);
        row("a card's voice", First::failure);
        row("the works tab's voices", First::failure);
        row("the editor's voice", First::failure);
        row("settings by 客服", First::failure);
        row("settings by a pull on home", First::failure);
        row("settings by a popup's customer-service action", First::failure);
        row("secret store", First::cancel);
        row("works list", First::failure);
        row("drafts list", First::failure);
        row("templates", First::failure);
        row("a 模板 tab's list", First::failure);
        row("a 模板 tab's list", First::refusal);
        row("a 选音乐 category's list", First::failure);
        row("a 选音乐 category's list", First::refusal);
        row("a voice category's list", First::failure);
        row("the editor's voice strip", First::failure);
        row("home", First::failure);
        row("profile", First::failure);
    }
    void nextUseGetsTheTrueAnswer()
    {
        QFETCH(QString, holder);
        QFETCH(int, first);
        // A fresh world for each row, so sessions, fakes and providers don't carry over between
        // rows.
        KeptWorld w;
        // The function is looked up by the row's holder name and given the first answer as First.
        rows().value(holder)(w, First(first));
    }
};

// Supplies main for the test class; the moc include is needed because Q_OBJECT is declared in this
// .cpp.
QTEST_MAIN(TestKeptAnswers)
#include "test_kept_answers.moc"
