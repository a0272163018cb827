#include "features/auth/providers/auth_notifier.h"
#include "features/music/providers/music_catalogue.h"
#include "features/template/providers/template_providers.h"
#include "shared/core/api_client.h"
#include "support/clock_pump.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_order_routes.h"
#include "support/fake_profile_routes.h"
#include "support/manual_clock.h"
#include "ui/root_view_harness.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

using namespace std::chrono_literals;

namespace {

// Where the holder behind a paged page stands when the page is looked at.
enum class PagedHolderState { Loading, Failed, Empty, Loaded };

const QString kPagedPhone = QStringLiteral("13800000000");
const QString kPagedUser = QStringLiteral("u") + kPagedPhone;
// The message of the scripted failure; a page that shows the service's message shows this.
const QString kPagedFailure = QStringLiteral("服务暂时不可用");

// The root view signed in against the stand-in, everything on one manual clock.
struct PagedViewFixture {
    ManualClock clock;
    RootViewHarness harness{&clock};
    FakeService &service = harness.service;
    FakeAuthRoutes *auth = FakeAuthRoutes::install(service);
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);
    std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(service);
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    FakeOrderRoutes *orders = FakeOrderRoutes::install(service, &clock);
    std::shared_ptr<FakeDeviceBindings> bindings = addDeviceBindingRoutes(service, &clock);

    PagedViewFixture()
    {
        speakers->seedSamples();
        catalogue->templateCategories = {QJsonObject{{"id", "c1"}, {"name", QStringLiteral("节日")}}};
        catalogue->bgmCategories = {QJsonObject{{"id", "b1"}, {"name", QStringLiteral("轻松")}}};
    }

    bool start()
    {
        if (!harness.start(QStringLiteral("light")))
            return false;
        harness.window->resize(420, 800);
        harness.window->show();
        AuthNotifier &signIn = harness.container->read(authProvider);
        QCoro::waitFor(signIn.initialized());
        QCoro::waitFor(signIn.loginWithPhoneCode(kPagedPhone, QLatin1String(FakeAuthRoutes::devCode)));
        return signIn.isAuthenticated();
    }

    Router &router() { return harness.router(); }

    // Every request the view sent has its answer.
    bool settled()
    {
        const QList<QNetworkReply *> replies =
            harness.container->read(apiClientProvider).findChildren<QNetworkReply *>();
        return std::none_of(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isRunning(); });
    }
};

// A paged page: how to fill its list, open it, and what each of its views says.
struct PagedPage {
    QString path;           // the list's endpoint
    QString errorText;      // the failed view's text
    bool retry = true;      // the failed view offers "重试"
    QString emptyText;      // the empty view's text
    QString rowsName;       // the list whose rows show when loaded
    QString loadingName = QStringLiteral("loadingIndicator");
    std::function<void(PagedViewFixture &)> fill;
    // Opens the page; the item that holds what it shows.
    std::function<QQuickItem *(PagedViewFixture &)> open;
    // Empties the list, where the stand-in fills it from the start.
    std::function<void(PagedViewFixture &)> empty = {};
};

QQuickItem *pagedPush(PagedViewFixture &f, const QString &route, const QVariant &extra = {})
{
    [[maybe_unused]] auto shown = f.router().pushNamed(route, extra);
    QCoreApplication::processEvents();
    return f.harness.currentRootPage();
}

QQuickItem *pagedTab(QQuickItem *page, const QString &name)
{
    return qmltest::findItem(page, name);
}

QJsonObject pagedWorkParam(const QString &name)
{
    return QJsonObject{{"dubbing_name", name}, {"text", QStringLiteral("一段文字")}, {"text_len", 4}, {"speaker_id", 1}};
}

