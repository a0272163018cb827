#include "devsim/sim_loudspeaker.h"
#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/pages/login_page_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/device_list_page_state.h"
#include "features/device/pages/device_manage_page_state.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/device/pages/select_works_page_state.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/orders/pages/purchase_package_page_state.h"
#include "features/orders/pages/quota_list_page_states.h"
#include "features/orders/providers/purchase_package_notifier.h"
#include "features/profile/pages/feedback_page_state.h"
#include "features/profile/pages/profile_page_state.h"
#include "features/works/pages/work_list_page_state.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/pages/page_state.h"
#include "shared/services/music_player.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/services/toaster.h"
#include "shared/services/wechat_sdk.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_toaster.h"
#include "support/fake_wechat_sdk.h"
#include "support/manual_clock.h"
#include "ui/fast_animations.h"
#include "ui/root_view_harness.h"

#include <QNetworkReply>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr int kHeldMs = 5000;

// A page's state object, wherever the view put the page.
template<typename State>
State *stateIn(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (auto *state = item->findChild<State *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    for (QQuickItem *child : item->childItems()) {
        if (State *state = stateIn<State>(child))
            return state;
    }
    return nullptr;
}

// The work the works picker sends, its audio served by the stand-in.
const QString kHeldWork = QStringLiteral("w-held");
const QString kHeldFile = QStringLiteral("held.mp3");

QList<quint64> keysOf(const QList<RoutePage> &stack)
{
    QList<quint64> keys;
    for (const RoutePage &page : stack)
        keys << page.key;
    return keys;
}
} // namespace

