/*
 * Supplies each build's way of updating: on Windows a verified installer, elsewhere a form that
 * only points to the download page. The verified download accepts only an https link, or loopback
 * http in the local build, and only with a 64-digit SHA-256 hex digest. It streams the body into a
 * ".part" file through an InstallerTransfer, which hashes each slice, enforces the announced
 * lengths and an inactivity limit, and completes exactly once. On success the digest is compared
 * and the file is renamed into place. `start` can hash the file again, then launches it detached.
 */
#include "shared/upgrade/update_installer.h"

#include "config/app_config.h"
#include "shared/core/completer.h"
#include "shared/core/http_sender.h"
#include "shared/services/clock.h"
#include "shared/services/process_launcher.h"
#include "shared/providers/global_providers.h"
#include "utils/file_util.h"
#include "utils/md5_utils.h"

#include "build_config.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

const Provider<UpdateInstaller> updateInstallerProvider{"updateInstallerProvider", [](ProviderContainer &c) {
#ifdef Q_OS_WIN
    // Only the build whose environment name is "lan" lets the installer fetch over http from a
    // loopback host.
    const bool local = QLatin1String(MIRAVO_APP_ENV_NAME) == QLatin1String("lan");
    return std::shared_ptr<UpdateInstaller>(
        std::make_shared<VerifiedUpdateInstaller>(c.read(clockProvider), c.read(processLauncherProvider), local));
#else
    Q_UNUSED(c);
    // Other platforms get the form whose `canInstall` is always false, so the dialog offers the
    // download page.
    return std::shared_ptr<UpdateInstaller>(std::make_shared<DownloadPageInstaller>());
#endif
}};

QString updateDownloadPage()
{
    return QStringLiteral(MIRAVO_DOWNLOAD_PAGE);
}

QCoro::Task<InstallerDownload> DownloadPageInstaller::download(UpgradeInfo, CancelToken, Progress)
{
    // This form is never meant to download; the call still answers, with a failure and its reason.
    co_return InstallerDownload{InstallerDownload::Outcome::failed, {}, QStringLiteral("this build does not install")};
}

UpdateInstaller::StartOutcome DownloadPageInstaller::start(const QString &, const UpgradeInfo &, bool, QString *error)
{
    if (error)
        *error = QStringLiteral("this build does not install");
    return StartOutcome::failed;
}

namespace {

bool isHexDigest(const QString &text)
{
    // A SHA-256 digest in hex is exactly 64 characters; letters a–f are accepted in either case.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return false;
    }
    return true;
}

// The digest of a file read in pieces; empty when it cannot be read.
QByteArray installerFileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing streams the file instead of loading it whole. An unreadable file gives an empty
    // result, which never equals a 64-digit digest and so counts as a mismatch.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// One transfer: writes the body to the .part file while hashing it, watches the inactivity limit
// on the clock and the announced length, and completes once.
class InstallerTransfer : public QObject {
public:
    // The transfer is a child of the reply, so deleting the reply also deletes it; the caller must
    // read `digest()` before that.
    InstallerTransfer(QNetworkReply *reply, QFile *file, Clock &clock, std::optional<qint64> announced,
                      UpdateInstaller::Progress progress, CancelToken cancel)
        : QObject(reply)
        , m_reply(reply)
        , m_file(file)
        , m_clock(clock)
        , m_fileSize(announced)
        , m_progress(std::move(progress))
        , m_done(Completer<InstallerDownload>::create())
        , m_hash(QCryptographicHash::Sha256)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        connect(cancel.state(), &CancelTokenState::cancelled, this,
                [this] { stop(InstallerDownload::Outcome::cancelled, QStringLiteral("cancelled")); });
        // The watchdog starts before any answer, so a server that never replies also fails after
        // `inactivityLimit`.
        armTimer();
    }

    std::shared_ptr<Completer<InstallerDownload>> done() const { return m_done; }
    QByteArray digest() const { return m_digest; }