QHash<QString, PagedPage> pagedPages()
{
    QHash<QString, PagedPage> shapes;
    shapes.insert(QStringLiteral("works"),
                 {QStringLiteral("/api/v1/dubbing-works"), kPagedFailure, true, QStringLiteral("您还未制作过配音"),
                  QStringLiteral("workList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) { f.works->add(QStringLiteral("completed"), pagedWorkParam(QStringLiteral("春天"))); },
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("myWorks")); }});
    shapes.insert(QStringLiteral("drafts"),
                 {QStringLiteral("/api/v1/dubbing-works"), kPagedFailure, true, QStringLiteral("暂无草稿"),
                  QStringLiteral("workList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) { f.works->add(QStringLiteral("draft"), pagedWorkParam(QStringLiteral("草稿"))); },
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("myDrafts")); }});
    shapes.insert(QStringLiteral("templates"),
                 {QStringLiteral("/api/v1/templates"), kPagedFailure, true, QStringLiteral("暂无数据"),
                  QStringLiteral("templateListView"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) {
                      f.catalogue->templates.insert(QStringLiteral("c1"),
                                                    {fakecatalogue::templateObject(QStringLiteral("t1"), QStringLiteral("春节祝福"),
                                                                                   QStringLiteral("新年快乐"), 1, QString())});
                  },
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("templates")); }});
    // The search keeps no pull-to-refresh and no "重试".
    shapes.insert(QStringLiteral("template search"),
                 {QStringLiteral("/api/v1/templates"), QStringLiteral("搜索失败: ") + kPagedFailure, false,
                  QStringLiteral("未找到相关模板"),
                  QStringLiteral("templateListView"), QStringLiteral("templateSearchSkeleton"),
                  [](PagedViewFixture &f) {
                      f.catalogue->templates.insert(QStringLiteral("c1"),
                                                    {fakecatalogue::templateObject(QStringLiteral("t1"), QStringLiteral("春节祝福"),
                                                                                   QStringLiteral("新年快乐"), 1, QString())});
                  },
                  [](PagedViewFixture &f) {
                      QQuickItem *page = pagedPush(f, QStringLiteral("templateSearch"));
                      QQuickItem *field = qmltest::findItem(page, QStringLiteral("templateSearchField"));
                      if (field)
                          field->setProperty("text", QStringLiteral("春节"));
                      f.clock.advance(500ms); // the pause after the last keystroke
                      return page;
                  }});
    shapes.insert(QStringLiteral("featured music"),
                 {QStringLiteral("/api/v1/bgm"), kPagedFailure, true, QStringLiteral("暂无音乐"), QStringLiteral("musicTrackList"),
                  QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) {
                      f.catalogue->bgm.insert(QStringLiteral("b1"), {QJsonObject{{"id", "m1"},
                                                                                 {"name", QStringLiteral("晨光")},
                                                                                 {"audio_url", "/static/audio/music_1.mp3"},
                                                                                 {"category_id", "b1"}}});
                  },
                  [](PagedViewFixture &f) {
                      return pagedTab(pagedPush(f, QStringLiteral("musicPicker")), QStringLiteral("featuredMusicTab"));
                  }});
    shapes.insert(QStringLiteral("my music"),
                 {QStringLiteral("/api/v1/user-bgm"), kPagedFailure, true, QStringLiteral("暂无上传的音乐"),
                  QStringLiteral("userMusicList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) {
                      f.catalogue->userBgm.insert(kPagedUser, {QJsonObject{{"id", "um1"},
                                                                      {"name", QStringLiteral("我的录音")},
                                                                      {"audio_url", "/static/audio/music_2.mp3"}}});
                  },
                  [](PagedViewFixture &f) {
                      f.harness.container->read(selectMusicUiStateProvider).setMainTabIndex(1);
                      return pagedTab(pagedPush(f, QStringLiteral("musicPicker")), QStringLiteral("myMusicTab"));
                  }});
    shapes.insert(QStringLiteral("order records"),
                 {QStringLiteral("/api/v1/orders"), kPagedFailure, true, QStringLiteral("数据为空"),
                  QStringLiteral("orderRecordList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) { f.orders->seedAccount(kPagedUser); },
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("orderRecord")); }});
    shapes.insert(QStringLiteral("packages"),
                 {QStringLiteral("/api/v1/dubbing-packages"), kPagedFailure, true, QStringLiteral("暂无数据"),
                  QStringLiteral("packageList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) { f.orders->seedAccount(kPagedUser); },
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("myPackage")); }});
    shapes.insert(QStringLiteral("consumption"),
                 {QStringLiteral("/api/v1/dubbing-packages/consumptions"), kPagedFailure, true, QStringLiteral("暂无数据"),
                  QStringLiteral("consumptionList"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) { f.orders->seedAccount(kPagedUser); },
                  [](PagedViewFixture &f) {
                      return pagedPush(f, QStringLiteral("dubbingConsumption"), QStringLiteral("up-%1-1").arg(kPagedUser));
                  }});
    // The first category's voices under the chips; the stand-in holds its voices from the start.
    shapes.insert(QStringLiteral("voices"),
                 {QStringLiteral("/api/v1/speakers"), kPagedFailure, true, QStringLiteral("暂无发音人"),
                  QStringLiteral("speakerList"), QStringLiteral("speakerSkeleton"), [](PagedViewFixture &) {},
                  [](PagedViewFixture &f) { return pagedPush(f, QStringLiteral("speakerPicker")); },
                  [](PagedViewFixture &f) { f.speakers->categoryIds.clear(); }});
    // The device tab says only "加载失败" above its "重试".
    shapes.insert(QStringLiteral("device list"),
                 {FakeDeviceBindings::path, QStringLiteral("加载失败"), true, QStringLiteral("未绑定设备，去绑定"),
                  QStringLiteral("deviceBindingRows"), QStringLiteral("loadingIndicator"),
                  [](PagedViewFixture &f) {
                      f.bindings->add(kPagedUser, QJsonObject{{"device_name", "TB-01"}, {"remark", QStringLiteral("客厅音箱")}});
                  },
                  [](PagedViewFixture &f) {
                      f.router().go(QStringLiteral("/device"));
                      QCoreApplication::processEvents();
                      QQuickItem *stack = qmltest::findItem(f.harness.currentRootPage(), QStringLiteral("tabStack2"));
                      return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
                  }});
    return shapes;
}

