/*
 * Runs a local HTTP server that tests and the development service send requests to. Each accepted
 * socket becomes a FakeConnection that hands parsed requests to answer(). answer() sends
 * `/__fake/` paths to control(). For other paths it finds the user from a bearer token, records
 * the request, emits requestReceived, then applies per-path faults or calls decide(). decide()
 * tries, in order: access refusal, scripted replies, registered routes, token refresh, and finally
 * not_found. Tokens, accounts and registered kept content can be loaded from and saved to one JSON
 * file. Saving is queued once per event-loop turn after a request arrives.
 */
#include "support/fake_service.h"

#include "shared/services/clock.h"
#include "support/fake_auth_routes.h"
#include "support/fake_order_routes.h"
#include "support/fake_profile_routes.h"
#include "support/fake_connection.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_audio.h"
#include "support/fake_dubbing_routes.h"
#include "standin_music.h"
#include "utils/ssml_converter.h"
#include "utils/string_utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>

#include <algorithm>
#include <cstdio>

namespace {
// Only reached in decide() when no scripted reply or registered route exists for POST on this
// path.
constexpr auto refreshPath = "/api/v1/auth/refresh-token";
// 30 days: 30 × 24 × 3600 = 2,592,000 seconds.
constexpr qint64 refreshLifetimeSecs = 30 * 24 * 3600;

// JWT segments use base64url without `=` padding, so both flags are needed.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonArray pairsToJson(const auto &pairs)
{
    QJsonArray out;
    for (const auto &[key, value] : pairs) {
        // Chosen at compile time from the key type, so one helper serves both byte-array headers
        // and string query pairs.
        if constexpr (std::is_same_v<std::decay_t<decltype(key)>, QByteArray>)
            out.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(value)});
        else
            out.append(QJsonArray{key, value});
    }
    return out;
}
// Template texts with pauses and readings of polyphonic characters, as the client writes them.
const char *const seededTemplateTexts[] = {
    R"(<speak>欢迎光临<break time="0.5s"/>本店今日全场八折，<phoneme alphabet="py" ph="zhong4">重</phoneme>磅好礼送不停。</speak>)",
    R"(<speak>新品上市<break time="1s"/>欢迎进店选购，买二送一。</speak>)",
    R"(<speak>早上好<break time="0.5s"/>祝您天天快<phoneme alphabet="py" ph="le4">乐</phoneme>。</speak>)",
    R"(<speak>会员专享<break time="1s"/>储值一千送两百，<phoneme alphabet="py" ph="hai2">还</phoneme>有积分翻倍。</speak>)",
    R"(<speak>周末特惠，进店有礼<break time="1.5s"/>本店就在工商银<phoneme alphabet="py" ph="hang2">行</phoneme>旁边。</speak>)",
};

// The seeded templates read those texts in their own voice over the stand-in's music; the audio
// of each is the stand-in's mix of exactly that, made when first asked for.
void seedTemplateMixes(FakeCatalogue &catalogue, FakeDubbingAudio &audio)
{
    // The track list must not be empty, because n is taken modulo its size below.
    const QList<standin::MusicLibrary::Track> &tracks = standin::MusicLibrary::tracks();
    standin::MixSettings mix;
    mix.voiceDelayMs = 500;
    mix.bgmVolume = 0.6;
    mix.voiceLoop = true;
    mix.voiceGapMs = 3000;
    mix.bgmVolumeDown = true;
    // n counts templates across all categories, so texts and tracks repeat in cycles. With 5 texts
    // and 3 tracks, the sixth template (n = 5) gets text 0 and track 2.
    int n = 0;
    for (const QJsonObject &category : std::as_const(catalogue.templateCategories)) {
        for (QJsonObject &item : catalogue.templates[category.value(QStringLiteral("id")).toString()]) {
            const QString ssml = QString::fromUtf8(seededTemplateTexts[n % std::size(seededTemplateTexts)]);
            const standin::MusicLibrary::Track &track = tracks.at(n % tracks.size());
            ++n;
            QJsonObject param = item.value(QStringLiteral("param")).toObject();
            const int speakerId = param.value(QStringLiteral("speaker_id")).toInt();
            // Billed as the client bills the same text in the editor.
            const std::optional<SSMLParseResult> markup = SSMLConverter::fromSSML(ssml);
            param.insert(QStringLiteral("text"), ssml);
            param.insert(QStringLiteral("text_len"), markup ? StringUtils::getDubbingLengthSync(markup->customText) : 0);
            param.insert(QStringLiteral("voice_delay_time"), mix.voiceDelayMs);
            param.insert(QStringLiteral("voice_loop_mode"), mix.voiceLoop);
            param.insert(QStringLiteral("voice_loop_gap"), mix.voiceGapMs);
            param.insert(QStringLiteral("bgm_url"), FakeDubbingAudio::musicPath(track.name));
            param.insert(QStringLiteral("bgm_name"), track.displayName);
            param.insert(QStringLiteral("bgm_volume"), mix.bgmVolume);
            param.insert(QStringLiteral("bgm_start_time"), mix.bgmStartMs);
            param.insert(QStringLiteral("bgm_volume_down"), mix.bgmVolumeDown);
            // Only templates that already carry an audio_url get a mix registered and their URL
            // repointed at this service; the rest stay without audio.
            if (param.contains(QStringLiteral("audio_url"))) {
                const QString path = FakeDubbingAudio::templatePath(item.value(QStringLiteral("id")).toString());
                audio.addMixFile(path, ssml, speakerId, track.name, mix);
                param.insert(QStringLiteral("audio_url"), path);
            }
            // param is a copy taken from the item, so it has to be written back for the changes to
            // reach the catalogue.
            item.insert(QStringLiteral("param"), param);
        }
    }
}
} // namespace