// Every page of the route table, left every way while the stand-in holds every answer, then the
// answers released: what the page started ends with it. No sound plays, nothing is said, nothing
// navigates, no request follows from a late answer, and the stack the user now sees stays as it is.
class TestPagesEndTheirWork : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    RootViewHarness m_harness{&m_clock};
    FastAnimations m_animations{8};
    std::shared_ptr<FakeToaster> m_toaster = std::make_shared<FakeToaster>();
    // WeChat is there and takes a payment without ever answering.
    std::shared_ptr<FakeWechatSdk> m_wechat = std::make_shared<FakeWechatSdk>();
    // Paths of work that runs on after its page left on purpose (a payment): its requests may follow.
    QStringList m_runsOn;
    // One loudspeaker around, bound to the account.
    SimLoudspeaker *m_speaker = nullptr;
    // The editor's synthesis, mix and export.
    std::shared_ptr<FakeJobs> m_jobs;

    Router &router() { return m_harness.router(); }
    bool requestOut() const { return apiRequestOut(*m_harness.container); }
    // Every request of the client still out has reached the stand-in since its `from`-th request.
    bool everyReplyReached(qsizetype from) const
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QStringList arrived;
        const QList<FakeRequest> all = m_harness.service.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            arrived << QString::fromLatin1(all.at(i).method) + u' ' + all.at(i).path;
        const ApiClient &api = m_harness.container->read(apiClientProvider);
        for (const QNetworkReply *reply : api.findChildren<QNetworkReply *>()) {
            if (reply->isFinished())
                continue;
            QByteArray method = reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
            if (method.isEmpty()) {
                switch (reply->operation()) {
                case QNetworkAccessManager::GetOperation: method = "GET"; break;
                case QNetworkAccessManager::PostOperation: method = "POST"; break;
                case QNetworkAccessManager::PutOperation: method = "PUT"; break;
                case QNetworkAccessManager::DeleteOperation: method = "DELETE"; break;
                default: method = "HEAD"; break;
                }
            }
            if (!arrived.removeOne(QString::fromLatin1(method) + u' ' + reply->url().path()))
                return false;
        }
        return true;
    }
    // Runs the view's posted work and lets what was sent reach the stand-in, without moving the
    // clock: until the stand-in has seen no new request for a few turns.
    void pump()
    {
        qsizetype seen = -1;
        for (int still = 0, turns = 0; still < 5 && turns < 500; ++turns) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const qsizetype now = m_harness.service.requests().size();
            still = now == seen ? still + 1 : 0;
            seen = now;
        }
    }
    QmlDialogService &dialogs()
    {
        return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
    }
    bool playing()
    {
        ProviderContainer &c = *m_harness.container;
        return c.read(musicPlayerProvider).state().isPlaying
            || c.read(audioPlayerProvider).state().status == PlayerStatus::playing;
    }

    // Opens the page of a press on an account's page, with what it needs, and presses it with every
    // answer of the stand-in held.
    void pressOnAccountPage(const QString &press, const QString &way)
    {
        AuthNotifier &auth = m_harness.container->read(authProvider);
        const bool signIn = press == QStringLiteral("获取验证码") || press == QStringLiteral("登录");
        if (signIn) {
            QCoro::waitFor(auth.localLogout());
            m_harness.go(QStringLiteral("/home"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        }
        const QHash<QString, QString> routes{{QStringLiteral("获取验证码"), QStringLiteral("login")},
                                             {QStringLiteral("登录"), QStringLiteral("captcha")},
                                             {QStringLiteral("提交"), QStringLiteral("feedback")},
                                             {QStringLiteral("立即支付"), QStringLiteral("purchasePackage")},
                                             {QStringLiteral("消费记录 refresh"), QStringLiteral("orderRecord")},
                                             {QStringLiteral("剩余条数 refresh"), QStringLiteral("myPackage")},
                                             {QStringLiteral("profile refresh"), QStringLiteral("profile")}};
        const QString phone = QStringLiteral("13800138000");
        const QVariant extra =
            press == QStringLiteral("登录") ? QVariant::fromValue(phoneLoginCaptchaArgs(phone, 60, 6)) : QVariant();
        QVERIFY(m_harness.openSampleRoute(routes.value(press), extra));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QVERIFY(settleWithEvents(m_clock, [this] { return !requestOut(); }, 30s, 100ms, [this] { return requestOut(); }));
        pump();
        QQuickItem *page = m_harness.currentRootPage();
        if (press == QStringLiteral("获取验证码")) {
            auto *login = stateIn<LoginPageState>(page);
            QVERIFY(login);
            login->setPhone(phone);
            login->setAgreed(true);
            m_harness.service.delayAll(kHeldMs);
            login->sendCode();
        } else if (press == QStringLiteral("登录")) {
            auto *captcha = stateIn<CaptchaPageState>(page);
            QVERIFY(captcha);
            m_harness.service.delayAll(kHeldMs);
            captcha->setCode(QLatin1String(FakeAuthRoutes::devCode));
        } else if (press == QStringLiteral("提交")) {
            auto *feedback = stateIn<FeedbackPageState>(page);
            QVERIFY(feedback);
            feedback->setText(QStringLiteral("希望多一些方言发音人"));
            m_harness.service.delayAll(kHeldMs);
            feedback->submit();
        } else if (press == QStringLiteral("立即支付")) {
            auto *purchase = stateIn<PurchaseDubbingPackagePageState>(page);
            QVERIFY(purchase && purchase->offer() && purchase->offer()->selectedPackage());
            // The payment is the account's: a leave lets it run on (its order and prepay go out),
            // only the end of its session stops it.
            const bool endsSession = way == QLatin1String("sign-out") || way == QLatin1String("lost session");
            if (!endsSession)
                m_runsOn = {QStringLiteral("/api/v1/orders"), QStringLiteral("/api/v1/payments/")};
            m_harness.service.delayAll(kHeldMs);
            purchase->purchase();
        } else if (press == QStringLiteral("profile refresh")) {
            ProfilePageState *profile = nullptr;
            QTRY_VERIFY((profile = stateIn<ProfilePageState>(m_harness.window->contentItem())));
            m_harness.service.delayAll(kHeldMs);
            profile->refresh();
        } else {
            auto *list = stateIn<QuotaListPageState>(page);
            QVERIFY(list);
            m_harness.service.delayAll(kHeldMs);
            [[maybe_unused]] auto refreshing = list->refresh();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_harness.addSampleRoutes();
        m_harness.beforeMount = [this](ProviderContainer &c) {
            c.overrideWith<Toaster>(toasterProvider, m_toaster);
            c.overrideWith<WechatSdk>(wechatSdkProvider, m_wechat);
        };
        QVERIFY(m_harness.start());
        QJsonObject param{{"dubbing_name", "留住的作品"}, {"speaker_id", 1}, {"text", "留住"}, {"text_len", 2}};
        param.insert("audio_url", m_harness.service.baseUrl().toString() + FakeWorkAudio::pathOf(kHeldWork));
        m_harness.works->add(QStringLiteral("completed"), param, kHeldWork);
        m_animations.install();
        QVERIFY(m_harness.signIn());
        SimAdvertising ad;
        ad.pid = 0x03E8;
        m_speaker = SimLoudspeaker::create(*m_harness.central, ad.macText(), ad);
        m_speaker->targetInfo.pid = 0x03E8;
        // Its idle notifications keep the link up, as a real loudspeaker's do, while the table's
        // waits run the clock on (a silent one is dropped by the heartbeat after 3 s).
        m_speaker->addStorage(1);
        m_jobs = addDubbingJobRoutes(m_harness.service);
        m_harness.deviceBindings->add(QStringLiteral("u13800138000"),
                                      QJsonObject{{"device_mac", ad.macText()}, {"device_name", "Tallibox-S1"},
                                                  {"vid", 0x05D6}, {"pid", 0x03E8}});
    }

    void init()
    {
        m_harness.service.delayAll(0);
        m_runsOn.clear();
        m_harness.fileDialogs->holdAnswers = false;
        if (!m_harness.container->read(authProvider).isAuthenticated())
            QVERIFY(m_harness.signIn());
        m_harness.go(QStringLiteral("/home"));
        settleWithEvents(m_clock, [this] { return !requestOut(); }, 30s, 100ms, [this] { return requestOut(); });
        m_toaster->texts.clear();
        m_toaster->snackBars.clear();
    }

    static QStringList ways()
    {
        // ctest runs the ways side by side, one each as its part.
        const QString only = qEnvironmentVariable("MIRAVO_TEST_PART");
        if (!only.isEmpty())
            return QStringList{only};
        return QStringList{QStringLiteral("back"),     QStringLiteral("popToFirst"), QStringLiteral("go to a tab"),
                           QStringLiteral("replaced"), QStringLiteral("sign-out"),   QStringLiteral("lost session")};
    }
    void leave(const QString &way)
    {
        if (way == QLatin1String("back")) {
            router().handleBack();
        } else if (way == QLatin1String("popToFirst")) {
            router().popToFirst();
        } else if (way == QLatin1String("go to a tab")) {
            router().go(QStringLiteral("/works"));
        } else if (way == QLatin1String("replaced")) {
            [[maybe_unused]] auto replacing =
                router().pushReplacementNamed(router().rootStack().last().key, QStringLiteral("help"));
        } else if (way == QLatin1String("sign-out")) {
            QCoro::waitFor(m_harness.container->read(authProvider).logout());
        } else {
            Q_EMIT m_harness.container->read(apiClientProvider).sessionInvalid();
        }
    }
    // Whatever was held comes now; then the stack is as it was after the leave, nothing more was
    // said, and no request followed but for the pictures the views draw (the page now on top draws
    // its cards) and the sign-out's own call (it leaves without waiting and may reach the stand-in
    // late). Signed out, what asks again asks as nobody: nothing of the ended account goes out, and
    // a page that lists the account's things asks for a sign-in, the new session's login.
    void releaseAndCompare(const QString &way, const QList<quint64> &stack, const QStringList &said,
                           qsizetype requests)
    {
        m_harness.service.delayAll(0);
        settleWithEvents(m_clock, [] { return false; }, std::chrono::milliseconds(kHeldMs + 1000), 100ms,
                         [this] { return requestOut(); });
        pump();

        QList<quint64> now = keysOf(router().rootStack());
        if (way == QLatin1String("sign-out") && router().location() == QLatin1String("/login"))
            now.removeLast();
        QCOMPARE(now, stack);
        QCOMPARE(m_toaster->texts + m_toaster->snackBars, said);
        QStringList later;
        const QList<FakeRequest> all = m_harness.service.requests();
        for (qsizetype i = requests; i < all.size(); ++i) {
            const QString request = QString::fromLatin1(all.at(i).method) + u' ' + all.at(i).path;
            if (all.at(i).path.startsWith(QLatin1String("/static/")) || request == QLatin1String("POST /api/v1/auth/logout"))
                continue;
            if (way == QLatin1String("sign-out") && all.at(i).user.isEmpty())
                continue;
            const QString path = all.at(i).path;
            if (std::any_of(m_runsOn.cbegin(), m_runsOn.cend(), [&path](const QString &p) { return path.startsWith(p); }))
                continue;
            later << request;
        }
        QVERIFY2(later.isEmpty(), qPrintable(later.join(u'\n')));
    }

    void pageWorkEndsWithThePage_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("way");
        for (const RouteDefinition &route : m_harness.router().routes()) {
            // The splash is the boot's; the web page closes itself once the browser has its address.
            if (route.tab >= 0 || route.name == QLatin1String("splash") || route.name == QLatin1String("webView"))
                continue;
            for (const QString &way : ways())
                QTest::addRow("%s, %s", qPrintable(route.name), qPrintable(way)) << route.name << way;
        }
    }
    void pageWorkEndsWithThePage()
    {
        QFETCH(QString, route);
        QFETCH(QString, way);
        const qsizetype before = m_harness.service.requests().size();
        m_harness.service.delayAll(kHeldMs);
        m_harness.openSampleRoute(route);
        // The page is shown and has started what it starts.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();
        const QStringList saidBefore = m_toaster->texts + m_toaster->snackBars;
        // The page's work's owner (pages with a State): the leave itself ends it, whatever the way.
        const quint64 page = router().rootStack().last().key;
        const auto *state = stateIn<PageState>(m_harness.currentRootPage());
        const WorkScopePtr work = state ? state->scope() : WorkScopePtr();

        leave(way);
        QVERIFY(!work || router().hasPage(page) || work->isEnded());
        // The leave is done: what the page now on top starts of its own is in before the answers.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();
        QVERIFY(QTest::qWaitFor([&] { return everyReplyReached(before); }, kStateWaitMs));
        const QList<quint64> stack = keysOf(router().rootStack());
        const qsizetype requests = m_harness.service.requests().size();
        // Nothing is said at the leave either (a sign-out's cancel is no failure), but the shell's
        // own hint when back reaches it.
        QStringList said = saidBefore;
        const QString exitHint = QStringLiteral("再次返回退出Miravo");
        if ((m_toaster->texts + m_toaster->snackBars).contains(exitHint) && !said.contains(exitHint))
            said << exitHint;

        releaseAndCompare(way, stack, said, requests);
        QVERIFY(!playing());
    }

    // The storage page over the device tab through 管理, its loudspeaker linked and listed.
    DeviceManagePageState *openStoragePage()
    {
        m_harness.openSampleRoute(QStringLiteral("deviceList"));
        DeviceListPageState *tab = nullptr;
        auto listed = [&] {
            tab = stateIn<DeviceListPageState>(m_harness.window->contentItem());
            return tab && tab->bindingCount() > 0;
        };
        if (!settleWithEvents(m_clock, listed, 10s, 100ms))
            return nullptr;
        tab->manageDevice(0);
        DeviceManagePageState *storage = nullptr;
        auto shown = [&] {
            storage = stateIn<DeviceManagePageState>(m_harness.currentRootPage());
            return storage && !storage->loading() && storage->fileCount() > 0
                && !m_harness.routerView()->property("busy").toBool();
        };
        return settleWithEvents(m_clock, shown, 10s, 100ms) ? storage : nullptr;
    }

    // Work a press starts on a page (a send, a bind, 管理, the storage page's delete, format and
    // refresh, the works picker's send, the RCSP bench's connect, upload and format, the music
    // upload's file dialog and its 上传, a works list's refresh and batch delete, a draft's opening
    // that refreshes the list first, and the account's pages below), left every way while the
    // simulated loudspeaker, the file dialog and the stand-in hold their answers, then the answers
    // released: nothing connects, is sent, stored, bound, opened or said afterwards. What is said at
    // the moment of the leave (a sign-out's) counts as said after it.
    void pressWorkEndsWithThePage_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("way");
        // The storage page's presses open it through 管理 before the 管理 row, whose flow left by
        // going to another tab still waits for the device tab.
        for (const char *press : {"send while connecting", "send while reading storage", "bind", "storage delete",
                                  "storage format", "storage refresh", "works picker send", "管理", "RCSP connect",
                                  "RCSP upload", "RCSP format", "本地导入", "上传", "refresh", "open a draft",
                                  "batch delete"}) {
            for (const QString &way : ways()) {
                // The device tab is the shell's first page: back and popToFirst do not leave it. The
                // send's progress dialog refuses back.
                const QString name = QString::fromUtf8(press);
                const bool first = way == QLatin1String("back") || way == QLatin1String("popToFirst");
                if (name == QStringLiteral("管理") && first)
                    continue;
                // The developer bench is not the account's: a sign-out leaves it open and working.
                const bool signedOut = way == QLatin1String("sign-out") || way == QLatin1String("lost session");
                if (name.startsWith(QLatin1String("RCSP")) && signedOut)
                    continue;
                if ((name.startsWith(QLatin1String("send")) || name == QLatin1String("works picker send"))
                    && way == QLatin1String("back"))
                    continue;
                // The upload's progress refuses back; in select mode back leaves select mode.
                if ((name == QStringLiteral("上传") || name == QLatin1String("batch delete"))
                    && way == QLatin1String("back"))
                    continue;
                QTest::addRow("%s, %s", press, qPrintable(way)) << name << way;
            }
        }
        // The account's pages: each press sends one request, which the stand-in holds.
        for (const char *press : {"获取验证码", "登录", "提交", "立即支付", "消费记录 refresh", "剩余条数 refresh",
                                  "profile refresh"}) {
            const QString name = QString::fromUtf8(press);
            for (const QString &way : ways()) {
                // The sign-in pages show while nobody is signed in: no session to end.
                const bool signedOut = name == QStringLiteral("获取验证码") || name == QStringLiteral("登录");
                const bool endsSession = way == QLatin1String("sign-out") || way == QLatin1String("lost session");
                // The profile tab is in the shell: back and popToFirst do not leave it.
                const bool first = way == QLatin1String("back") || way == QLatin1String("popToFirst");
                // The feedback's loading dialog refuses back while it sends.
                const bool refused = name == QStringLiteral("提交") && way == QLatin1String("back");
                if ((signedOut && endsSession) || (name == QLatin1String("profile refresh") && first) || refused)
                    continue;
                QTest::addRow("%s, %s", press, qPrintable(way)) << name << way;
            }
        }
        // The editor's 下载 (the export and its panel), 完成并试听 (synthesis, mix, preview) and
        // 保存草稿. The running export refuses every navigation ("正在导出，请稍候"): it is left by
        // the session's end only. The save's loading dialog refuses back; the save is left by a
        // navigation or the session's end.
        for (const char *press : {"下载", "完成并试听", "保存草稿"}) {
            for (const QString &way : ways()) {
                const QString name = QString::fromUtf8(press);
                const bool navigates = way != QLatin1String("sign-out") && way != QLatin1String("lost session");
                if (name == QStringLiteral("下载") && navigates)
                    continue;
                if (name == QStringLiteral("保存草稿") && way == QLatin1String("back"))
                    continue;
                QTest::addRow("%s, %s", press, qPrintable(way)) << name << way;
            }
        }
    }
    void pressWorkEndsWithThePage()
    {
        QFETCH(QString, press);
        QFETCH(QString, way);
        if (press == QStringLiteral("下载") || press == QStringLiteral("完成并试听")
            || press == QStringLiteral("保存草稿")) {
            editorPressEndsWithThePage(press, way);
            return;
        }
        SimDevice &device = m_speaker->device();
        if (device.isConnected())
            device.dropLink();
        m_speaker->faults.clear();
        const bool atStorage = press == QLatin1String("send while reading storage");
        // These presses work on a link made first.
        const bool linked = press.startsWith(QLatin1String("storage")) || press == QLatin1String("works picker send")
                            || press == QLatin1String("RCSP upload") || press == QLatin1String("RCSP format");
        device.connectLatency = atStorage || linked ? 0ms : std::chrono::milliseconds(kHeldMs);
        if (atStorage)
            m_speaker->delayReplies(RcspOpCode::GetSysInfo, std::chrono::milliseconds(kHeldMs), -1);
        const int attempts = device.connectAttempts;
        const int sysInfoRequests = m_speaker->sysInfoRequests;
        auto found = [this](auto *state) {
            return settleWithEvents(m_clock, [state] { return state && state->deviceCount() > 0; }, 10s, 100ms);
        };
        // The request of the press, held by the stand-in.
        QByteArray heldMethod;
        QString heldPath;
        qsizetype before = 0;
        auto sent = [&] {
            const QList<FakeRequest> all = m_harness.service.requests();
            for (qsizetype i = before; i < all.size(); ++i) {
                if (all.at(i).method == heldMethod && all.at(i).path == heldPath)
                    return true;
            }
            return false;
        };
        auto hold = [&](const char *method, const QString &path) {
            heldMethod = method;
            heldPath = path;
            before = m_harness.service.requests().size();
            m_harness.service.delayAll(kHeldMs);
        };
        auto listed = [this](WorkListPageState *list) {
            return settleWithEvents(m_clock, [list] { return list && list->model().rowCount() > 0; }, 10s, 100ms,
                                    [this] { return requestOut(); });
        };
        const QString works = QStringLiteral("/api/v1/dubbing-works");
        const qsizetype dialogsShown = m_harness.fileDialogs->shown.size();

        // What the held answer is, for the presses on a linked loudspeaker.
        std::function<bool()> reached = [&] {
            return atStorage ? m_speaker->sysInfoRequests > sysInfoRequests : device.connectAttempts > attempts;
        };
        auto sentFrames = [this](int opCode) {
            return std::count_if(m_speaker->received.cbegin(), m_speaker->received.cend(),
                                 [opCode](const RcspFrame &frame) { return frame.opCode == opCode; });
        };
        auto holdFrame = [&](int opCode) {
            m_speaker->delayReplies(opCode, std::chrono::milliseconds(kHeldMs), -1);
            reached = [sentFrames, opCode, before = sentFrames(opCode)] { return sentFrames(opCode) > before; };
        };
        auto confirm = [this](qsizetype asked) {
            return settleWithEvents(m_clock, [&] { return dialogs().openRequests().size() > asked; }, 10s, 100ms)
                && (dialogs().openRequests().last()->close(true), true);
        };

        const qsizetype requestsBefore = m_harness.service.requests().size();
        const QStringList accountPresses{QStringLiteral("获取验证码"), QStringLiteral("登录"), QStringLiteral("提交"),
                                         QStringLiteral("立即支付"), QStringLiteral("消费记录 refresh"),
                                         QStringLiteral("剩余条数 refresh"), QStringLiteral("profile refresh")};
        const bool onPage = accountPresses.contains(press);

        if (onPage) {
            pressOnAccountPage(press, way);
            if (QTest::currentTestFailed())
                return;
        } else if (press.startsWith(QLatin1String("storage")) || press == QLatin1String("works picker send")) {
            if (!m_speaker->entry(1, kHeldFile))
                m_speaker->addFile(1, kHeldFile, QByteArray(2048, 'a'));
            DeviceManagePageState *storage = openStoragePage();
            QVERIFY(storage);
            const qsizetype asked = dialogs().openRequests().size();
            if (press == QLatin1String("storage delete")) {
                holdFrame(RcspOpCode::FileBrowseDelete);
                storage->deleteAt(0);
                QVERIFY(confirm(asked));
            } else if (press == QLatin1String("storage format")) {
                holdFrame(RcspOpCode::FormatDevice);
                storage->clean();
                QVERIFY(confirm(asked));
            } else if (press == QLatin1String("storage refresh")) {
                holdFrame(RcspOpCode::StartFileBrowse);
                storage->reload();
            } else {
                storage->addAudio();
                SelectWorksPageState *picker = nullptr;
                auto pickerListed = [&] {
                    picker = stateIn<SelectWorksPageState>(m_harness.currentRootPage());
                    return picker && picker->status() == SelectWorksPageState::Status::Loaded;
                };
                QVERIFY(settleWithEvents(m_clock, pickerListed, 10s, 100ms));
                QAbstractListModel &pickerWorks = picker->model();
                for (int row = 0; row < pickerWorks.rowCount(); ++row) {
                    if (pickerWorks.index(row).data(SelectableWorksModel::IdRole).toString() == kHeldWork)
                        picker->toggle(row);
                }
                QCOMPARE(picker->tickedCount(), 1);
                // The download of its audio is held.
                m_harness.service.delayAll(kHeldMs);
                picker->confirm();
                reached = [this] {
                    const QList<FakeRequest> all = m_harness.service.requests();
                    return std::any_of(all.cbegin(), all.cend(), [](const FakeRequest &r) {
                        return r.path == FakeWorkAudio::pathOf(kHeldWork);
                    });
                };
            }
        } else if (press.startsWith(QLatin1String("RCSP"))) {
            m_harness.openSampleRoute(QStringLiteral("rcspTest"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *bench = stateIn<JieliRcspTestPageState>(m_harness.currentRootPage());
            QVERIFY(bench);
            bench->scanPressed();
            QVERIFY(found(bench));
            bench->connectRow(0);
            const qsizetype asked = dialogs().openRequests().size();
            if (press == QLatin1String("RCSP upload")) {
                QVERIFY(settleWithEvents(m_clock, [bench] { return bench->isReady(); }, 10s, 100ms));
                holdFrame(RcspOpCode::StartLargeFileTransfer);
                bench->uploadPressed();
            } else if (press == QLatin1String("RCSP format")) {
                QVERIFY(settleWithEvents(m_clock, [bench] { return bench->isReady(); }, 10s, 100ms));
                holdFrame(RcspOpCode::FormatDevice);
                bench->formatPressed();
                QVERIFY(confirm(asked));
            }
        } else if (press == QStringLiteral("管理")) {
            m_harness.openSampleRoute(QStringLiteral("deviceList"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            DeviceListPageState *tab = nullptr;
            QTRY_VERIFY((tab = stateIn<DeviceListPageState>(m_harness.window->contentItem())));
            QVERIFY(settleWithEvents(m_clock, [tab] { return tab->bindingCount() > 0; }, 10s, 100ms));
            tab->manageDevice(0);
        } else if (press == QStringLiteral("本地导入")) {
            m_harness.fileDialogs->holdAnswers = true;
            m_harness.openSampleRoute(QStringLiteral("uploadMusic"));
        } else if (press == QStringLiteral("上传")) {
            m_harness.openSampleRoute(QStringLiteral("uploadMusic"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *upload = stateIn<UploadLocalMusicPageState>(m_harness.currentRootPage());
            QVERIFY(settleWithEvents(m_clock, [upload] { return upload && upload->canUpload(); }, 10s, 100ms));
            hold("POST", QStringLiteral("/api/v1/upload/sign"));
            upload->upload();
        } else if (press == QLatin1String("refresh")) {
            // The drafts: the works tab that "go to a tab" opens reloads the works, which would
            // answer for a pull of the works.
            m_harness.openSampleRoute(QStringLiteral("myDrafts"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *list = stateIn<WorkListPageState>(m_harness.currentRootPage());
            QVERIFY(listed(list));
            // The pull fails once it is answered: only its end keeps "刷新失败" unsaid.
            m_harness.service.failNext("GET", works, 500, QStringLiteral("internal"));
            hold("GET", works);
            [[maybe_unused]] auto refreshing = list->refresh();
        } else if (press == QLatin1String("open a draft")) {
            m_harness.openSampleRoute(QStringLiteral("myDrafts"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *drafts = stateIn<MyDraftsPageState>(m_harness.currentRootPage());
            QVERIFY(listed(drafts));
            const quint64 page = router().rootStack().last().key;
            // The draft opened and left as it was: the refresh after the editor is the press's work.
            drafts->make(0);
            QTRY_VERIFY(router().rootStack().last().key != page);
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            pump();
            m_harness.releaseEditors();
            hold("GET", works);
            router().handleBack();
            QTRY_VERIFY(router().rootStack().last().key == page);
        } else if (press == QLatin1String("batch delete")) {
            m_harness.openSampleRoute(QStringLiteral("myDrafts"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *drafts = stateIn<MyDraftsPageState>(m_harness.currentRootPage());
            QVERIFY(listed(drafts));
            const qsizetype asked = dialogs().openRequests().size();
            drafts->longPress(0);
            drafts->deleteSelected();
            QTRY_VERIFY(dialogs().openRequests().size() > asked);
            hold("DELETE", works + u'/' + drafts->model().at(0)->id);
            dialogs().openRequests().last()->close(true);
        } else if (press == QLatin1String("bind")) {
            m_harness.openSampleRoute(QStringLiteral("deviceBind"));
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *bind = stateIn<ScanBindPageState>(m_harness.currentRootPage());
            QVERIFY(found(bind));
            bind->bind(0);
        } else {
            const QString sample = m_harness.files.filePath(QStringLiteral("Music/sample.mp3"));
            const QVariantMap extra{{QStringLiteral("filePath"), sample}, {QStringLiteral("fileName"), QStringLiteral("sample.mp3")}};
            m_harness.openSampleRoute(QStringLiteral("deviceSend"), extra);
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            auto *send = stateIn<DeviceSendPageState>(m_harness.currentRootPage());
            QVERIFY(found(send));
            send->toggleSelection(0);
            send->send();
        }
        if (onPage)
            reached = [&] { return m_harness.service.requests().size() > requestsBefore; };
        else if (press == QStringLiteral("本地导入"))
            reached = [&] { return m_harness.fileDialogs->shown.size() > dialogsShown; };
        else if (!heldPath.isEmpty())
            reached = [&] { return sent(); };
        // The press has reached the loudspeaker (or the stand-in, or the file dialog), which holds its answer.
        QVERIFY(settleWithEvents(m_clock, reached, 10s, 100ms));
        m_harness.service.delayAll(kHeldMs);
        pump();
        // A press may send more than one request: all of them are the press's, before the leave,
        // however late the network's thread hands them to the stand-in on a busy machine.
        QVERIFY(QTest::qWaitFor([&] { return everyReplyReached(requestsBefore); }, kStateWaitMs));
        const QStringList said = m_toaster->texts + m_toaster->snackBars;
        const qsizetype uploads = m_speaker->uploads.size();
        const qsizetype asked = dialogs().openRequests().size();

        leave(way);
        // A navigation away from a send asks first: 直接退出.
        const bool navigates = way != QLatin1String("sign-out") && way != QLatin1String("lost session");
        if (press.startsWith(QLatin1String("send")) && navigates) {
            QTRY_VERIFY(dialogs().openRequests().size() > asked);
            dialogs().openRequests().last()->close(false);
        }
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();
        // And what the leave sent (the page now on top's loads) is in before the count.
        QVERIFY(QTest::qWaitFor([&] { return everyReplyReached(requestsBefore); }, kStateWaitMs));
        // The press's own request is taken back by its end (its token), not left to be answered.
        // Not so for work that runs on after its page on purpose (a payment, a deletion the user
        // confirmed, which the account's list finishes), nor for a list's load, which is its
        // holder's (the works list a pull or a draft's opening reloads).
        const bool runsOn = press == QLatin1String("batch delete")
                            || std::any_of(m_runsOn.cbegin(), m_runsOn.cend(),
                                           [&heldPath](const QString &p) { return heldPath.startsWith(p); });
        if (!heldPath.isEmpty() && !runsOn && heldMethod != "GET") {
            const ApiClient &api = m_harness.container->read(apiClientProvider);
            for (const QNetworkReply *reply : api.findChildren<QNetworkReply *>()) {
                const bool held = reply->url().path() == heldPath
                                  && reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()
                                         == heldMethod;
                QVERIFY2(reply->isFinished() || !held, qPrintable(QString::fromLatin1(heldMethod) + u' ' + heldPath));
            }
        }
        const QList<quint64> stack = keysOf(router().rootStack());
        const qsizetype requests = m_harness.service.requests().size();
        const qsizetype frames = m_speaker->received.size();
        const qsizetype authMessages = m_speaker->authMessagesReceived.size();

        m_harness.fileDialogs->holdAnswers = false;
        m_harness.fileDialogs->releaseHeld();
        releaseAndCompare(way, stack, said, requests);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_speaker->uploads.size(), uploads);
        // The device tab stays in the shell while another tab shows: its 管理 goes on and opens
        // the storage page once the tab is on top again.
        if (press == QStringLiteral("管理") && way == QLatin1String("go to a tab"))
            return;
        // Nothing more reaches the loudspeaker (no handshake, no storage read, no upload); it may
        // have linked as it was asked, and that link is let go.
        QCOMPARE(m_speaker->received.size(), frames);
        QCOMPARE(m_speaker->authMessagesReceived.size(), authMessages);
        QVERIFY(!device.isConnected());
    }

private:
    // An editor with a voice and its text, the press made while the stand-in holds every answer,
    // then left: a navigation asks the leave question (直接退出; a preparation is cancelled by the
    // first way out, the second asks). Nothing is stored but the unsaved copy 直接退出 stores as
    // the editor goes, nothing plays, nothing is said or opened after.
    void editorPressEndsWithThePage(const QString &press, const QString &way)
    {
        m_harness.openSampleRoute(QStringLiteral("dubbing"));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        DubbingPageState *editor = nullptr;
        QTRY_VERIFY((editor = stateIn<DubbingPageState>(m_harness.currentRootPage())));
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QVERIFY(settleWithEvents(m_clock, [&] { return dubbing.editing() && dubbing.editing()->speaker; }, 10s, 100ms));
        editor->setText(QStringLiteral("你好世界"));
        if (press == QStringLiteral("下载")) {
            const TtsResult voice{QStringLiteral("tts-held"), {1000, 8000, 3000}, 10, 4000,
                                  QDateTime::currentDateTimeUtc()};
            m_jobs->tts.insert(voice.ttsId, {voice.durationMs});
            dubbing.setTtsResult(voice);
            m_harness.container->read(ttsSnapshotProvider).save(TtsSnapshot::of(*dubbing.editing(), voice.ttsId));
        }
        pump();
        const qsizetype before = m_harness.service.requests().size();
        m_harness.service.delayAll(kHeldMs);
        if (press == QStringLiteral("下载")) {
            [[maybe_unused]] auto exporting = editor->handleExportTask(QStringLiteral("标题"));
        } else if (press == QStringLiteral("完成并试听")) {
            editor->handleDoneAndPlay();
        } else {
            [[maybe_unused]] auto saving = editor->saveDraft();
        }
        // The press has reached the stand-in, which holds its answer.
        QVERIFY(settleWithEvents(m_clock, [&] { return m_harness.service.requests().size() > before; }, 10s, 100ms));
        pump();
        const QStringList said = m_toaster->texts + m_toaster->snackBars;
        const qsizetype asked = dialogs().openRequests().size();
        const quint64 editorKey = router().rootStack().last().key;
        const auto editorOnStack = [&] { return keysOf(router().rootStack()).contains(editorKey); };

        leave(way);
        const bool navigates = way != QLatin1String("sign-out") && way != QLatin1String("lost session");
        if (navigates) {
            QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
            pump();
            // A preparation is cancelled by the first way out; the editor stays.
            if (press == QStringLiteral("完成并试听") && dialogs().openRequests().size() == asked) {
                QVERIFY(editorOnStack());
                leave(way);
            }
            QTRY_VERIFY(dialogs().openRequests().size() > asked);
            dialogs().openRequests().last()->close(false);
            QTRY_VERIFY(!editorOnStack());
        }
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();
        // What the leave sent (直接退出's copy, a sign-out's call) is in before the count, however late
        // the network's thread hands it to the stand-in on a busy machine.
        QVERIFY(QTest::qWaitFor([&] { return everyReplyReached(before); }, kStateWaitMs));
        const QList<quint64> stack = keysOf(router().rootStack());
        const qsizetype requests = m_harness.service.requests().size();

        releaseAndCompare(way, stack, said, requests);
        QVERIFY(!playing());
    }
};

QTEST_MAIN(TestPagesEndTheirWork)
#include "test_pages_end_their_work.moc"
