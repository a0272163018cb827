/*
 * Tests the in-process fake HTTP service against real clients: QNetworkAccessManager for ordinary
 * requests, and RawClient, a hand-driven QTcpSocket, for wire forms the manager never produces.
 * init gives each test a fresh FakeService on a ManualClock, with GET routes on the settings and
 * profile paths that echo the request's user. cleanup drops the manager before the service.
 * Network waits use qWaitFor, while delays, token lifetimes and streamed pieces move only when a
 * test advances the clock. Timing checks therefore count pending timers instead of sleeping.
 */
#include "support/fake_auth_routes.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// FakeReply is placed in data-driven table columns, which needs it declared as a metatype.
Q_DECLARE_METATYPE(FakeReply)

using namespace std::chrono_literals;

namespace {
const QString settingsPath = QStringLiteral("/api/v1/config/settings");
const QString fakeServiceProfilePath = QStringLiteral("/api/v1/users/profile");
const QString refreshPath = QStringLiteral("/api/v1/auth/refresh-token");

QJsonObject bodyObject(const QByteArray &bytes)
{
    // Text that is not valid JSON, or not an object, yields an empty object rather than a failure.
    return QJsonDocument::fromJson(bytes).object();
}

QString errorType(const QByteArray &bytes)
{
    // Reads error.type from an error body; if any level is missing the result is an empty string.
    return bodyObject(bytes).value("error").toObject().value("type").toString();
}

int statusOf(QNetworkReply *reply)
{
    // A reply with no HTTP status, such as one on a dropped connection, gives 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// One answer as it came over a raw socket.
struct RawAnswer {
    QByteArray statusLine;
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;

    // Returns the first match by linear search; the caller passes the name already lower-cased,
    // and an absent header gives an empty array.
    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &[name, value] : headers) {
            if (name == lowerName)
                return value;
        }
        return {};
    }
};

// A client that speaks HTTP by hand, for what QNetworkAccessManager never sends.
class RawClient {
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Connects to the loopback address only, waiting at most five seconds.
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // flush writes what it can at once instead of leaving the bytes for the event loop.
        socket.flush();
    }
    // Waits until `bytes` bytes have come (or the connection ended) and takes them.
    QByteArray take(qsizetype bytes)
    {
        if (!QTest::qWaitFor([&] { return readSome() >= bytes || closed(); }, 5000))
            return {};
        // Hands back the first `bytes` bytes and keeps the rest buffered for the next read; fewer
        // come back if the connection closed short, and none on timeout.
        return std::exchange(buffer, buffer.mid(bytes)).left(bytes);
    }
    // Reads one answer: its head, then a Content-Length body, or everything up to the close. A chunked
    // body is left for take().
    std::optional<RawAnswer> answer()
    {
        // The readSome() >= 0 term is always true; it is there to pull waiting socket data into
        // the buffer on each poll.
        if (!QTest::qWaitFor([&] { return readSome() >= 0 && (buffer.contains("\r\n\r\n") || closed()); }, 5000))
            return std::nullopt;
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        // The connection closed before a full head arrived, so there is no answer.
        if (headEnd < 0)
            return std::nullopt;
        RawAnswer out;
        // Splitting on LF and then trimming each line strips the CR of every CRLF line end.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        out.statusLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are lower-cased so that header() matches however the service cased them.
            out.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        // Drops the head and its 4-byte CRLFCRLF end, leaving any body bytes already read in the
        // buffer.
        buffer.remove(0, headEnd + 4);
        // A chunked body stays raw in the buffer so a test can compare its framing byte for byte.
        if (out.header("transfer-encoding") == "chunked")
            return out;
        const QByteArray length = out.header("content-length");
        // With no Content-Length the body runs to the close, which is marked here by a size of -1.
        const qsizetype size = length.isEmpty() ? -1 : length.toLongLong();
        const bool complete = size < 0 ? QTest::qWaitFor([&] { return readSome() >= 0 && closed(); }, 5000)
                                       : QTest::qWaitFor([&] { return readSome() >= size || closed(); }, 5000);
        if (!complete)
            return std::nullopt;
        // With a length, only that many bytes are taken and anything after them, such as the start
        // of a next answer, stays buffered; without one, everything buffered is the body.
        out.body = size < 0 ? std::exchange(buffer, {}) : std::exchange(buffer, buffer.mid(size)).left(size);
        return out;
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool waitForClose() { return QTest::qWaitFor([&] { return closed(); }, 5000); }

    QTcpSocket socket;
    QByteArray buffer;

private:
    qsizetype readSome()
    {
        // Drains the socket into the buffer and returns the buffered size, which the wait
        // predicates compare against.
        buffer += socket.readAll();
        return buffer.size();
    }
};
} // namespace