private:
    void armTimer()
    {
        // Each sign of activity replaces the timer with a fresh one, so it fires only after 30 s
        // with no headers and no data.
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
        m_timer = m_clock.startTimer(VerifiedUpdateInstaller::inactivityLimit, false, this);
        connect(m_timer, &ClockTimer::timeout, this,
                [this] { stop(InstallerDownload::Outcome::failed, QStringLiteral("no data for 30 s")); });
    }

    void onHeaders()
    {
        if (m_finished)
            return;
        armTimer();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status there is nothing to judge yet; the next header change or the finish
        // decides.
        if (!status.isValid())
            return;
        // A redirect is followed by Qt; only the final answer counts.
        const int code = status.toInt();
        if (code >= 300 && code < 400)
            return;
        if (code != 200) {
            stop(InstallerDownload::Outcome::failed, QStringLiteral("HTTP status %1").arg(code));
            return;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_contentLength = length.toLongLong();
        // The service's size and the server's Content-Length must agree when both are known: 1000
        // against 999 fails here, before any body is read.
        if (m_contentLength && m_fileSize && *m_contentLength != *m_fileSize)
            stop(InstallerDownload::Outcome::failed, QStringLiteral("announced lengths differ"));
    }

    qint64 limit() const
    {
        // The server's length takes precedence over the service's, and with neither the body is
        // capped at 1 GiB.
        if (m_contentLength)
            return *m_contentLength;
        if (m_fileSize)
            return *m_fileSize;
        return VerifiedUpdateInstaller::unannouncedLimit;
    }

    // Reads what has arrived in slices, one slice per turn of the event loop, so hashing and
    // writing a large buffer never hold the window still; the reply's small read buffer makes
    // the transfer wait for us instead of piling up in memory.
    void onData()
    {
        if (m_finished)
            return;
        armTimer();
        // At most 256 KiB are taken per pass; anything left is drained on a later turn of the
        // event loop.
        const QByteArray piece = m_reply->read(sliceBytes);
        if (m_reply->bytesAvailable() > 0)
            scheduleDrain();
        else if (m_finishPending)
            QTimer::singleShot(0, this, [this] { onFinished(); });
        if (piece.isEmpty())
            return;
        m_received += piece.size();
        // The check runs before the slice is hashed or written, so an overlong body never reaches
        // the file: with a limit of 1000, 900 received plus a 200-byte slice gives 1100 and fails.
        if (m_received > limit()) {
            stop(InstallerDownload::Outcome::failed, QStringLiteral("longer than announced"));
            return;
        }
        m_hash.addData(piece);
        if (m_file->write(piece) != piece.size()) {
            stop(InstallerDownload::Outcome::failed, QStringLiteral("cannot write: ") + m_file->errorString());
            return;
        }
        if (m_progress) {
            // With no length known, the total passed on is 0, which the dialog turns into 1.
            const qint64 total = m_contentLength.value_or(m_fileSize.value_or(0));
            m_progress(m_received, total);
        }
    }

    void scheduleDrain()
    {
        // At most one drain is queued at a time, however many readyRead signals arrive.
        if (m_drainScheduled)
            return;
        m_drainScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_drainScheduled = false;
            onData();
        });
    }

    void onFinished()
    {
        if (m_finished)
            return;
        // Whatever is still buffered is read first, slice by slice; the reply is judged after.
        if (m_reply->bytesAvailable() > 0) {
            m_finishPending = true;
            scheduleDrain();
            return;
        }
        if (m_reply->error() != QNetworkReply::NoError) {
            stop(InstallerDownload::Outcome::failed, m_reply->errorString());
            return;
        }
        const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code != 200) {
            stop(InstallerDownload::Outcome::failed, QStringLiteral("HTTP status %1").arg(code));
            return;
        }
        // The received count must equal every length that was announced, so a cut-off body fails
        // even when the network reports no error.
        if ((m_contentLength && m_received != *m_contentLength) || (m_fileSize && m_received != *m_fileSize)) {
            stop(InstallerDownload::Outcome::failed, QStringLiteral("incomplete body"));
            return;
        }
        m_digest = m_hash.result().toHex();
        finish(InstallerDownload{InstallerDownload::Outcome::ok, {}, {}});
    }

    void stop(InstallerDownload::Outcome outcome, const QString &why)
    {
        if (m_finished)
            return;
        // The result is completed before the abort, so anything the abort sets off finds the
        // transfer already finished.
        finish(InstallerDownload{outcome, {}, why});
        m_reply->abort();
    }

    void finish(InstallerDownload result)
    {
        m_finished = true;
        // The timer is stopped and dropped so that it cannot time out after the result is given.
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        m_done->complete(std::move(result));
    }

    QNetworkReply *m_reply;
    QFile *m_file;
    Clock &m_clock;
    std::optional<qint64> m_fileSize;
    std::optional<qint64> m_contentLength;
    UpdateInstaller::Progress m_progress;
    std::shared_ptr<Completer<InstallerDownload>> m_done;
    QCryptographicHash m_hash;
    QByteArray m_digest;
    static constexpr qint64 sliceBytes = 256 * 1024;

    QPointer<ClockTimer> m_timer;
    qint64 m_received = 0;
    bool m_finished = false;
    bool m_finishPending = false;
    bool m_drainScheduled = false;
};

} // namespace

