#pragma once

#include "support/fake_http.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class QTcpServer;

// The stand-in of the dubbing service: a small HTTP/1.1 server on 127.0.0.1 that tests start in-process
// (port 0) and tools/dev-service runs as a program. It answers, in this order:
//   1. /__fake/… : the control surface (not recorded);
//   2. path faults set with hang() / dropConnection();
//   3. on a protected path, the bearer check (401 / 422 before anything scripted);
//   4. the next scripted answer of (method, path), first in first out;
//   5. a route; 6. the built-in refresh endpoint; 7. 404 not_found_error.
// delay(), stallAfter(), gzip() and omitContentLength() then shape how the answer goes on the wire.
// Every delay runs on the injected Clock, so ManualClock::advance releases delayed answers and pieces.
class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(Clock *clock = nullptr, QObject *parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool start(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    // baseUrl() with `pathAndQuery` ("/api/v1/x?a=1") appended.
    QUrl url(const QString &pathAndQuery) const;

    // Forgets scripted answers, path faults, switches, issued tokens, auth overrides, needs-phone marks
    // and the request record. Routes stay: they are the service's endpoints.
    void reset();
    // Data that a developer running tools/dev-service sees. With `audioFolder` the dubbing jobs
    // answer real speech, music and mixes (the seeded music is made there at first start); without
    // it they answer tone content.
    void seedDev(const QString &audioFolder = {});

    using Handler = std::function<FakeReply(const FakeRequest &)>;
    // Stateful endpoint on an exact path; replaces an earlier route of the same method and path.
    void route(const QByteArray &method, const QString &path, Handler handler);
    bool hasRoute(const QByteArray &method, const QString &path) const;
    // An operation of the control surface: POST /__fake/<op> with a JSON body.
    void controlRoute(const QString &op, Handler handler);
    // Scripted answers win over routes and are used first in first out, each once.
    void enqueue(const QByteArray &method, const QString &path, FakeReply reply, int times = 1);
    void failNext(const QByteArray &method, const QString &path, int status, const QString &type,
                  std::optional<QString> message = {}, std::optional<QJsonObject> details = {}, int times = 1);
    void rawNext(const QByteArray &method, const QString &path, int status, QByteArray bytes,
                 QList<std::pair<QByteArray, QByteArray>> headers = {});
    int pendingScripted(const QByteArray &method, const QString &path) const;

    // Faults of a path (every method, every request until clearFaults or reset).
    void delay(const QString &path, int ms);          // answer after `ms` on the clock
    void hang(const QString &path);                   // never answer
    void dropConnection(const QString &path);         // close without answer (QNAM's silent resends fail too)
    void stallAfter(const QString &path, qint64 bytes); // head and `bytes` body bytes, then nothing
    void stopReading(const QString &path);            // reads a request's head, never its body; no answer
    void clearFaults(const QString &path);
    // Every answer of every path comes `ms` later on the clock (on top of a path's own delay).
    void delayAll(int ms) { m_delayAllMs = ms; }
    // Changes every answer the routes give before it goes out (a test that sends odd links everywhere).
    void rewriteAnswers(std::function<void(FakeReply &)> rewrite) { m_rewrite = std::move(rewrite); }

    void gzip(bool on);              // Content-Encoding: gzip when the request accepts it (not streamed answers)
    void omitContentLength(bool on); // then Connection: close after the body

    // Tokens are JWT-shaped ("header.payload.sig", base64url JSON payload {"exp", "sub", "jti"}). Only
    // tokens issued by this instance since the last reset() are accepted.
    QString issueAccessToken(const QString &user = QStringLiteral("u1"));
    QString issueRefreshToken(const QString &user = QStringLiteral("u1"));
    std::pair<QString, QString> issueTokenPair(const QString &user = QStringLiteral("u1")); // access, refresh
    void accessTtl(int seconds);        // lifetime of access tokens issued from now on (default 3600)
    void expireAllAccessTokens();       // tokens issued so far answer auth_access_token_expired
    void invalidateRefreshTokens();     // refresh tokens issued so far answer auth_refresh_token_invalid
    void rotateRefreshTokens(bool on);  // each refresh issues a new refresh token and invalidates the old one

    // Keeps the issued tokens and the accounts (of FakeAuthRoutes, when installed) in the JSON file
    // `path`: read now, written again after each request that changed them. The dev service keeps
    // them in its data folder, so a sign-in survives its restart.
    void keepAccountsIn(const QString &path);
    // Content kept in the same file beside the accounts, under `key` (works, bindings): `save`
    // gives it as JSON and `restore` takes it back when the file is read. Registered before
    // keepAccountsIn.
    void keepContent(const QString &key, std::function<QJsonValue()> save,
                     std::function<void(const QJsonValue &)> restore);
    // Kept content changed outside a request's answer (at the end of a stream): saved soon.
    void contentChanged();
    // Writes what is kept now, if it changed (before the program ends).
    void saveKept() { saveAccounts(); }
    bool keepsContent() const { return !m_accountsFile.isEmpty(); }

    // /api/v1/ is protected except config/, templates, speakers, bgm and auth/. An override on a prefix
    // wins over every shorter prefix.
    void requireAuthFor(const QString &pathPrefix, bool on);
    bool isProtected(const QString &path) const;
    // Every protected call of the user answers 422 phone_binding_required.
    void markNeedsPhone(const QString &user, bool on = true);

    // The request record keeps every request in full (tests read it). A program that runs for long
    // bounds it: only the latest `maxRequests` stay, and a body over `maxBodyBytes` keeps only its first
    // bytes (no JSON value, multipart parts without their data). Stays through reset().
    void boundRecord(qsizetype maxRequests, qsizetype maxBodyBytes);

    // An answer's next piece waits for the clock: moving it on sends more.
    bool holdsPieces() const;
    // The body bytes written so far of the streamed answers under way: what a client may still be
    // reading while the next piece waits for the clock.
    qint64 streamedBytes() const;

    QList<FakeRequest> requests() const;
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const;
    void clearRequests();

Q_SIGNALS:
    // A full request was read; emitted before the answer is decided, so a slot may still script it.
    void requestReceived(const FakeRequest &request);

private:
    using Key = std::pair<QByteArray, QString>;
    struct PathFaults {
        int delayMs = 0;
        bool hang = false;
        bool drop = false;
        qint64 stallAfter = -1;
        bool stopReading = false;
    };
    struct AccessToken {
        QString user;
        qint64 exp = 0;
        bool expired = false;
    };

    void record(const FakeRequest &request);
    FakeReply answer(FakeRequest &request);
    FakeReply decide(const FakeRequest &request);
    std::optional<FakeReply> refuseAccess(const FakeRequest &request) const;
    FakeReply refreshToken(const FakeRequest &request);
    FakeReply control(const FakeRequest &request);
    QString signToken(const QJsonObject &payload);
    QJsonObject accountsJson() const;
    void restoreAccounts(const QJsonObject &saved);
    void saveAccounts();

    std::unique_ptr<Clock> m_ownClock;
    int m_delayAllMs = 0;
    std::function<void(FakeReply &)> m_rewrite;
    Clock *m_clock;
    QTcpServer *m_server;
    int m_connections = 0;
    QByteArray m_secret;

    QHash<Key, Handler> m_routes;
    QHash<QString, Handler> m_controls;
    QHash<Key, QList<FakeReply>> m_scripted;
    QHash<QString, PathFaults> m_faults;
    bool m_gzip = false;
    bool m_omitContentLength = false;

    QHash<QString, AccessToken> m_accessTokens;
    QHash<QString, QString> m_refreshTokens; // token → user
    int m_accessTtl = 3600;
    bool m_rotate = false;
    quint64 m_serial = 0;
    QHash<QString, bool> m_authOverrides;
    QSet<QString> m_needsPhone;
    QString m_accountsFile;
    struct KeptContent {
        QString key;
        std::function<QJsonValue()> save;
        std::function<void(const QJsonValue &)> restore;
    };
    QList<KeptContent> m_kept;
    QByteArray m_savedAccounts;
    bool m_accountsSaveQueued = false;

    QList<FakeRequest> m_requests;
    qsizetype m_maxRecorded = -1;     // -1: no bound
    qsizetype m_maxRecordedBody = -1; // -1: bodies kept whole
};