// When no clock is given, the service owns a SystemClock. m_clock reads m_ownClock during
// initialisation, so m_ownClock must be declared before m_clock or m_clock would be null.
FakeService::FakeService(Clock *clock, QObject *parent)
    : QObject(parent), m_ownClock(clock ? nullptr : std::make_unique<SystemClock>()),
      m_clock(clock ? clock : m_ownClock.get()), m_server(new QTcpServer(this))
{
    // A 32-byte HMAC key, fresh for each instance, filled as 8 random 32-bit words.
    m_secret.resize(32);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(m_secret.data()), m_secret.size() / 4);
    // Drains every pending socket. Each becomes a child FakeConnection with a rising serial
    // number, the shared clock, answer() as its handler, and a per-path check for the stopReading
    // fault.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            new FakeConnection(
                socket, ++m_connections, m_clock, [this](FakeRequest &r) { return answer(r); }, this,
                [this](const QString &path) { return m_faults.value(path).stopReading; });
    });
}

FakeService::~FakeService()
{
    // Connections hold timers and call back into this object: end them while it is still whole.
    m_server->close();
    // This must happen here and not in ~QObject. That destructor runs after this class's members
    // are gone, including an owned clock that the connections still point to.
    qDeleteAll(findChildren<FakeConnection *>(Qt::FindDirectChildrenOnly));
}

