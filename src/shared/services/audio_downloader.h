#pragma once

#include "shared/core/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class Clock;
class QNetworkAccessManager;

// Downloads a work's audio into a local file with a client of its own: no service headers, no
// token. Only http and https addresses with a host are fetched; TLS errors are never ignored and
// redirects never leave https or change the scheme. The file is written as "<name>.part" and
// renamed only after a complete 200 answer (of the announced length, if any), so a broken
// download never leaves a file that looks whole.
class AudioDownloader : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        done,
        refused,   // not an address that may be fetched (nothing was read)
        failed,    // the answer or the file went wrong
        timedOut,  // the limit passed; the reply was aborted
        tooLarge,  // the body passed `maxBytes`; the reply was aborted
    };

    AudioDownloader(Clock &clock, QObject *parent = nullptr);
    ~AudioDownloader() override;

    static bool isFetchable(const QUrl &url);

    // Writes the body to `path` (through `path` + ".part"). A cancel of `cancel` aborts the reply
    // at once (failed).
    QCoro::Task<Outcome> download(QUrl url, QString path, std::chrono::milliseconds limit, qint64 maxBytes,
                                  CancelToken cancel = {});

private:
    Clock &m_clock;
    QNetworkAccessManager *m_network;
};
