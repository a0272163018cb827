/*
 * Fetches one URL into a ".part" file beside the target path and renames it over the target only
 * when the outcome is done. Lambdas on the reply share the part file, a byte counter and a
 * one-shot completer. readyRead can end the download early, and so can a cancel. finished checks
 * the completer first, so an earlier outcome is kept. The coroutine waits on the completer under
 * the clock's limit, then cuts and aborts the reply and settles the file.
 */
#include "shared/services/audio_downloader.h"

#include "shared/core/completer.h"
#include "shared/core/http_sender.h"
#include "shared/services/clock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

AudioDownloader::AudioDownloader(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_network(new QNetworkAccessManager(this))
{
}

AudioDownloader::~AudioDownloader() = default;

bool AudioDownloader::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QCoro::Task<AudioDownloader::Outcome> AudioDownloader::download(QUrl url, QString path,
                                                                 std::chrono::milliseconds limit, qint64 maxBytes,
                                                                 CancelToken cancel)
{
    if (!isFetchable(url))
        co_return Outcome::refused;
    // An already cancelled token fails before any file is created or truncated.
    if (cancel.isCancelled())
        co_return Outcome::failed;
    const QString partPath = path + QStringLiteral(".part");
    // Shared so the file outlives this frame for as long as any lambda still holds it.
    auto part = std::make_shared<QFile>(partPath);
    if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return Outcome::failed;

    QNetworkRequest request(url);
    // Same scheme only: no https to http, no other scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The QPointer goes null if the reply is deleted elsewhere, and the check after the wait
    // relies on that.
    QPointer<QNetworkReply> reply = m_network->get(request);
    // Bounded, so a fast sender's body is not read into memory ahead of the file.
    reply->setReadBufferSize(HttpSender::kStreamReadBufferBytes);
    auto outcome = Completer<Outcome>::create();
    auto written = std::make_shared<qint64>(0);
    // Under the user-verified policy a redirect is followed only after redirectAllowed; a target
    // with another scheme or no host is not allowed.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl &target) {
        if (target.scheme() == url.scheme() && isFetchable(target))
            Q_EMIT reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, part, written, maxBytes, outcome] {
        const QByteArray piece = reply->readAll();
        *written += piece.size();
        // The total is checked before writing, so the chunk that crosses the cap is never written.
        // Example: maxBytes 1000 with 800 already counted, a 300-byte chunk makes 1100 and ends as
        // tooLarge.
        if (*written > maxBytes) {
            outcome->complete(Outcome::tooLarge);
            reply->abort();
            return;
        }
        if (part->write(piece) != piece.size()) {
            outcome->complete(Outcome::failed);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, part, written, outcome] {
        // abort also leads to finished, so an outcome already set by readyRead or by a cancel must
        // not be overwritten here.
        if (outcome->isCompleted())
            return;
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && part->write(rest) != rest.size()) {
            outcome->complete(Outcome::failed);
            return;
        }
        *written += rest.size();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // With no Content-Length any length counts as whole. If 5000 bytes are announced but 4096
        // arrive, the result is failed.
        const bool whole = !announced.isValid() || announced.toLongLong() == *written;
        outcome->complete(reply->error() == QNetworkReply::NoError && status == 200 && whole ? Outcome::done
                                                                                              : Outcome::failed);
    });

    QObject::connect(cancel.state(), &CancelTokenState::cancelled, reply, [outcome] { outcome->complete(Outcome::failed); });
    // Empty when the limit passed first, which is read below as timedOut.
    const std::optional<Outcome> ended = co_await outcome->wait(m_clock, limit);
    // All signals are cut before the abort, so the abort's finished reaches none of the lambdas
    // above.
    if (reply) {
        // Stops a reply still running (time limit) before the file goes.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    part->close();
    const Outcome result = ended.value_or(Outcome::timedOut);
    // Every outcome except done deletes the part file, so no partial body is left behind.
    if (result != Outcome::done) {
        part->remove();
        co_return result;
    }
    // The old file is removed first because QFile::rename does not replace an existing target.
    QFile::remove(path);
    if (!part->rename(path)) {
        part->remove();
        co_return Outcome::failed;
    }
    co_return Outcome::done;
}
