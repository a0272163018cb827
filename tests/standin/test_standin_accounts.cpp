#include "support/clock_pump.h"
#include "support/fake_auth_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
const QString accountsWorksPath = QStringLiteral("/api/v1/dubbing-works");
} // namespace

// The dev service as a person trying the app meets it: each account has its own works, drafts and
// bindings, they outlive a restart of the service in its data folder, and an export costs quota
// only when its work is made.
class TestStandinAccounts : public QObject {
    Q_OBJECT

    ManualClock clock;
    std::unique_ptr<QTemporaryDir> folder; // each test's data folder
    std::unique_ptr<FakeService> service;
    QNetworkAccessManager nam;

    // The dev service on its data folder, as tools/dev-service starts it (tone audio).
    void startService()
    {
        service = std::make_unique<FakeService>(&clock);
        service->seedDev();
        service->keepAccountsIn(folder->filePath(QStringLiteral("accounts.json")));
        QVERIFY(service->start());
    }

    // Sends and waits for the whole answer, moving the clock over the service's pace.
    QNetworkReply *send(const QString &user, const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkReply *reply = start(user, method, path, body);
        settleWithEvents(clock, [reply] { return reply->isFinished(); }, 60s, 300ms);
        return reply;
    }
    QNetworkReply *start(const QString &user, const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(service->url(path));
        request.setRawHeader("Authorization", "Bearer " + service->issueAccessToken(user).toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = method == "GET"  ? nam.get(request)
            : method == "POST"                   ? nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact))
                                                 : nam.sendCustomRequest(request, method);
        reply->setParent(&nam);
        return reply;
    }
    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // The names of the account's records of `status`, newest first (every page).
    QStringList names(const QString &user, const QString &status)
    {
        QStringList out;
        QString cursor;
        do {
            QString path = accountsWorksPath + QStringLiteral("?status=") + status;
            if (!cursor.isEmpty())
                path += QStringLiteral("&next_cursor=") + cursor;
            const QJsonObject page = QJsonDocument::fromJson(send(user, "GET", path)->readAll()).object();
            for (const QJsonValue &item : page.value(QStringLiteral("data")).toArray())
                out << item[QStringLiteral("param")][QStringLiteral("dubbing_name")].toString();
            cursor = page[QStringLiteral("pagination")][QStringLiteral("next_cursor")].toString();
        } while (!cursor.isEmpty());
        return out;
    }
    QStringList bindingNames(const QString &user)
    {
        QStringList out;
        for (const QJsonValue &b : QJsonDocument::fromJson(send(user, "GET", FakeDeviceBindings::path)->readAll()).array())
            out << b[QStringLiteral("device_name")].toString();
        return out;
    }
    QString saveDraft(const QString &user, const QString &name)
    {
        QNetworkReply *reply = send(user, "POST", accountsWorksPath,
                                    {{"status", "draft"}, {"param", QJsonObject{{"dubbing_name", name}}}});
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("id")).toString();
    }
    // Waits until the service wrote what it keeps.
    bool saved(const QByteArray &text)
    {
        return QTest::qWaitFor([&] {
            QFile file(folder->filePath(QStringLiteral("accounts.json")));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        });
    }
    qint64 quota(const QString &user) { return FakeAuthRoutes::of(*service)->account(user).quota; }
    QString synthesise(const QString &user)
    {
        QNetworkReply *reply = send(user, "POST", QStringLiteral("/api/v1/dubbing/tts"),
                                    {{"text", "<speak>开业大吉</speak>"}, {"speaker_id", 1}, {"sample_rate", 24000}});
        return fakedubbing::eventsNamed(reply->readAll(), "done").value(0).value(QStringLiteral("tts_id")).toString();
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        startService();
    }
    void cleanup()
    {
        service.reset();
        folder.reset();
    }

    void eachAccountHasItsOwnWorksAndBindings()
    {
        const QString id = saveDraft(QStringLiteral("u1"), QStringLiteral("甲的草稿"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(status(send(QStringLiteral("u1"), "POST", FakeDeviceBindings::path, {{"device_name", "甲的音箱"}})), 200);

        // The other account sees its own samples, never the first one's records.
        const QStringList othersDrafts = names(QStringLiteral("u2"), QStringLiteral("draft"));
        QVERIFY(!othersDrafts.isEmpty());
        QVERIFY(!othersDrafts.contains(QStringLiteral("甲的草稿")));
        QCOMPARE(names(QStringLiteral("u2"), QStringLiteral("completed")).size(), 45);
        QVERIFY(bindingNames(QStringLiteral("u2")).isEmpty());
        // Nor may it change or delete them.
        QCOMPARE(status(send(QStringLiteral("u2"), "DELETE", accountsWorksPath + u'/' + id)), 404);
        QVERIFY(names(QStringLiteral("u1"), QStringLiteral("draft")).contains(QStringLiteral("甲的草稿")));
        QCOMPARE(bindingNames(QStringLiteral("u1")), QStringList{QStringLiteral("甲的音箱")});
    }

    void worksDraftsAndBindingsOutliveARestart()
    {
        saveDraft(QStringLiteral("u1"), QStringLiteral("留下的草稿"));
        const QStringList works = names(QStringLiteral("u1"), QStringLiteral("completed"));
        QVERIFY(!works.isEmpty());
        send(QStringLiteral("u1"), "POST", FakeDeviceBindings::path, {{"device_name", "客厅音箱"}});
        // A sample the user deleted stays deleted.
        const QJsonObject first = QJsonDocument::fromJson(
            send(QStringLiteral("u1"), "GET", accountsWorksPath + QStringLiteral("?status=completed"))->readAll())
                                      .object();
        const QString deleted = first[QStringLiteral("data")][0][QStringLiteral("id")].toString();
        QCOMPARE(status(send(QStringLiteral("u1"), "DELETE", accountsWorksPath + u'/' + deleted)), 200);
        QVERIFY(saved(QStringLiteral("客厅音箱").toUtf8()));

        service.reset(); // the restart
        startService();
        QVERIFY(names(QStringLiteral("u1"), QStringLiteral("draft")).contains(QStringLiteral("留下的草稿")));
        QCOMPARE(names(QStringLiteral("u1"), QStringLiteral("completed")), works.mid(1));
        QCOMPARE(bindingNames(QStringLiteral("u1")), QStringList{QStringLiteral("客厅音箱")});
        // A record made after the restart gets an id of its own.
        const QString next = saveDraft(QStringLiteral("u1"), QStringLiteral("新草稿"));
        QCOMPARE(status(send(QStringLiteral("u1"), "DELETE", accountsWorksPath + u'/' + next)), 200);
        QVERIFY(names(QStringLiteral("u1"), QStringLiteral("draft")).contains(QStringLiteral("留下的草稿")));
    }

    // An export cut by the service's end made no work and cost nothing; one that ends made its work
    // and cost one unit.
    void anExportCostsQuotaOnlyWhenItsWorkIsMade()
    {
        const QString user = QStringLiteral("u1");
        FakeAuthRoutes::of(*service)->account(user).quota = 1;
        const int works = int(names(user, QStringLiteral("completed")).size());
        const auto exportBody = [&] {
            return QJsonObject{{"tts_id", synthesise(user)},
                               {"params", QJsonObject{{"voice_speed", 1.0}}},
                               {"title", "开业"},
                               {"artist", QJsonValue::Null},
                               {"draft_id", QJsonValue::Null}};
        };

        QNetworkReply *cut = start(user, "POST", QStringLiteral("/api/v1/dubbing/export"), exportBody());
        QVERIFY(QTest::qWaitFor([&] { return cut->bytesAvailable() > 0; }));
        // A step of the stream: nothing is charged before the work is made.
        settleWithEvents(clock, [] { return false; }, 300ms, 300ms);
        QCOMPARE(quota(user), 1);
        QVERIFY(saved("\"quota\":1"));
        service.reset(); // the service ends mid-stream
        startService();
        QCOMPARE(quota(user), 1);
        QCOMPARE(names(user, QStringLiteral("completed")).size(), works);

        QNetworkReply *whole = send(user, "POST", QStringLiteral("/api/v1/dubbing/export"), exportBody());
        QVERIFY(whole->isFinished());
        const QString workId = fakedubbing::eventsNamed(whole->readAll(), "done").value(0).value(QStringLiteral("work_id")).toString();
        QVERIFY(!workId.isEmpty());
        QCOMPARE(quota(user), 0);
        const QStringList after = names(user, QStringLiteral("completed"));
        QCOMPARE(after.size(), works + 1);
        QCOMPARE(after.first(), QStringLiteral("开业"));
    }
};

QTEST_GUILESS_MAIN(TestStandinAccounts)
#include "test_standin_accounts.moc"