// If already listening, returns true only when port 0 or the same port is asked for; the server is
// never moved. It binds only to the loopback address, and port 0 lets the system pick one.
bool FakeService::start(quint16 port)
{
    if (m_server->isListening())
        return port == 0 || port == m_server->serverPort();
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeService::port() const
{
    return m_server->serverPort();
}

// Before start() succeeds, port() is 0, so the URL is not usable yet.
QUrl FakeService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

// Plain string concatenation: pathAndQuery must start with "/" and may carry a query string.
QUrl FakeService::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

// Clears scripts, faults, tokens, auth overrides, phone marks and recorded requests, and restores
// a 3600 s access lifetime. Routes, control handlers, kept content, the accounts file, the record
// bounds, the rewrite hook and the global delay are left as they are.
void FakeService::reset()
{
    m_scripted.clear();
    m_faults.clear();
    m_gzip = false;
    m_omitContentLength = false;
    m_accessTokens.clear();
    m_refreshTokens.clear();
    m_accessTtl = 3600;
    m_rotate = false;
    m_authOverrides.clear();
    m_needsPhone.clear();
    m_requests.clear();
}

// With an empty audioFolder no audio, music or exported files are set up, and the music and
// template audio URLs are not rewritten.
void FakeService::seedDev(const QString &audioFolder)
{
    route("GET", QStringLiteral("/api/v1/config/settings"), [](const FakeRequest &) {
        return FakeReply::json(200, QJsonObject{
            {"wechat_customer_service_link", "https://www.miravo.example/support/wechat"},
            {"dubbing_package_promotion_image", "https://www.miravo.example/images/package-promotion.png"},
            {"app_help_link", "https://www.miravo.example/help/app"},
            {"tallibox_help_link", "https://www.miravo.example/help/tallibox"},
        });
    });
    // Jobs, works and voices, a visible pace of progress, and a few works and drafts for each
    // account to look at.
    FakeDubbingContent dubbing = addDubbingRoutes(*this, m_clock);
    dubbing.works->seedEachAccount = true;
    addWorkAudioRoutes(*this)->tone = true;
    dubbing.jobs->pieceDelayMs = 300;
    std::shared_ptr<FakeDubbingAudio> audio;
    // Exported files sit beside the kept works, so a work still plays after a restart.
    const QString exportsFolder = QDir(audioFolder).filePath(QStringLiteral("works"));
    if (!audioFolder.isEmpty()) {
        audio = addDubbingAudio(*this, dubbing, audioFolder);
        if (!audio->music.ensure())
            std::fprintf(stderr, "Cannot write the seeded music into %s\n", qPrintable(audioFolder));
        // ~100 ms pieces at about twice real time, so buffering and the buffer bar show.
        dubbing.jobs->preview.pace = 2.0;
        // The URL is always printed. The MP3 is written only while keepsContent() holds, through
        // QSaveFile so a failed write leaves no half file.
        dubbing.jobs->onExported = [this, exportsFolder](const QString &workId, const QString &url, const QByteArray &mp3) {
            std::printf("Exported work: %s\n", qPrintable(url));
            std::fflush(stdout);
            if (!keepsContent())
                return;
            QSaveFile file(QDir(exportsFolder).filePath(workId + QStringLiteral(".mp3")));
            if (!QDir().mkpath(exportsFolder) || !file.open(QIODevice::WriteOnly) || file.write(mp3) != mp3.size()
                || !file.commit())
                std::fprintf(stderr, "Cannot write the exported work into %s\n", qPrintable(exportsFolder));
        };
    }
    // Works, drafts and bindings are each account's own and are kept with the accounts.
    keepContent(
        QStringLiteral("works"), [works = dubbing.works] { return QJsonValue(works->toJson()); },
        [works = dubbing.works, audio, exportsFolder](const QJsonValue &saved) {
            // After works are restored, each saved MP3 found on disk is served again at the work's
            // path. The file is read on each request, and an unreadable file gives an empty body.
            works->restore(saved.toObject());
            if (!audio)
                return;
            for (const QJsonObject &item : std::as_const(works->items)) {
                const QString id = item.value(QStringLiteral("id")).toString();
                const QString stored = QDir(exportsFolder).filePath(id + QStringLiteral(".mp3"));
                if (QFile::exists(stored))
                    audio->addFile(FakeDubbingAudio::workPath(id), [stored] {
                        QFile file(stored);
                        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    });
            }
        });
    // Sign-in with the code it prints, the account, configuration and tracking.
    FakeAuthRoutes::install(*this);
    // Bindings are stored under their own key beside the works. Both must be registered before
    // keepAccountsIn() loads the file, or their saved state is skipped.
    const std::shared_ptr<FakeDeviceBindings> bindings = addDeviceBindingRoutes(*this, m_clock);
    keepContent(
        QStringLiteral("bindings"), [bindings] { return QJsonValue(bindings->toJson()); },
        [bindings](const QJsonValue &saved) { bindings->restore(saved.toObject()); });
    // Quota packages, orders and payments; new accounts get records to look at.
    FakeOrderRoutes::install(*this, m_clock)->setSeedAccounts(true);
    // Popups on the home, profile and editor pages; the upgrade answer and installers.
    FakeProfileRoutes::install(*this)->seedDev();
    const std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(*this);
    catalogue->seedSamples();
    if (audio) {
        // The music lists offer the stand-in's seeded tracks, which it can analyse and mix.
        const QList<standin::MusicLibrary::Track> &tracks = standin::MusicLibrary::tracks();
        int n = 0;
        // Tracks are assigned round-robin across every music list in turn. Like seedTemplateMixes,
        // this needs a non-empty track list.
        for (QList<QJsonObject> &list : catalogue->bgm) {
            for (QJsonObject &item : list)
                item.insert(QStringLiteral("audio_url"), FakeDubbingAudio::musicPath(tracks[n++ % tracks.size()].name));
        }
        seedTemplateMixes(*catalogue, *audio);
        audio->serveUserTracksOf(*catalogue);
    }
}

// The method is upper-cased, so "get" and "GET" reach the same handler. The path is matched
// exactly against request.path.
void FakeService::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.insert({method.toUpper(), path}, std::move(handler));
}