class TestFakeService : public QObject {
    Q_OBJECT

private:
    QNetworkReply *get(const QString &path, const QString &bearer = {})
    {
        QNetworkRequest request(service->url(path));
        // An empty bearer sends no Authorization header at all, which the "no bearer" rows rely
        // on.
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
        return nam->get(request);
    }
    QNetworkReply *postJson(const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(service->url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Compact JSON makes the recorded body exactly the serialized text, e.g. {"n":1} is 7
        // bytes.
        return nam->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // Waits for the network only; time on the service's side moves with `clock` alone.
    static bool finished(QNetworkReply *reply)
    {
        return QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000);
    }

    ManualClock clock;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<QNetworkAccessManager> nam;

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<FakeService>(&clock);
        // If the service cannot start listening, QVERIFY fails init and the test function does not
        // run.
        QVERIFY(service->start());
        nam = std::make_unique<QNetworkAccessManager>();
        // The echo route answers with the request's user, which is empty when no valid bearer
        // came, so tests can see whether authentication applied.
        const auto ok = [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); };
        service->route("GET", settingsPath, ok);
        service->route("GET", fakeServiceProfilePath, ok);
    }
    void cleanup()
    {
        // The manager is released before the service, so its connections close while the server
        // still exists.
        nam.reset();
        service.reset();
    }

    void keepsConnectionAliveBetweenRequests()
    {
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QNetworkReply> reply(get(settingsPath));
            QVERIFY(finished(reply.get()));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray(R"({"user":""})"));
        }
        const QList<FakeRequest> seen = service->requests("GET", settingsPath);
        QCOMPARE(seen.size(), 2);
        // The second request arrived on the same connection id, so the client reused its
        // keep-alive connection.
        QCOMPARE(seen[1].connection, seen[0].connection);
    }

    void delayedAnswersWaitForTheClockOnParallelConnections()
    {
        // Every answer on this path is held back 300 ms of clock time, with one timer per request.
        service->delay(settingsPath, 300);
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        for (int i = 0; i < 3; ++i)
            replies.emplace_back(get(settingsPath));
        // QTRY waits until all three requests reach the service; each is then waiting on its own
        // clock timer.
        QTRY_COMPARE(service->count("GET", settingsPath), 3);
        QCOMPARE(clock.pendingTimers(), 3);

        // At 299 ms no timer has fired; the final 1 ms releases all three answers at once.
        clock.advance(299ms);
        QCOMPARE(clock.pendingTimers(), 3);
        clock.advance(1ms);
        QSet<int> connections;
        for (const auto &reply : replies) {
            QVERIFY(finished(reply.get()));
            QCOMPARE(statusOf(reply.get()), 200);
        }
        for (const FakeRequest &r : service->requests())
            connections.insert(r.connection);
        // Three distinct connection ids show the requests were in flight side by side rather than
        // queued on one connection.
        QCOMPARE(connections.size(), 3);
    }

    void gzipIsDecodedByQnam()
    {
        service->gzip(true);
        QJsonArray items;
        for (int i = 0; i < 200; ++i)
            items.append(QJsonObject{{"id", i}, {"name", "一段很长的配音文本"}});
        // The expected bytes are serialized here as well, so they can be compared with what the
        // client decoded.
        const QByteArray body = QJsonDocument(items).toJson(QJsonDocument::Compact);
        service->enqueue("GET", settingsPath, FakeReply::json(200, items));

        std::unique_ptr<QNetworkReply> reply(get(settingsPath));
        QVERIFY(finished(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The header stays visible after Qt inflated the body: the bytes really travelled compressed.
        QCOMPARE(reply->rawHeader("Content-Encoding"), QByteArray("gzip"));
        QCOMPARE(reply->readAll(), body);
        // The client advertises gzip on its own, and the recorded request shows it.
        QVERIFY(service->requests().at(0).header("accept-encoding").contains("gzip"));
    }

    void streamsPiecesAsTheClockMoves()
    {
        service->enqueue("GET", settingsPath,
                         FakeReply::events({{"event: progress\ndata: 1\n\n", 0}, {"", 100}, {"data: 2\n\n", 150}}));
        std::unique_ptr<QNetworkReply> reply(get(settingsPath));
        QByteArray received;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });

        // The first piece has no delay and arrives with the network alone.
        QTRY_COMPARE(received, QByteArray("event: progress\ndata: 1\n\n"));
        clock.advance(249ms);
        QVERIFY(!reply->isFinished());
        // After 249 ms the empty piece has already gone, and only the timer for the last piece
        // remains.
        QCOMPARE(clock.pendingTimers(), 1);
        clock.advance(1ms);
        QVERIFY(finished(reply.get()));
        received += reply->readAll();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received, QByteArray("event: progress\ndata: 1\n\ndata: 2\n\n"));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));
    }

    void brokenConnectionsFailTheReply_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("cutAfter");
        QTest::addColumn<QByteArray>("bodyRead");
        // A drop closes before any answer is sent; a cut closes after cutAfter body bytes, so the
        // client keeps exactly "0123456".
        QTest::newRow("dropped before any answer") << true << qint64(-1) << QByteArray();
        QTest::newRow("cut in the middle of the body") << false << qint64(7) << QByteArray("0123456");
    }
    void brokenConnectionsFailTheReply()
    {
        QFETCH(bool, drop);
        QFETCH(qint64, cutAfter);
        QFETCH(QByteArray, bodyRead);
        if (drop) {
            service->dropConnection(settingsPath);
        } else {
            FakeReply reply = FakeReply::raw(200, "0123456789abcdef");
            reply.cutAfter = cutAfter;
            service->enqueue("GET", settingsPath, reply);
        }
        std::unique_ptr<QNetworkReply> reply(get(settingsPath));
        QByteArray received;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QVERIFY(finished(reply.get()));
        received += reply->readAll();
        // Both ways the client reports the close as RemoteHostClosedError, after delivering
        // whatever had arrived.
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
        QCOMPARE(received, bodyRead);
        // At least one, since the client may send the request again after a connection closed
        // without an answer.
        QVERIFY(service->count("GET", settingsPath) >= 1);
    }

    void stallSendsTheFirstBytesOnly()
    {
        service->enqueue("GET", settingsPath, FakeReply::raw(200, "0123456789abcdef"));
        // After 4 body bytes the service sends nothing more and keeps the connection open, so only
        // the abort ends the reply.
        service->stallAfter(settingsPath, 4);
        std::unique_ptr<QNetworkReply> reply(get(settingsPath));
        QByteArray received;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QTRY_COMPARE(received, QByteArray("0123"));
        QVERIFY(!reply->isFinished());
        reply->abort();
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }

    void failNextAnswersTheGivenTimesThenTheRoute()
    {
        const QJsonObject details{{"retry_after", 3}};
        // The first 2 requests get the scripted 429 with these details; after that the route
        // answers again.
        service->failNext("GET", settingsPath, 429, "rate_limit_error", QStringLiteral("慢一点"), details, 2);
        const QJsonObject expected{
            {"error", QJsonObject{{"type", "rate_limit_error"}, {"message", "慢一点"}, {"details", details}}}};
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<QNetworkReply> reply(get(settingsPath));
            QVERIFY(finished(reply.get()));
            const QByteArray body = reply->readAll();
            if (i < 2) {
                QCOMPARE(statusOf(reply.get()), 429);
                // The reason phrase follows from the 429 status code.
                QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                         QByteArray("Too Many Requests"));
                QCOMPARE(bodyObject(body), expected);
            } else {
                QCOMPARE(statusOf(reply.get()), 200);
            }
        }
        // Both scripted failures were used up.
        QCOMPARE(service->pendingScripted("GET", settingsPath), 0);
    }

    void protectedPathsCheckTheBearer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        // Each setup names a change made before the request; with a 60 s lifetime, an expiry equal
        // to now still passes and one second later fails.
        QTest::newRow("no bearer") << fakeServiceProfilePath << "none" << 401 << "authentication_error";
        QTest::newRow("unreadable token") << fakeServiceProfilePath << "garbage" << 401 << "auth_access_token_invalid";
        QTest::newRow("token of another service") << fakeServiceProfilePath << "foreign" << 401 << "auth_access_token_invalid";
        QTest::newRow("exp passed on the clock") << fakeServiceProfilePath << "ttl+1" << 401 << "auth_access_token_expired";
        QTest::newRow("exp equal to now") << fakeServiceProfilePath << "ttl" << 200 << "";
        QTest::newRow("all expired by switch") << fakeServiceProfilePath << "expireAll" << 401 << "auth_access_token_expired";
        QTest::newRow("user needs a phone") << fakeServiceProfilePath << "needsPhone" << 422 << "phone_binding_required";
        QTest::newRow("valid token") << fakeServiceProfilePath << "valid" << 200 << "";
        QTest::newRow("public path without bearer") << settingsPath << "none" << 200 << "";
        QTest::newRow("public path made protected") << settingsPath << "protectConfig" << 401 << "authentication_error";
        QTest::newRow("scripted answer waits behind the check")
            << fakeServiceProfilePath << "scripted" << 401 << "authentication_error";
    }
    void protectedPathsCheckTheBearer()
    {
        QFETCH(QString, path);
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, type);

        // Tokens live 60 s of clock time, so advancing 60 s leaves the token valid and 61 s
        // expires it.
        service->accessTtl(60);
        QString token = service->issueAccessToken(QStringLiteral("u1"));
        if (setup == "none" || setup == "protectConfig" || setup == "scripted")
            token.clear();
        if (setup == "garbage")
            token = QStringLiteral("not-a-token");
        if (setup == "foreign")
            token = FakeService(&clock).issueAccessToken(QStringLiteral("u1"));
        if (setup == "ttl+1")
            clock.advance(61s);
        if (setup == "ttl")
            clock.advance(60s);
        if (setup == "expireAll")
            service->expireAllAccessTokens();
        if (setup == "needsPhone")
            service->markNeedsPhone(QStringLiteral("u1"));
        if (setup == "protectConfig")
            service->requireAuthFor(QStringLiteral("/api/v1/config/settings"), true);
        if (setup == "scripted")
            service->enqueue("GET", path, FakeReply::json(200, QJsonObject{}));

        std::unique_ptr<QNetworkReply> reply(get(path, token));
        QVERIFY(finished(reply.get()));
        QCOMPARE(statusOf(reply.get()), status);
        const QByteArray body = reply->readAll();
        if (status == 200)
            QCOMPARE(bodyObject(body).value("user").toString(), token.isEmpty() ? QString() : QStringLiteral("u1"));
        else
            QCOMPARE(errorType(body), type);
        if (setup == "scripted")
            QCOMPARE(service->pendingScripted("GET", path), 1);
    }

    void refreshRenewsTheAccessToken_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::newRow("same refresh token") << false;
        QTest::newRow("rotated refresh token") << true;
    }
    void refreshRenewsTheAccessToken()
    {
        QFETCH(bool, rotate);
        // With rotation each refresh returns a new refresh token and the old one stops working;
        // without it the same token comes back and stays valid.
        service->rotateRefreshTokens(rotate);
        const auto [access, refresh] = service->issueTokenPair(QStringLiteral("u7"));
        // Only access tokens expire here; the refresh token still renews.
        service->expireAllAccessTokens();

        std::unique_ptr<QNetworkReply> renewal(postJson(refreshPath, {{"refresh_token", refresh}}));
        QVERIFY(finished(renewal.get()));
        QCOMPARE(statusOf(renewal.get()), 200);
        const QJsonObject pair = bodyObject(renewal->readAll());
        QCOMPARE(pair.value("refresh_token").toString() == refresh, !rotate);

        std::unique_ptr<QNetworkReply> withNew(get(fakeServiceProfilePath, pair.value("access_token").toString()));
        QVERIFY(finished(withNew.get()));
        QCOMPARE(bodyObject(withNew->readAll()).value("user").toString(), QStringLiteral("u7"));

        std::unique_ptr<QNetworkReply> again(postJson(refreshPath, {{"refresh_token", refresh}}));
        QVERIFY(finished(again.get()));
        // The original refresh token is rejected once rotated and accepted while unchanged.
        QCOMPARE(statusOf(again.get()), rotate ? 401 : 200);

        // Invalidation also covers the newest refresh token, the one returned by the first
        // renewal.
        service->invalidateRefreshTokens();
        const QString newRefresh = pair.value("refresh_token").toString();
        std::unique_ptr<QNetworkReply> afterInvalidate(postJson(refreshPath, {{"refresh_token", newRefresh}}));
        QVERIFY(finished(afterInvalidate.get()));
        QCOMPARE(statusOf(afterInvalidate.get()), 401);
        QCOMPARE(errorType(afterInvalidate->readAll()), QStringLiteral("auth_refresh_token_invalid"));
        // All three refresh posts are recorded, the rejected one included.
        QCOMPARE(service->count("POST", refreshPath), 3);
    }

    // Kept in a file, the accounts and their tokens outlive a restart of the service: the app's
    // stored sign-in still works against the new one.
    void accountsAndTokensOutliveARestart()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("accounts.json"));
        // Login and account routes come from FakeAuthRoutes, and the accounts are kept in the
        // temporary file.
        FakeAuthRoutes::install(*service);
        service->keepAccountsIn(file);
        std::unique_ptr<QNetworkReply> login(postJson(
            QStringLiteral("/api/v1/auth/login"),
            {{"identity_type", "phone"}, {"identifier", "13800138000"}, {"code", FakeAuthRoutes::devCode}}));
        QVERIFY(finished(login.get()));
        const QJsonObject pair = bodyObject(login->readAll());
        const QString access = pair.value("access_token").toString();
        const QString refresh = pair.value("refresh_token").toString();
        QVERIFY(!access.isEmpty() && !refresh.isEmpty());
        // The quota is set directly to 7, a value the login does not produce, so the reload can be
        // checked against it.
        FakeAuthRoutes::of(*service)->account(QStringLiteral("u13800138000")).quota = 7;
        std::unique_ptr<QNetworkReply> touch(get(settingsPath)); // any request saves what changed
        QVERIFY(finished(touch.get()));
        QTRY_VERIFY(QFile::exists(file));
        // Waits until the saved file holds the new quota, not merely until it exists.
        QTRY_VERIFY(QFile(file).size() > 0 && [&] {
            QFile saved(file);
            return saved.open(QIODevice::ReadOnly) && saved.readAll().contains("\"quota\":7");
        }());

        service.reset(); // the restart
        service = std::make_unique<FakeService>(&clock);
        FakeAuthRoutes::install(*service);
        service->keepAccountsIn(file);
        QVERIFY(service->start());
        QVERIFY(FakeAuthRoutes::of(*service)->hasAccount(QStringLiteral("u13800138000")));
        QCOMPARE(FakeAuthRoutes::of(*service)->account(QStringLiteral("u13800138000")).quota, 7);
        QCOMPARE(FakeAuthRoutes::of(*service)->account(QStringLiteral("u13800138000")).phone,
                 QStringLiteral("13800138000"));
        // An access token issued by the old instance still passes the new one's check, and its
        // refresh token still renews.
        std::unique_ptr<QNetworkReply> withAccess(get(fakeServiceProfilePath, access));
        QVERIFY(finished(withAccess.get()));
        QCOMPARE(statusOf(withAccess.get()), 200);
        std::unique_ptr<QNetworkReply> renewal(postJson(refreshPath, {{"refresh_token", refresh}}));
        QVERIFY(finished(renewal.get()));
        QCOMPARE(statusOf(renewal.get()), 200);
    }

    void wireFormsReachQnam_data()
    {
        QTest::addColumn<FakeReply>("scripted");
        QTest::addColumn<bool>("omitLength");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        // The rows cover a plain-text error with its own reason phrase, a body with bytes that are
        // not valid UTF-8, and an error sent without Content-Length.
        QTest::newRow("error as text with its own phrase")
            << FakeReply::errorAsText(503, QStringLiteral("维护中"), "Down For Maintenance") << false << 503
            << QByteArray("Down For Maintenance") << QByteArray(R"({"error":"维护中"})");
        QTest::newRow("bytes that are not UTF-8") << FakeReply::notUtf8(500) << false << 500
                                                  << QByteArray("Internal Server Error")
                                                  << QByteArray("{\"error\": {\"type\": \"\x80\xc0\xaf\"}}");
        QTest::newRow("no Content-Length") << FakeReply::error(422, QStringLiteral("quota_exceeded")) << true << 422
                                           << QByteArray("Unprocessable Entity")
                                           << QByteArray(R"({"error":{"type":"quota_exceeded"}})");
    }
    void wireFormsReachQnam()
    {
        QFETCH(FakeReply, scripted);
        QFETCH(bool, omitLength);
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        // Without Content-Length the body ends at the close, and the client must still deliver all
        // of it.
        service->omitContentLength(omitLength);
        service->enqueue("GET", settingsPath, scripted);
        std::unique_ptr<QNetworkReply> reply(get(settingsPath));
        QVERIFY(finished(reply.get()));
        QCOMPARE(statusOf(reply.get()), status);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), reason);
        QCOMPARE(reply->readAll(), body);
        // The header is present exactly when it was not omitted.
        QCOMPARE(reply->hasRawHeader("Content-Length"), !omitLength);
    }

    void http10KeepsTheConnectionOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("connectionHeader");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<QByteArray>("answeredConnection"); // the answer's Connection header
        QTest::addColumn<bool>("kept");
        // Under HTTP/1.0 the connection is kept only when keep-alive is asked and the answer is
        // not streamed; under 1.1 it is kept unless close is asked. An empty answeredConnection
        // means the service sent no Connection header.
        QTest::newRow("1.0 plain") << QByteArray("HTTP/1.0") << QByteArray() << false << QByteArray("close") << false;
        QTest::newRow("1.0 keep-alive") << QByteArray("HTTP/1.0") << QByteArray("Keep-Alive") << false
                                        << QByteArray("keep-alive") << true;
        QTest::newRow("1.0 close") << QByteArray("HTTP/1.0") << QByteArray("close") << false << QByteArray("close")
                                   << false;
        QTest::newRow("1.0 keep-alive, streamed answer")
            << QByteArray("HTTP/1.0") << QByteArray("keep-alive") << true << QByteArray("close") << false;
        QTest::newRow("1.1 plain") << QByteArray("HTTP/1.1") << QByteArray() << false << QByteArray() << true;
        QTest::newRow("1.1 close") << QByteArray("HTTP/1.1") << QByteArray("close") << false << QByteArray("close")
                                   << false;
        QTest::newRow("1.1 streamed answer")
            << QByteArray("HTTP/1.1") << QByteArray() << true << QByteArray() << true;
    }
    void http10KeepsTheConnectionOnlyWhenAsked()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, connectionHeader);
        QFETCH(bool, streamed);
        QFETCH(QByteArray, answeredConnection);
        QFETCH(bool, kept);
        if (streamed)
            service->enqueue("GET", settingsPath, FakeReply::events({{"data: 1\n\n", 0}, {"data: 2\n\n", 0}}));

        RawClient client;
        QVERIFY(client.connectTo(service->port()));
        // The head lacks its closing blank line, so the same head can be sent again for the second
        // request.
        QByteArray head = "GET " + settingsPath.toLatin1() + ' ' + version + "\r\nHost: 127.0.0.1\r\n";
        if (!connectionHeader.isEmpty())
            head += "Connection: " + connectionHeader + "\r\n";
        client.send(head + "\r\n");

        const std::optional<RawAnswer> first = client.answer();
        QVERIFY(first);
        // The service's status line says HTTP/1.1 even to a 1.0 request.
        QCOMPARE(first->statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(first->header("connection"), answeredConnection);
        if (streamed) {
            // An HTTP/1.0 client knows no chunked coding: the events come as they are, ended by the close.
            const bool chunked = version == "HTTP/1.1";
            QCOMPARE(first->header("transfer-encoding"), chunked ? QByteArray("chunked") : QByteArray());
            QCOMPARE(first->body, chunked ? QByteArray() : QByteArray("data: 1\n\ndata: 2\n\n"));
        } else {
            QCOMPARE(first->body, QByteArray(R"({"user":""})"));
        }
        if (!kept) {
            QVERIFY(client.waitForClose());
            return;
        }
        if (streamed) {
            // Each chunk is its hex size, 9 for the 9 bytes of "data: N\n\n", then CRLF, the data
            // and CRLF; a zero-size chunk and a blank line end the body.
            const QByteArray chunks = "9\r\ndata: 1\n\n\r\n9\r\ndata: 2\n\n\r\n0\r\n\r\n";
            QCOMPARE(client.take(chunks.size()), chunks);
        }
        // The same connection serves the next request.
        client.send(head + "\r\n");
        const std::optional<RawAnswer> second = client.answer();
        QVERIFY(second);
        QCOMPARE(second->statusLine, QByteArray("HTTP/1.1 200 OK"));
        const QList<FakeRequest> seen = service->requests("GET", settingsPath);
        QCOMPARE(seen.size(), 2);
        // Both recorded requests carry the same connection id, proving the connection was reused.
        QCOMPARE(seen[1].connection, seen[0].connection);
    }

    void refusesAnOversizedHead_data()
    {
        QTest::addColumn<int>("fieldBytes");
        QTest::addColumn<bool>("headEnds");
        QTest::addColumn<QByteArray>("statusLine");
        // The X-Filler value puts the head just below or above the size limit; a head that never
        // ends is refused once it grows past it.
        QTest::newRow("just under the limit") << 65000 << true << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("over the limit, ended") << 66000 << true << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        QTest::newRow("over the limit, never ended")
            << 200000 << false << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    }
    void refusesAnOversizedHead()
    {
        QFETCH(int, fieldBytes);
        QFETCH(bool, headEnds);
        QFETCH(QByteArray, statusLine);
        RawClient client;
        QVERIFY(client.connectTo(service->port()));
        // The head is closed by a blank line only when headEnds; otherwise it stays open while the
        // filler keeps growing.
        client.send("GET " + settingsPath.toLatin1() + " HTTP/1.1\r\nX-Filler: " + QByteArray(fieldBytes, 'a')
                    + (headEnds ? "\r\n\r\n" : "\r\n"));
        const std::optional<RawAnswer> answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->statusLine, statusLine);
        const bool refused = statusLine.contains("431");
        // A refused head gets Connection: close and the socket is closed; an accepted one gets no
        // Connection header.
        QCOMPARE(answer->header("connection"), refused ? QByteArray("close") : QByteArray());
        if (refused)
            QVERIFY(client.waitForClose());
        // A refused head is never recorded as a request.
        QCOMPARE(service->requests().size(), refused ? 0 : 1);
    }

    void answersExpectContinueBeforeTheBody()
    {
        RawClient client;
        QVERIFY(client.connectTo(service->port()));
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n"
                                "Expect: 100-continue\r\n\r\n";
        client.send(head);
        // The interim answer is 25 bytes: "HTTP/1.1 100 Continue" is 21, plus CRLF and the blank
        // line's CRLF.
        QCOMPARE(client.take(25), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        client.send("{\"a\":1}");
        std::optional<RawAnswer> answer = client.answer();
        QVERIFY(answer);
        // /upload has no route, so the answer is 404, yet the body was still read and parsed into
        // the record.
        QCOMPARE(answer->statusLine, QByteArray("HTTP/1.1 404 Not Found"));
        QCOMPARE(service->requests().at(0).json, QJsonValue(QJsonObject{{"a", 1}}));

        // A body sent with the head needs no go-ahead: the final answer comes first.
        client.send(head + "{\"a\":2}");
        answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->statusLine, QByteArray("HTTP/1.1 404 Not Found"));
        QCOMPARE(service->requests().size(), 2);
        // Both requests came on one connection, so the interim answer left it usable.
        QCOMPARE(service->requests().at(1).connection, service->requests().at(0).connection);
    }

    void boundedRecordKeepsTheLatestAndClipsBodies()
    {
        // Keeps at most 2 requests and 4 body bytes each: of /p1 to /p3 only the last two stay,
        // and {"n":3} (7 bytes) is clipped to {"n" while bodySize keeps 7.
        service->boundRecord(2, 4);
        for (int i = 1; i <= 3; ++i) {
            std::unique_ptr<QNetworkReply> reply(postJson(QStringLiteral("/p%1").arg(i), {{"n", i}}));
            QVERIFY(finished(reply.get()));
        }
        const QList<FakeRequest> kept = service->requests();
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].path, QStringLiteral("/p2"));
        QCOMPARE(kept[1].body, QByteArray(R"({"n")"));
        QCOMPARE(kept[1].bodySize, 7);
        // A clipped body is not parsed as JSON.
        QVERIFY(kept[1].json.isUndefined());

        // The /__fake/requests endpoint lists the same bounded record, with body and body_size.
        std::unique_ptr<QNetworkReply> log(get(QStringLiteral("/__fake/requests")));
        QVERIFY(finished(log.get()));
        const QJsonArray listed = QJsonDocument::fromJson(log->readAll()).array();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[1].toObject().value("body").toString(), QStringLiteral(R"({"n")"));
        QCOMPARE(listed[1].toObject().value("body_size").toInt(), 7);
    }

    void recordsWhatWasSent()
    {
        // The signal carries the FakeRequest, which is read back from the spy's first argument.
        QSignalSpy received(service.get(), &FakeService::requestReceived);
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="file"; filename="歌.mp3")");
        file.setHeader(QNetworkRequest::ContentTypeHeader, "audio/mpeg");
        file.setBody(QByteArray(300000, 'x')); // spans many reads
        multipart->append(file);
        QHttpPart key;
        key.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="key")");
        key.setBody("bgm/1");
        multipart->append(key);

        // The repeated ids keep both values in order, and %20 is decoded to a space.
        QNetworkRequest request(service->url(QStringLiteral("/upload?ids=3&ids=7&q=a%20b")));
        // The header value is recorded as sent, still percent-encoded.
        request.setRawHeader("X-Device-Name", "%E4%B8%AD");
        std::unique_ptr<QNetworkReply> reply(nam->post(request, multipart));
        // The multipart must live until the upload ends; parenting it to the reply frees it
        // together with the reply.
        multipart->setParent(reply.get());
        QVERIFY(finished(reply.get()));
        QCOMPARE(statusOf(reply.get()), 404);

        QCOMPARE(received.size(), 1);
        const FakeRequest seen = received.at(0).at(0).value<FakeRequest>();
        QCOMPARE(seen.path, QStringLiteral("/upload"));
        const QList<std::pair<QString, QString>> query{{"ids", "3"}, {"ids", "7"}, {"q", "a b"}};
        QCOMPARE(seen.query, query);
        QCOMPARE(seen.header("x-device-name"), QByteArray("%E4%B8%AD"));
        QCOMPARE(seen.parts.size(), 2);
        QCOMPARE(seen.parts[0].name, QStringLiteral("file"));
        QCOMPARE(seen.parts[0].fileName, QStringLiteral("歌.mp3"));
        QCOMPARE(seen.parts[0].contentType, QStringLiteral("audio/mpeg"));
        // The full 300000-byte size is counted even though the part came over many reads.
        QCOMPARE(seen.parts[0].size, 300000);
        QCOMPARE(seen.parts[1].data, QByteArray("bgm/1"));
    }
};

// Registers the class with the shared test runner as a test without a GUI application.
QTEST_GUILESS_MAIN(TestFakeService)
#include "test_fake_service.moc"
