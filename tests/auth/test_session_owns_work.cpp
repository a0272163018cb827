#include "features/dubbing/services/dubbing_api_service.h"
#include "features/music/services/bgm_api_service.h"
#include "shared/features/share/export_dialog.h"
#include "orders/order_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dubbing_routes.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// A signed-in application whose account's work is out while the account signs out.
struct SessionFixture : OrderFixture {
    FakeDubbingContent dubbing = addDubbingRoutes(service, &clock);
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    QTemporaryDir dir;

    QString file()
    {
        const QString path = dir.filePath(QStringLiteral("track.mp3"));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("ID3 audio");
        return path;
    }

    QStringList requestsBy(const QString &who) const
    {
        QStringList seen;
        for (const FakeRequest &r : service.requests())
            if (r.user == who)
                seen << QString::fromLatin1(r.method) + u' ' + r.path;
        return seen;
    }
};

// What a piece of work gave its caller, in a word: "ok", "cancelled" or another failure.
template<typename T>
QString word(const ApiResult<T> &result)
{
    if (result.isOk())
        return QStringLiteral("ok");
    return result.error().type() == ApiErrorType::requestCancelled ? QStringLiteral("cancelled")
                                                                   : ApiErrorTypes::type(result.error().type());
}
} // namespace

class TestSessionOwnsWork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every kind of the account's work, out when the account signs out (and another signs in
    // after): nothing of it reaches the caller, nothing goes out or is stored under the next
    // account, nothing is said, and the next account's own work is free to run.
    void workEndsWithItsAccount_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("signInAgain");
        for (const bool again : {false, true}) {
            const char *after = again ? ", then another account" : "";
            for (const char *kind : {"request", "event stream", "upload", "download", "purchase"})
                QTest::addRow("%s%s", kind, after) << QString::fromLatin1(kind) << again;
        }
    }
    void workEndsWithItsAccount()
    {
        QFETCH(QString, kind);
        QFETCH(bool, signInAgain);
        SessionFixture f;
        const QString first = f.user;
        QString outcome;
        bool ended = false;
        QCoro::Task<> work;
        int requestsOut = 0; // of the first account's work when it signed out

        if (kind == QLatin1String("request")) {
            f.service.delay(QStringLiteral("/api/v1/users/profile"), 1000);
            work = [](SessionFixture &f, QString &outcome, bool &ended) -> QCoro::Task<> {
                outcome = word(co_await f.api().get(QStringLiteral("/api/v1/users/profile")));
                ended = true;
            }(f, outcome, ended);
        } else if (kind == QLatin1String("event stream")) {
            // The done event is already on its way: it must not be handed over after the sign-out.
            f.service.delay(QLatin1String(DubbingApiService::ttsPath), 1000);
            work = [](SessionFixture &f, QString &outcome, bool &ended) -> QCoro::Task<> {
                DubbingApiService &dubbing = f.container.read(dubbingApiServiceProvider);
                outcome = word(co_await dubbing.synthesizeTts(QStringLiteral("<speak>你好</speak>"), 3, 24000,
                                                              std::nullopt, nullptr));
                ended = true;
            }(f, outcome, ended);
        } else if (kind == QLatin1String("upload")) {
            f.service.delay(QStringLiteral("/storage/upload"), 1000);
            const QString path = f.file();
            work = [](SessionFixture &f, QString path, QString &outcome, bool &ended) -> QCoro::Task<> {
                BgmApiService &bgm = f.container.read(bgmApiServiceProvider);
                outcome = word(co_await bgm.upload(QStringLiteral("曲目"), QStringLiteral("track.mp3"), path,
                                                   [](double) {}));
                ended = true;
            }(f, path, outcome, ended);
        } else if (kind == QLatin1String("download")) {
            // A work's audio saved through the progress dialog.
            f.service.delay(QStringLiteral("/static/audio/a.mp3"), 1000);
            auto *dialog = new ExportDialogState;
            dialog->setParent(&f.container);
            dialog->setContainer(&f.container);
            dialog->setUrl(f.service.baseUrl().toString() + QStringLiteral("/static/audio/a.mp3"));
            dialog->setSavePath(f.dir.filePath(QStringLiteral("work.mp3")));
            QObject::connect(dialog, &ExportDialogState::closeRequested, dialog, [&](const QVariant &value) {
                outcome = value.isValid() ? QStringLiteral("saved") : QStringLiteral("cancelled");
                ended = true;
            });
            dialog->start();
        } else {
            f.payAnswers(0, 1s);
            f.statuses({QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("pending")});
            work = [](SessionFixture &f, QString &outcome, bool &ended) -> QCoro::Task<> {
                const bool bought =
                    co_await f.container.read(paymentStateProvider).purchaseDubbingPackage(OrderFixture::offer());
                outcome = bought ? QStringLiteral("ok") : QStringLiteral("not bought");
                ended = true;
            }(f, outcome, ended);
            // Into the status queries, one of them out.
            f.drive([&f] { return f.statusQueries() >= 2; });
        }
        // The held request has reached the service.
        const QString held = kind == QLatin1String("request") ? QStringLiteral("GET /api/v1/users/profile")
            : kind == QLatin1String("event stream")          ? QStringLiteral("POST /api/v1/dubbing/tts")
            : kind == QLatin1String("upload")                ? QStringLiteral("POST /storage/upload")
            : kind == QLatin1String("download")              ? QStringLiteral("GET /static/audio/a.mp3")
                                                             : QString();
        if (!held.isEmpty())
            QTRY_VERIFY(f.service.count(held.section(u' ', 0, 0).toLatin1(), held.section(u' ', 1)) == 1);
        requestsOut = f.requestsBy(first).size();

        QCoro::waitFor(f.auth().logout());
        // The first account's work ends at once, before any of its answers comes.
        QTRY_VERIFY(ended);
        QCOMPARE(outcome, kind == QLatin1String("purchase") ? QStringLiteral("not bought") : QStringLiteral("cancelled"));
        if (signInAgain)
            f.signedIn(QStringLiteral("13900139000"));
        const QString second = QStringLiteral("u13900139000");
        // Whatever was held comes now, and whatever would have come next.
        settleWithEvents(f.clock, [] { return false; }, 30s, 100ms, [&f] { return f.requestOut(); });

        QCOMPARE(f.toaster->texts, QStringList());
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("work.mp3"))));
        QCOMPARE(int(f.container.read(paymentStateProvider).status()), int(PaymentNotifier::Status::Idle));
        // The first account's work sent nothing more once it signed out (the sign-out's own call aside).
        QStringList after = f.requestsBy(first).mid(requestsOut);
        after.removeAll(QStringLiteral("POST /api/v1/auth/logout"));
        QVERIFY2(after.isEmpty(), qPrintable(after.join(u',')));
        if (signInAgain) {
            // Nothing of it went out under the next account: no registration, no order query.
            for (const QString &request : f.requestsBy(second)) {
                QVERIFY2(!request.contains(QLatin1String(BgmApiService::userListPath)), qPrintable(request));
                QVERIFY2(!request.contains(QLatin1String("/api/v1/orders")), qPrintable(request));
            }
            // And the next account buys for itself.
            if (kind == QLatin1String("purchase")) {
                f.payAnswers(0, 1s);
                f.statuses({QStringLiteral("completed")});
                const int ordersBefore = f.ordersCreated();
                bool bought = false;
                auto buying = [](SessionFixture &f, bool &bought) -> QCoro::Task<> {
                    bought = co_await f.container.read(paymentStateProvider).purchaseDubbingPackage(OrderFixture::offer());
                }(f, bought);
                f.drive([&] { return bought; });
                QVERIFY(bought);
                QCOMPARE(f.ordersCreated(), ordersBefore + 1);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionOwnsWork)
#include "test_session_owns_work.moc"