bool FakeService::hasRoute(const QByteArray &method, const QString &path) const
{
    return m_routes.contains({method.toUpper(), path});
}

// Handlers registered here are looked up before the built-in ops in control(), so they can replace
// them; they are only reached through POST.
void FakeService::controlRoute(const QString &op, Handler handler)
{
    m_controls.insert(op, std::move(handler));
}

// Appends `times` copies. A count of 0 or less adds none but still leaves an empty queue, which
// decide() treats as no script.
void FakeService::enqueue(const QByteArray &method, const QString &path, FakeReply reply, int times)
{
    QList<FakeReply> &queue = m_scripted[{method.toUpper(), path}];
    for (int i = 0; i < times; ++i)
        queue.append(reply);
}

void FakeService::failNext(const QByteArray &method, const QString &path, int status, const QString &type,
                           std::optional<QString> message, std::optional<QJsonObject> details, int times)
{
    enqueue(method, path, FakeReply::error(status, type, std::move(message), std::move(details)), times);
}

void FakeService::rawNext(const QByteArray &method, const QString &path, int status, QByteArray bytes,
                          QList<std::pair<QByteArray, QByteArray>> headers)
{
    enqueue(method, path, FakeReply::raw(status, std::move(bytes), std::move(headers)));
}

// value() does not insert, so asking about an unscripted path adds no entry.
int FakeService::pendingScripted(const QByteArray &method, const QString &path) const
{
    return int(m_scripted.value({method.toUpper(), path}).size());
}

// A path's faults combine. In answer(), hang wins over drop, and either one skips decide(), so
// scripted replies for that path are not consumed.
void FakeService::delay(const QString &path, int ms)
{
    m_faults[path].delayMs = ms;
}

void FakeService::hang(const QString &path)
{
    m_faults[path].hang = true;
}

void FakeService::dropConnection(const QString &path)
{
    m_faults[path].drop = true;
}

// Any value of 0 or more turns the stall on in answer().
void FakeService::stallAfter(const QString &path, qint64 bytes)
{
    m_faults[path].stallAfter = bytes;
}

void FakeService::stopReading(const QString &path)
{
    m_faults[path].stopReading = true;
}

// Removes every fault of the path at once, including delay and stopReading.
void FakeService::clearFaults(const QString &path)
{
    m_faults.remove(path);
}

void FakeService::gzip(bool on)
{
    m_gzip = on;
}

void FakeService::omitContentLength(bool on)
{
    m_omitContentLength = on;
}

// Builds an HS256 JWT: an HMAC-SHA256 of "header.payload" with m_secret. Requests are checked by
// looking the token up in m_accessTokens, not by checking this signature.
QString FakeService::signToken(const QJsonObject &payload)
{
    const QByteArray head = base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray sig = QMessageAuthenticationCode::hash(head, m_secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + '.' + base64Url(sig));
}

// exp is now plus the current lifetime. The rising jti makes two tokens for the same user in the
// same second differ.
QString FakeService::issueAccessToken(const QString &user)
{
    const qint64 exp = m_clock->now().toSecsSinceEpoch() + m_accessTtl;
    const QString token =
        signToken({{"exp", exp}, {"sub", user}, {"jti", QString::number(++m_serial)}, {"typ", "access"}});
    m_accessTokens.insert(token, {user, exp, false});
    return token;
}

QString FakeService::issueRefreshToken(const QString &user)
{
    const qint64 exp = m_clock->now().toSecsSinceEpoch() + refreshLifetimeSecs;
    const QString token =
        signToken({{"exp", exp}, {"sub", user}, {"jti", QString::number(++m_serial)}, {"typ", "refresh"}});
    m_refreshTokens.insert(token, user);
    return token;
}

std::pair<QString, QString> FakeService::issueTokenPair(const QString &user)
{
    return {issueAccessToken(user), issueRefreshToken(user)};
}

// Reads the file if it opens and merges it into the current state. It then records the current
// JSON so an unchanged state is not rewritten. The signal is connected only on the first call, so
// calling again does not cause double saves.
void FakeService::keepAccountsIn(const QString &path)
{
    const bool first = m_accountsFile.isEmpty();
    m_accountsFile = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        restoreAccounts(QJsonDocument::fromJson(file.readAll()).object());
    m_savedAccounts = QJsonDocument(accountsJson()).toJson(QJsonDocument::Compact);
    if (!first)
        return;
    // A request is answered right after this signal: the save runs once it has been.
    connect(this, &FakeService::requestReceived, this, &FakeService::contentChanged);
}