// Whether an item named `name` is on screen under `root` (it and its ancestors visible, not
// squeezed to nothing).
bool pagedShows(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return false;
    if (root->objectName() == name && root->width() > 0 && root->height() > 0)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *child) { return pagedShows(child, name); });
}

// Whether a list named `name` is on screen with rows in it.
bool pagedShowsRows(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return false;
    if (root->objectName() == name && root->property("count").toInt() > 0)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *child) { return pagedShowsRows(child, name); });
}

// The items under `root` (only those shown, with `shownOnly`) that take a picture from a link
// starting with `prefix`, each as its class and link.
QStringList pagedPictures(QQuickItem *root, const QString &prefix, bool shownOnly)
{
    QStringList found;
    if (!root || (shownOnly && !root->isVisible()))
        return found;
    const QVariant source = root->property("source");
    const QString link = source.metaType() == QMetaType::fromType<QUrl>() ? source.toUrl().toString() : source.toString();
    if (link.startsWith(prefix))
        found << QString::fromLatin1(root->metaObject()->className()) + QLatin1Char(' ') + link;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found << pagedPictures(child, prefix, shownOnly);
    return found;
}

} // namespace

Q_DECLARE_METATYPE(PagedHolderState)

// Every paged page, rendered in the root view, in each state of the holder behind it: the
// spinner while the first load runs, the error view with "重试" after a failure, the empty view,
// the rows; never another view beside it, and never the end-of-list text over nothing.
class TestPagedPageViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_recorder = std::make_unique<qmltest::WarningRecorder>(); }
    void cleanup()
    {
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
        m_recorder.reset();
    }

    void showsTheStateOfItsList_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<PagedHolderState>("state");
        const QList<std::pair<const char *, PagedHolderState>> states{{"loading", PagedHolderState::Loading},
                                                                 {"failed", PagedHolderState::Failed},
                                                                 {"empty", PagedHolderState::Empty},
                                                                 {"loaded", PagedHolderState::Loaded}};
        for (const char *page : {"works", "drafts", "templates", "template search", "featured music", "my music",
                                 "order records", "packages", "consumption", "device list", "voices"}) {
            for (const auto &[name, state] : states)
                QTest::addRow("%s, %s", page, name) << QString::fromUtf8(page) << state;
        }
    }
    void showsTheStateOfItsList()
    {
        QFETCH(QString, page);
        QFETCH(PagedHolderState, state);
        const PagedPage shape = pagedPages().value(page);
        PagedViewFixture f;
        switch (state) {
        case PagedHolderState::Loading: f.service.delay(shape.path, 60000); break;
        case PagedHolderState::Failed:
            f.service.failNext("GET", shape.path, 500, QStringLiteral("internal_server_error"), kPagedFailure);
            break;
        case PagedHolderState::Empty:
            if (shape.empty)
                shape.empty(f);
            break;
        case PagedHolderState::Loaded: shape.fill(f); break;
        }
        QVERIFY(f.start());
        QPointer<QQuickItem> root = shape.open(f);
        QVERIFY(root);
        QTRY_VERIFY(f.service.count("GET", shape.path) > 0);
        if (state != PagedHolderState::Loading)
            QTRY_VERIFY(f.settled());
        QCoreApplication::processEvents();
        QVERIFY(root);

        // The answer's last hops (the request's resumption, the list's change) take turns of their own.
        QTRY_COMPARE(qmltest::showsText(root, shape.errorText), state == PagedHolderState::Failed);
        QTRY_COMPARE(pagedShows(root, shape.loadingName), state == PagedHolderState::Loading);
        if (state == PagedHolderState::Failed && shape.retry)
            QVERIFY(qmltest::showsText(root, QStringLiteral("重试")));
        QCOMPARE(qmltest::showsText(root, shape.emptyText), state == PagedHolderState::Empty);
        QCOMPARE(pagedShowsRows(root, shape.rowsName), state == PagedHolderState::Loaded);
        if (state != PagedHolderState::Loaded)
            QVERIFY(!qmltest::showsText(root, QStringLiteral("没有更多了")));
    }

    // A category of 选主播 whose voices failed to load shows why with "重试", not "暂无发音人";
    // "重试" shows the skeleton while it asks again, then the voices.
    void aFailedVoiceCategoryComesBackByRetry()
    {
        const PagedPage shape = pagedPages().value(QStringLiteral("voices"));
        PagedViewFixture f;
        f.service.failNext("GET", shape.path, 500, QStringLiteral("internal_server_error"), kPagedFailure);
        QVERIFY(f.start());
        QPointer<QQuickItem> page = shape.open(f);
        QVERIFY(page);
        QTRY_VERIFY(qmltest::showsText(page, kPagedFailure));
        QVERIFY(!qmltest::showsText(page, shape.emptyText));
        QTRY_VERIFY(!f.harness.routerView()->property("busy").toBool()); // slid in: the click lands on the button
        QQuickItem *retry = qmltest::findText(page, QStringLiteral("重试"));
        QVERIFY(retry && qmltest::showsText(page, QStringLiteral("重试")));
        f.service.delay(shape.path, 1000);
        qmltest::click(retry);
        QTRY_VERIFY(pagedShows(page, shape.loadingName));
        QVERIFY(!qmltest::showsText(page, kPagedFailure));
        QTRY_COMPARE(f.service.count("GET", shape.path), 2); // the stand-in holds it on the clock
        f.clock.advance(1000ms);
        QTRY_VERIFY(pagedShowsRows(page, shape.rowsName));
        QVERIFY(!pagedShows(page, shape.loadingName));
        QVERIFY(!qmltest::showsText(page, kPagedFailure));
    }

    // Maximised on a tall screen, a first page of 20 short rows leaves the list unfilled and
    // unscrollable: it asks for its second page by itself, without a word in the log, also when
    // 我的音乐 was laid out beside the tab on show and is tapped afterwards.
    void aTallScreenReachesTheSecondPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("my music") << QStringLiteral("my music");
        QTest::newRow("consumption") << QStringLiteral("consumption");
    }
    void aTallScreenReachesTheSecondPage()
    {
        QFETCH(QString, page);
        const PagedPage shape = pagedPages().value(page);
        PagedViewFixture f;
        f.orders->seedAccount(kPagedUser); // 45 records
        QList<QJsonObject> &tracks = f.catalogue->userBgm[kPagedUser];
        for (int i = 0; i < 30; ++i) {
            tracks.append(QJsonObject{{"id", QStringLiteral("um%1").arg(i + 1)},
                                      {"name", QStringLiteral("曲目%1").arg(i + 1)},
                                      {"audio_url", "/static/audio/music_2.mp3"}});
        }
        QVERIFY(f.start());
        f.harness.window->resize(1600, 1421);
        QQuickItem *root = nullptr;
        if (page == QLatin1String("my music")) {
            root = pagedPush(f, QStringLiteral("musicPicker"));
            QVERIFY(root);
            QTRY_VERIFY(f.settled());
            QQuickItem *segment = qmltest::findItem(root, QStringLiteral("segment1"));
            QVERIFY(segment);
            QMetaObject::invokeMethod(segment, "clicked");
        } else {
            root = shape.open(f);
        }
        QVERIFY(root);
        QTRY_VERIFY(pagedShowsRows(root, shape.rowsName));
        const auto pages = [&] {
            QCoreApplication::processEvents();
            return f.service.requests("GET", shape.path).size();
        };
        QTRY_COMPARE(pages(), 2);
    }

    // A sign-out empties the shared drafts: the page shows what a signed-out opening shows (the
    // service's refusal and "重试"), never a spinner with no request out; a new sign-in while the
    // page is open brings the drafts back.
    void draftsComeBackAfterANewSignIn()
    {
        PagedViewFixture f;
        f.works->add(QStringLiteral("draft"), pagedWorkParam(QStringLiteral("草稿")));
        QVERIFY(f.start());
        QPointer<QQuickItem> page = pagedPush(f, QStringLiteral("myDrafts"));
        QVERIFY(page);
        QTRY_VERIFY(pagedShowsRows(page, QStringLiteral("workList")));

        AuthNotifier &auth = f.harness.container->read(authProvider);
        const int signedInRequests = f.service.count("GET", QStringLiteral("/api/v1/dubbing-works"));
        QCoro::waitFor(auth.localLogout());
        QTRY_VERIFY(f.service.count("GET", QStringLiteral("/api/v1/dubbing-works")) > signedInRequests);
        QTRY_VERIFY(f.settled());
        // The refusal reaches the view a turn or two after its answer.
        QVERIFY(page);
        QTRY_VERIFY(qmltest::showsText(page, QStringLiteral("重试")));
        QVERIFY(!pagedShowsRows(page, QStringLiteral("workList")));
        QVERIFY(!pagedShows(page, QStringLiteral("loadingIndicator")));

        const int requests = f.service.count("GET", QStringLiteral("/api/v1/dubbing-works"));
        QCoro::waitFor(auth.loginWithPhoneCode(kPagedPhone, QLatin1String(FakeAuthRoutes::devCode)));
        QTRY_VERIFY(f.service.count("GET", QStringLiteral("/api/v1/dubbing-works")) > requests);
        QTRY_VERIFY(f.settled());
        QTRY_VERIFY(pagedShowsRows(page, QStringLiteral("workList")));
        QVERIFY(!pagedShows(page, QStringLiteral("loadingIndicator")));
    }

    // The banner's page dots are drawn where nothing covers them: above the category card that
    // overlaps the carousel's foot, at a narrow and a wide window.
    void bannerDotsClearTheCategoryCard_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("360") << 360;
        QTest::newRow("1600") << 1600;
    }
    void bannerDotsClearTheCategoryCard()
    {
        QFETCH(int, width);
        PagedViewFixture f;
        for (int i = 1; i <= 3; ++i) {
            const QString path = QStringLiteral("/static/banners/%1.png").arg(i);
            f.catalogue->addMedia(path, [i] { return fakecatalogue::paintedPng(160, 90, i); });
            f.catalogue->banners.append(QJsonObject{{"image_url", path}});
        }
        QVERIFY(f.start());
        f.harness.window->resize(width, 1000);
        f.router().go(QStringLiteral("/home"));
        QQuickItem *carousel = nullptr;
        QTRY_VERIFY((carousel = qmltest::findItem(f.harness.window->contentItem(), QStringLiteral("homeBanners")))
                    && carousel->isVisible());
        auto *dots = carousel->property("dots").value<QQuickItem *>();
        QVERIFY(dots);
        QTRY_VERIFY(dots->isVisible() && dots->width() > 0);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = qmltest::findItem(f.harness.window->contentItem(), QStringLiteral("homeCategoryCard")))
                    && card->isVisible() && card->height() > 0);
        QTRY_VERIFY(f.settled());
        QCoreApplication::processEvents();

        const QRectF onCard = dots->mapRectToItem(card, dots->boundingRect());
        QVERIFY2(!card->boundingRect().intersects(onCard),
                 qPrintable(QStringLiteral("dots %1,%2 %3x%4 under a card of %5x%6")
                                .arg(onCard.x()).arg(onCard.y()).arg(onCard.width()).arg(onCard.height())
                                .arg(card->width()).arg(card->height())));
        // Still on the pictures, not below them.
        QVERIFY(carousel->boundingRect().contains(dots->mapRectToItem(carousel, dots->boundingRect())));
    }

    // A category that the keyboard reached keeps the focus, with its ring, when the featured
    // templates arrive below it: the list's first card does not take the focus.
    void featuredArrivingLeavesTheKeyboardFocus()
    {
        PagedViewFixture f;
        f.catalogue->templates.insert(QStringLiteral("c1"), {fakecatalogue::templateObject(QStringLiteral("t1"), QStringLiteral("开业"),
                                                                                     QStringLiteral("欢迎光临"), 1, QString())});
        f.service.delay(QStringLiteral("/api/v1/templates"), 1000);
        QVERIFY(f.start());
        f.router().go(QStringLiteral("/home"));
        QQuickItem *category = nullptr;
        QTRY_VERIFY((category = qmltest::findItem(f.harness.window->contentItem(), QStringLiteral("homeCategory")))
                    && category->isVisible());
        QTRY_VERIFY(f.service.count("GET", QStringLiteral("/api/v1/templates")) > 0);
        category->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *ring = qmltest::findItem(category, QStringLiteral("focusRing"));
        QVERIFY(ring->isVisible());

        f.clock.advance(1000ms);
        QTRY_VERIFY(f.settled());
        QQuickItem *make = nullptr;
        QTRY_VERIFY((make = qmltest::findItem(f.harness.window->contentItem(), QStringLiteral("templateMake")))
                    && make->isEnabled());
        QCOMPARE(f.harness.window->activeFocusItem(), category);
        QVERIFY(ring->isVisible());
    }

    // Whatever link the service sends, no picture of the app loads a local file by it: with every
    // link of every answer turned into a file: link, no picture of a page or dialog that shows
    // the service's pictures takes one. The same place with the links left as they are shows at
    // least one of the service's pictures, so the check sees each place with its pictures on screen.
    void servicePicturesNeverLoadLocalFiles_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("picture"); // a part of the link of a picture the place shows
        QTest::addColumn<bool>("local");
        const QList<std::pair<const char *, const char *>> places{
            {"home", "/static/banners/"},     {"popup", "/static/images/popup-home.png"},
            {"templates", "/static/speakers/"}, {"template search", "/static/speakers/"},
            {"voices", "/static/speakers/"},  {"editor", "/static/speakers/"},
            {"works", "/static/speakers/"},   {"drafts", "/static/speakers/"},
            {"send page's works", "/static/speakers/"}, {"profile", "/static/images/avatar.png"}};
        for (const auto &[place, picture] : places) {
            QTest::addRow("%s, web links", place) << QString::fromUtf8(place) << QString::fromUtf8(picture) << false;
            QTest::addRow("%s, local links", place) << QString::fromUtf8(place) << QString::fromUtf8(picture) << true;
        }
    }
    void servicePicturesNeverLoadLocalFiles()
    {
        QFETCH(QString, place);
        QFETCH(QString, picture);
        QFETCH(bool, local);
        PagedViewFixture f;
        f.catalogue->seedSamples();
        pagedPages().value(QStringLiteral("templates")).fill(f);
        f.works->add(QStringLiteral("completed"), pagedWorkParam(QStringLiteral("春天")));
        f.works->add(QStringLiteral("draft"), pagedWorkParam(QStringLiteral("草稿")));
        f.auth->avatarPath = QStringLiteral("/static/images/avatar.png");
        // It serves the avatar and the popup's picture too.
        FakeProfileRoutes *profile = FakeProfileRoutes::install(f.service);
        if (place == QLatin1String("popup"))
            profile->setPopups(
                QStringLiteral("home"), QStringLiteral("enter"),
                {QJsonObject{{"name", "popup-home"}, {"image_url", "/static/images/popup-home.png"},
                             {"button_text", QStringLiteral("查看")}, {"action", "jump_page@/help"}, {"force", false}}});
        FakeService &service = f.service;
        if (local) {
            service.rewriteAnswers([&service](FakeReply &reply) {
                reply.body.replace(service.url(QStringLiteral("/static/")).toString().toUtf8(), "file:///scan/");
            });
        }
        QVERIFY(f.start());
        const QHash<QString, std::function<void()>> open{
            {QStringLiteral("home"), [&] { f.router().go(QStringLiteral("/home")); }},
            {QStringLiteral("popup"), [&] { f.router().go(QStringLiteral("/home")); }},
            {QStringLiteral("templates"), [&] { pagedPush(f, QStringLiteral("templates")); }},
            {QStringLiteral("template search"), [&] { pagedPages().value(QStringLiteral("template search")).open(f); }},
            {QStringLiteral("voices"), [&] { pagedPush(f, QStringLiteral("speakerPicker")); }},
            {QStringLiteral("editor"), [&] { pagedPush(f, QStringLiteral("dubbing")); }},
            {QStringLiteral("works"), [&] { f.router().go(QStringLiteral("/works")); }},
            {QStringLiteral("drafts"), [&] { pagedPush(f, QStringLiteral("myDrafts")); }},
            {QStringLiteral("send page's works"), [&] { pagedPush(f, QStringLiteral("selectWorks")); }},
            {QStringLiteral("profile"), [&] { f.router().go(QStringLiteral("/profile")); }},
        };
        QVERIFY(open.contains(place));
        open.value(place)();
        pumpEvents();
        QTRY_VERIFY(f.settled());
        pumpEvents();
        QTRY_VERIFY(f.settled());
        QQuickItem *window = f.harness.window->contentItem();
        if (local) {
            // A hidden picture loads too: every item is looked over.
            const QStringList loaded = pagedPictures(window, QStringLiteral("file:"), false);
            QVERIFY2(loaded.isEmpty(), qPrintable(loaded.join(QStringLiteral(", "))));
        } else {
            const QString link = service.url(picture).toString();
            QTRY_VERIFY2(!pagedPictures(window, link, true).isEmpty(), qPrintable(link + QStringLiteral(" not on show")));
        }
    }

    // The search page over the template page keeps its word and results when the template page's
    // categories arrive underneath it; the template page takes its first tab once it shows again.
    void categoriesArrivingUnderTheSearchLeaveItAlone()
    {
        const QString categoriesPath = QStringLiteral("/api/v1/templates/categories");
        PagedViewFixture f;
        pagedPages().value(QStringLiteral("templates")).fill(f);
        f.service.delay(categoriesPath, 2000);
        QVERIFY(f.start());
        QPointer<QQuickItem> templates = pagedPush(f, QStringLiteral("templates"));
        QTRY_COMPARE(f.service.count("GET", categoriesPath), 1);
        QPointer<QQuickItem> search = pagedPush(f, QStringLiteral("templateSearch"));
        QQuickItem *field = qmltest::findItem(search, QStringLiteral("templateSearchField"));
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("春节"));
        f.clock.advance(500ms);
        QTRY_VERIFY(pagedShowsRows(search, QStringLiteral("templateListView")));

        f.clock.advance(1500ms);
        QTRY_VERIFY(f.settled());
        QCoreApplication::processEvents();
        QVERIFY(templates && search);
        QVERIFY(pagedShowsRows(search, QStringLiteral("templateListView")));
        QVERIFY(!qmltest::showsText(search, QStringLiteral("输入关键词搜索模板")));
        const TemplateListUiState &ui = f.harness.container->read(templateListUiProvider).state();
        QCOMPARE(ui.search.keyword, QStringLiteral("春节"));
        QCOMPARE(ui.selectedCategoryId, std::nullopt);

        QVERIFY(f.router().pop());
        QTRY_COMPARE(f.harness.currentRootPage(), templates.data());
        // The tab is taken once the page shows, which is when its slide back in comes to rest.
        QTRY_COMPARE(ui.selectedCategoryId, std::optional<QString>(QStringLiteral("c1")));
        QTRY_VERIFY(pagedShowsRows(templates, QStringLiteral("templateListView")));
    }

private:
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
};

QTEST_MAIN(TestPagedPageViews)
#include "test_paged_page_views.moc"