VerifiedUpdateInstaller::VerifiedUpdateInstaller(Clock &clock, ProcessLauncher &launcher, bool allowLoopbackHttp,
                                                 QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_launcher(launcher)
    , m_allowLoopbackHttp(allowLoopbackHttp)
    , m_network(new QNetworkAccessManager(this))
{
    // Never from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

VerifiedUpdateInstaller::~VerifiedUpdateInstaller() = default;

QString VerifiedUpdateInstaller::installerPath(const QString &url)
{
    const QString path = QUrl(url).path();
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    // The extension is taken only when its dot lies after the last slash. For ".../setup.exe" it
    // is "exe"; for ".../v1.2/setup" it is none, so "bin" is used.
    QString ext = dot > slash ? path.mid(dot + 1) : QString();
    bool plain = !ext.isEmpty();
    for (const QChar c : ext) {
        if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'z')))
            plain = false;
    }
    if (!plain)
        ext = QStringLiteral("bin");
    // The file name is the MD5 of the whole link, query included, so two different links never
    // share a cache file.
    return FileUtil::downloadCachePath(Md5Utils::string2md5(url) + u'.' + ext);
}

bool VerifiedUpdateInstaller::acceptsUrl(const QString &text) const
{
    const QUrl url(text, QUrl::StrictMode);
    // The link must parse strictly and name a host.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http") && m_allowLoopbackHttp) {
        const QHostAddress host(url.host());
        return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    }
    return false;
}

bool VerifiedUpdateInstaller::canInstall(const UpgradeInfo &info) const
{
    return info.sha256 && isHexDigest(*info.sha256) && acceptsUrl(info.downloadUrl);
}

QCoro::Task<InstallerDownload> VerifiedUpdateInstaller::download(UpgradeInfo info, CancelToken cancel,
                                                                 Progress progress)
{
    using Outcome = InstallerDownload::Outcome;
    // The rules are checked again here, so a caller that skipped `canInstall` still cannot fetch
    // an unverifiable file.
    if (!canInstall(info))
        co_return InstallerDownload{Outcome::failed, {}, QStringLiteral("no digest or not a trusted address")};
    if (cancel.isCancelled())
        co_return InstallerDownload{Outcome::cancelled, {}, QStringLiteral("cancelled")};
    const QString finalPath = installerPath(info.downloadUrl);
    const QString partPath = finalPath + QStringLiteral(".part");
    FileUtil::initAllDir();
    auto file = std::make_shared<QFile>(partPath);
    // Truncate discards a `.part` file left by an earlier attempt.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return InstallerDownload{Outcome::failed, {}, QStringLiteral("cannot write ") + partPath};

    // A plain request: none of the service's headers or hooks.
    QNetworkRequest request{QUrl(info.downloadUrl)};
    QNetworkReply *reply = m_network->get(request);
    // A small read buffer makes the network wait for the transfer's slices instead of holding the
    // whole body in memory.
    reply->setReadBufferSize(HttpSender::kStreamReadBufferBytes);
    QPointer<QNetworkReply> replyGuard(reply);
    auto *transfer = new InstallerTransfer(reply, file.get(), m_clock, info.fileSize, std::move(progress), cancel);
    std::shared_ptr<Completer<InstallerDownload>> done = transfer->done();
    InstallerDownload result = co_await done->wait();
    // The digest is read before `deleteLater` on the reply, which would take the transfer with it.
    const QByteArray digest = transfer->digest();
    // The reply may already be deleted, so the guard is checked first.
    if (replyGuard)
        replyGuard->deleteLater();
    file->close();

    if (result.outcome != Outcome::ok) {
        QFile::remove(partPath);
        co_return result;
    }
    // The computed digest is lowercase hex, so the expected one is lowered before the comparison.
    if (digest != info.sha256->toLower().toLatin1()) {
        QFile::remove(partPath);
        co_return InstallerDownload{Outcome::mismatch, {}, QStringLiteral("digest mismatch")};
    }
    // Any earlier file at the final path is removed first, because QFile::rename does not
    // overwrite an existing file.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        co_return InstallerDownload{Outcome::failed, {}, QStringLiteral("cannot rename to ") + finalPath};
    }
    co_return InstallerDownload{Outcome::ok, finalPath, {}};
}

UpdateInstaller::StartOutcome VerifiedUpdateInstaller::start(const QString &path, const UpgradeInfo &info,
                                                             bool checkAgain, QString *error)
{
    // With no digest the start is refused outright. With `checkAgain` the file on disk is hashed
    // again, and an unreadable or altered file counts as a mismatch.
    if (!info.sha256 || (checkAgain && installerFileDigest(path) != info.sha256->toLower().toLatin1())) {
        if (error)
            *error = QStringLiteral("digest mismatch");
        return StartOutcome::mismatch;
    }
    return m_launcher.startDetached(path, error) ? StartOutcome::started : StartOutcome::failed;
}