// Registration order is the save and restore order. Content registered after keepAccountsIn() has
// read the file is not restored from it.
void FakeService::keepContent(const QString &key, std::function<QJsonValue()> save,
                              std::function<void(const QJsonValue &)> restore)
{
    m_kept.append({key, std::move(save), std::move(restore)});
}

// Coalesces saves: many requests within one event-loop turn lead to a single queued
// saveAccounts().
void FakeService::contentChanged()
{
    if (m_accountsFile.isEmpty() || m_accountsSaveQueued)
        return;
    m_accountsSaveQueued = true;
    QMetaObject::invokeMethod(this, &FakeService::saveAccounts, Qt::QueuedConnection);
}

// Collects everything that saveAccounts() writes and keepAccountsIn() reads back.
QJsonObject FakeService::accountsJson() const
{
    QJsonObject access;
    for (auto it = m_accessTokens.cbegin(); it != m_accessTokens.cend(); ++it)
        access.insert(it.key(), QJsonObject{{"user", it->user}, {"exp", it->exp}, {"expired", it->expired}});
    QJsonObject refresh;
    for (auto it = m_refreshTokens.cbegin(); it != m_refreshTokens.cend(); ++it)
        refresh.insert(it.key(), it.value());
    // The serial is stored as a string so 64-bit values survive JSON, whose numbers are doubles.
    QJsonObject saved{{"serial", QString::number(m_serial)}, {"access_tokens", access}, {"refresh_tokens", refresh}};
    // Accounts are saved only when auth routes are installed as a direct child.
    if (const FakeAuthRoutes *auth = findChild<FakeAuthRoutes *>(QString(), Qt::FindDirectChildrenOnly))
        saved.insert(QStringLiteral("accounts"), auth->accountsJson());
    for (const KeptContent &kept : m_kept)
        saved.insert(kept.key, kept.save());
    return saved;
}

void FakeService::restoreAccounts(const QJsonObject &saved)
{
    // max() keeps the serial from moving backwards, so new jti values do not repeat ones already
    // issued.
    m_serial = std::max(m_serial, saved.value(QStringLiteral("serial")).toString().toULongLong());
    const QJsonObject access = saved.value(QStringLiteral("access_tokens")).toObject();
    for (auto it = access.constBegin(); it != access.constEnd(); ++it) {
        const QJsonObject token = it.value().toObject();
        m_accessTokens.insert(it.key(), {token.value(QStringLiteral("user")).toString(),
                                         token.value(QStringLiteral("exp")).toInteger(),
                                         token.value(QStringLiteral("expired")).toBool()});
    }
    const QJsonObject refresh = saved.value(QStringLiteral("refresh_tokens")).toObject();
    for (auto it = refresh.constBegin(); it != refresh.constEnd(); ++it)
        m_refreshTokens.insert(it.key(), it.value().toString());
    if (FakeAuthRoutes *auth = FakeAuthRoutes::of(*this))
        auth->restoreAccounts(saved.value(QStringLiteral("accounts")).toArray());
    for (const KeptContent &kept : std::as_const(m_kept)) {
        if (saved.contains(kept.key))
            kept.restore(saved.value(kept.key));
    }
}

// Clearing the flag first lets the next contentChanged() queue another save. The write is skipped
// when the bytes match the last saved or loaded state.
void FakeService::saveAccounts()
{
    m_accountsSaveQueued = false;
    if (m_accountsFile.isEmpty())
        return;
    const QByteArray bytes = QJsonDocument(accountsJson()).toJson(QJsonDocument::Compact);
    if (bytes == m_savedAccounts)
        return;
    QSaveFile file(m_accountsFile);
    // Tokens: for the owner's eyes only, even in a development folder.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        std::fprintf(stderr, "Cannot write the accounts into %s\n", qPrintable(m_accountsFile));
        return;
    }
    m_savedAccounts = bytes;
}

void FakeService::accessTtl(int seconds)
{
    m_accessTtl = seconds;
}

void FakeService::expireAllAccessTokens()
{
    for (AccessToken &token : m_accessTokens)
        token.expired = true;
}

void FakeService::invalidateRefreshTokens()
{
    m_refreshTokens.clear();
}

void FakeService::rotateRefreshTokens(bool on)
{
    m_rotate = on;
}

void FakeService::requireAuthFor(const QString &pathPrefix, bool on)
{
    m_authOverrides.insert(pathPrefix, on);
}

