#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ProviderContainer;

// A named copy of a dubbing's audio, made for sending.
struct ShareCopy {
    // None: no copy.
    std::optional<QString> path;
    // Why there is none has been said already: the progress dialog tells how a transfer ended.
    bool failureTold = false;
};

// Downloads a dubbing's audio into the private download cache (through the progress dialog),
// then saves a copy where the user picks, or prepares a named copy for sending.
class AudioDownloadService {
public:
    // The cached file of a link: "<MD5 of its UTF-8>.mp3" in the download cache. Only a complete
    // download ever lies there.
    static QString cachedFilePath(const QString &url);

    // True when the file was saved where the user chose. Every way it ends is said once.
    static QCoro::Task<bool> downloadToLocal(ProviderContainer &container, QString url, QString fileName);
    // A copy named `fileName` in the download cache (an earlier copy is replaced), or none when the
    // download or the copy failed; the caller says a failure the copy has not told.
    static QCoro::Task<ShareCopy> downloadForShare(ProviderContainer &container, QString url, QString fileName);

    // Writes a copy of `source` at `target` through a temporary file beside it, replacing the
    // target only once the copy is whole. The failure's text, or none.
    static std::optional<QString> copyReplacing(const QString &source, const QString &target);
};