// The longest matching prefix decides. For "/api/v1/config/settings", both "/api/v1/" (8
// characters, true) and "/api/v1/config/" (15, false) match, so the path is open. An override of
// the same length wins the tie, and a path outside "/api/v1/" is open.
bool FakeService::isProtected(const QString &path) const
{
    static const QList<std::pair<QString, bool>> defaults{
        {QStringLiteral("/api/v1/"), true},          {QStringLiteral("/api/v1/config/"), false},
        {QStringLiteral("/api/v1/templates"), false}, {QStringLiteral("/api/v1/speakers"), false},
        {QStringLiteral("/api/v1/bgm"), false},       {QStringLiteral("/api/v1/auth/"), false},
    };
    qsizetype best = -1;
    bool result = false;
    auto consider = [&](const QString &prefix, bool on, bool isOverride) {
        if (path.startsWith(prefix) && (prefix.size() > best || (isOverride && prefix.size() == best))) {
            best = prefix.size();
            result = on;
        }
    };
    for (const auto &[prefix, on] : defaults)
        consider(prefix, on, false);
    for (auto it = m_authOverrides.cbegin(); it != m_authOverrides.cend(); ++it)
        consider(it.key(), it.value(), true);
    return result;
}

// A marked user is refused with phone_binding_required on protected paths even with a valid token.
void FakeService::markNeedsPhone(const QString &user, bool on)
{
    if (on)
        m_needsPhone.insert(user);
    else
        m_needsPhone.remove(user);
}

// A negative value means unbounded and 0 stops recording. Already-recorded requests beyond the new
// limit are dropped from the oldest end at once.
void FakeService::boundRecord(qsizetype maxRequests, qsizetype maxBodyBytes)
{
    m_maxRecorded = maxRequests;
    m_maxRecordedBody = maxBodyBytes;
    if (m_maxRecorded >= 0 && m_requests.size() > m_maxRecorded)
        m_requests.remove(0, m_requests.size() - m_maxRecorded);
}

QList<FakeRequest> FakeService::requests() const
{
    return m_requests;
}

QList<FakeRequest> FakeService::requests(const QByteArray &method, const QString &path) const
{
    QList<FakeRequest> out;
    for (const FakeRequest &r : m_requests) {
        if (r.method == method.toUpper() && r.path == path)
            out.append(r);
    }
    return out;
}

bool FakeService::holdsPieces() const
{
    const QList<FakeConnection *> connections = findChildren<FakeConnection *>(Qt::FindDirectChildrenOnly);
    return std::any_of(connections.cbegin(), connections.cend(), [](const FakeConnection *c) { return c->holdsPiece(); });
}

qint64 FakeService::streamedBytes() const
{
    const QList<FakeConnection *> connections = findChildren<FakeConnection *>(Qt::FindDirectChildrenOnly);
    qint64 sent = 0;
    for (const FakeConnection *c : connections)
        sent += c->streamedBytes();
    return sent;
}

int FakeService::count(const QByteArray &method, const QString &path) const
{
    return int(requests(method, path).size());
}

void FakeService::clearRequests()
{
    m_requests.clear();
}

// When full, the oldest request is dropped. An oversized body is cut to the limit, its parsed JSON
// and part data are dropped, and its memory is released.
void FakeService::record(const FakeRequest &request)
{
    if (m_maxRecorded == 0)
        return;
    if (m_maxRecorded > 0 && m_requests.size() >= m_maxRecorded)
        m_requests.removeFirst();
    m_requests.append(request);
    if (m_maxRecordedBody >= 0 && request.body.size() > m_maxRecordedBody) {
        FakeRequest &kept = m_requests.last();
        kept.body.truncate(m_maxRecordedBody);
        kept.body.squeeze();
        kept.json = QJsonValue(QJsonValue::Undefined);
        for (FakeRequest::Part &part : kept.parts)
            part.data.clear();
    }
}

// Control paths skip authentication, recording, the signal and every fault.
FakeReply FakeService::answer(FakeRequest &request)
{
    if (request.path.startsWith(QStringLiteral("/__fake/")))
        return control(request);

    const QByteArray auth = request.header("authorization");
    // Requires more than "Bearer " itself; the scheme is matched without case. A bad token only
    // leaves request.user unset, because refusal happens later in decide().
    if (auth.size() > 7 && auth.left(7).toLower() == "bearer ") {
        const auto it = m_accessTokens.constFind(QString::fromLatin1(auth.mid(7).trimmed()));
        if (it != m_accessTokens.cend() && !it->expired && m_clock->now().toSecsSinceEpoch() <= it->exp)
            request.user = it->user;
    }
    // Recorded before the signal, so listeners already see this request in requests().
    record(request);
    Q_EMIT requestReceived(request);

    const PathFaults faults = m_faults.value(request.path);
    FakeReply reply;
    if (faults.hang)
        reply.hang = true;
    else if (faults.drop)
        reply.drop = true;
    else
        reply = decide(request);
    // The rewrite hook sees the decided reply before the path and global delays, stall and
    // transport flags are added.
    if (m_rewrite)
        m_rewrite(reply);
    reply.delayMs += faults.delayMs + m_delayAllMs;
    if (faults.stallAfter >= 0) {
        reply.stall = true;
        reply.stallAfter = faults.stallAfter;
    }
    reply.gzip = reply.gzip || m_gzip;
    reply.omitContentLength = reply.omitContentLength || m_omitContentLength;
    return reply;
}

// Authorization is checked first, so scripted replies and routes on protected paths are only
// reached with a good token.
FakeReply FakeService::decide(const FakeRequest &request)
{
    if (isProtected(request.path)) {
        if (auto refused = refuseAccess(request))
            return *refused;
    }
    const Key key{request.method, request.path};
    // Scripted replies come out first in, first out, and an emptied queue is erased.
    if (auto it = m_scripted.find(key); it != m_scripted.end() && !it->isEmpty()) {
        FakeReply reply = it->takeFirst();
        if (it->isEmpty())
            m_scripted.erase(it);
        return reply;
    }
    if (auto it = m_routes.constFind(key); it != m_routes.cend())
        return (*it)(request);
    if (request.method == "POST" && request.path == QLatin1String(refreshPath))
        return refreshToken(request);
    return FakeReply::apiError(QStringLiteral("not_found_error"));
}

// Checks run in order: no bearer token, unknown token, expired token (by flag or time), then phone
// binding still required.
std::optional<FakeReply> FakeService::refuseAccess(const FakeRequest &request) const
{
    const QByteArray auth = request.header("authorization");
    const QByteArray token = auth.left(7).toLower() == "bearer " ? auth.mid(7).trimmed() : QByteArray();
    if (token.isEmpty())
        return FakeReply::apiError(QStringLiteral("authentication_error"));
    const auto it = m_accessTokens.constFind(QString::fromLatin1(token));
    if (it == m_accessTokens.cend())
        return FakeReply::apiError(QStringLiteral("auth_access_token_invalid"));
    // A token whose exp equals now is still good.
    if (it->expired || m_clock->now().toSecsSinceEpoch() > it->exp)
        return FakeReply::apiError(QStringLiteral("auth_access_token_expired"));
    if (m_needsPhone.contains(it->user))
        return FakeReply::apiError(QStringLiteral("phone_binding_required"));
    return std::nullopt;
}

// A new access token is issued each time, and older access tokens stay valid. Without rotation the
// same refresh token is returned and can be used again; with rotation the old one stops working.
FakeReply FakeService::refreshToken(const FakeRequest &request)
{
    const QJsonValue given = request.json.toObject().value(QStringLiteral("refresh_token"));
    if (!given.isString())
        return FakeReply::apiError(QStringLiteral("invalid_request_error"),
                                   QStringLiteral("refresh_token is required"));
    const QString old = given.toString();
    const auto it = m_refreshTokens.constFind(old);
    if (it == m_refreshTokens.cend())
        return FakeReply::apiError(QStringLiteral("auth_refresh_token_invalid"));
    const QString user = it.value();
    QString refresh = old;
    if (m_rotate) {
        m_refreshTokens.remove(old);
        refresh = issueRefreshToken(user);
    }
    return FakeReply::json(200, QJsonObject{{"access_token", issueAccessToken(user)}, {"refresh_token", refresh}});
}

// The control surface lets a developer script the running tools/dev-service the same way tests do.
FakeReply FakeService::control(const FakeRequest &request)
{
    // For example "/__fake/fail-next" gives the op "fail-next".
    const QString op = request.path.mid(QStringLiteral("/__fake/").size());
    const QJsonObject in = request.json.toObject();
    const QString path = in.value(QStringLiteral("path")).toString();
    // "on" defaults to true when the field is absent.
    const bool on = in.value(QStringLiteral("on")).toBool(true);
    const auto ok = [] { return FakeReply::json(200, QJsonObject{}); };
    // Checks only that the keys are present, not their types.
    const auto needs = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            if (!in.contains(QLatin1String(key)))
                return false;
        }
        return true;
    };
    const auto missing = [] {
        return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("missing fields"));
    };

    // This is the only GET op. The body shows parsed JSON when there is any, otherwise the raw
    // text. body_size takes the larger of the stored size and the kept bytes, so a truncated body
    // still reports its full length.
    if (request.method == "GET" && op == QLatin1String("requests")) {
        QJsonArray list;
        for (const FakeRequest &r : std::as_const(m_requests)) {
            list.append(QJsonObject{
                {"connection", r.connection},
                {"method", QString::fromLatin1(r.method)},
                {"path", r.path},
                {"query", pairsToJson(r.query)},
                {"headers", pairsToJson(r.headers)},
                {"body", r.json.isUndefined() ? QJsonValue(QString::fromUtf8(r.body)) : r.json},
                {"body_size", std::max(r.bodySize, qint64(r.body.size()))},
            });
        }
        return FakeReply::json(200, list);
    }
    if (request.method != "POST")
        return FakeReply::apiError(QStringLiteral("not_found_error"));
    // Extra control handlers are checked before the built-in ops below.
    if (const auto extra = m_controls.constFind(op); extra != m_controls.constEnd())
        return (*extra)(request);

    if (op == QLatin1String("reset")) {
        reset();
    } else if (op == QLatin1String("fail-next")) {
        if (!needs({"method", "path", "status", "type"}))
            return missing();
        std::optional<QString> message;
        std::optional<QJsonObject> details;
        if (in.contains(QStringLiteral("message")))
            message = in.value(QStringLiteral("message")).toString();
        if (in.contains(QStringLiteral("details")))
            details = in.value(QStringLiteral("details")).toObject();
        // "times" defaults to 1. "message" and "details" are passed on only when present.
        failNext(in.value(QStringLiteral("method")).toString().toLatin1(), path,
                 in.value(QStringLiteral("status")).toInt(), in.value(QStringLiteral("type")).toString(), message,
                 details, in.value(QStringLiteral("times")).toInt(1));
    } else if (op == QLatin1String("delay")) {
        if (!needs({"path", "ms"}))
            return missing();
        delay(path, in.value(QStringLiteral("ms")).toInt());
    } else if (op == QLatin1String("hang") || op == QLatin1String("drop-connection")) {
        if (!needs({"path"}))
            return missing();
        op == QLatin1String("hang") ? hang(path) : dropConnection(path);
    } else if (op == QLatin1String("stall-after")) {
        if (!needs({"path", "bytes"}))
            return missing();
        stallAfter(path, in.value(QStringLiteral("bytes")).toInteger());
    } else if (op == QLatin1String("clear-faults")) {
        // Without a "path" field this clears the faults of the empty path.
        clearFaults(path);
    } else if (op == QLatin1String("gzip")) {
        gzip(on);
    } else if (op == QLatin1String("omit-content-length")) {
        omitContentLength(on);
    } else if (op == QLatin1String("access-ttl")) {
        if (!needs({"seconds"}))
            return missing();
        accessTtl(in.value(QStringLiteral("seconds")).toInt());
    } else if (op == QLatin1String("expire-access-tokens")) {
        expireAllAccessTokens();
    } else if (op == QLatin1String("invalidate-refresh-tokens")) {
        invalidateRefreshTokens();
    } else if (op == QLatin1String("rotate-refresh-tokens")) {
        rotateRefreshTokens(on);
    } else if (op == QLatin1String("require-auth")) {
        if (!needs({"prefix"}))
            return missing();
        requireAuthFor(in.value(QStringLiteral("prefix")).toString(), on);
    } else if (op == QLatin1String("needs-phone")) {
        if (!needs({"user"}))
            return missing();
        markNeedsPhone(in.value(QStringLiteral("user")).toString(), on);
    } else if (op == QLatin1String("tokens")) {
        // The user defaults to "u1" when "user" is absent.
        const auto [access, refresh] = issueTokenPair(in.value(QStringLiteral("user")).toString(QStringLiteral("u1")));
        return FakeReply::json(200, QJsonObject{{"access_token", access}, {"refresh_token", refresh}});
    } else {
        return FakeReply::apiError(QStringLiteral("not_found_error"));
    }
    return ok();
}
