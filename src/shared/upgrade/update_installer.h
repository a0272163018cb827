#pragma once

#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"
#include "shared/upgrade/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class Clock;
class ProcessLauncher;
class QNetworkAccessManager;

struct InstallerDownload {
    enum class Outcome { ok, cancelled, failed, mismatch };
    Outcome outcome = Outcome::failed;
    QString path;  // the installer, ready to start (ok only)
    QString error; // why it failed, for the log
};

// How this build updates itself. The verified form downloads the installer, checks it against
// the digest the service sent and starts it; the download-page form sends the user to the web
// site instead (builds without an installer, and any answer without a digest).
class UpdateInstaller {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    enum class StartOutcome { started, mismatch, failed };

    virtual ~UpdateInstaller() = default;

    // Whether this build downloads and starts the installer of `info` itself.
    virtual bool canInstall(const UpgradeInfo &info) const = 0;
    virtual QCoro::Task<InstallerDownload> download(UpgradeInfo info, CancelToken cancel, Progress progress) = 0;
    // Starts the installer without arguments. `checkAgain`: reads the file's digest again first
    // (a later "安装"); right after the download, whose bytes were hashed as they arrived, the
    // file is not read a second time.
    virtual StartOutcome start(const QString &path, const UpgradeInfo &info, bool checkAgain, QString *error) = 0;
};

// The download page of the product's site, opened by builds that do not install updates.
QString updateDownloadPage();

class DownloadPageInstaller final : public UpdateInstaller {
public:
    bool canInstall(const UpgradeInfo &) const override { return false; }
    QCoro::Task<InstallerDownload> download(UpgradeInfo info, CancelToken cancel, Progress progress) override;
    StartOutcome start(const QString &path, const UpgradeInfo &info, bool checkAgain, QString *error) override;
};

class VerifiedUpdateInstaller final : public QObject, public UpdateInstaller {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds inactivityLimit{30'000};
    // Without a length from the service or the server, a larger body is refused.
    static constexpr qint64 unannouncedLimit = qint64(1) << 30;

    // `allowLoopbackHttp`: the local-environment build also takes http from a loopback host
    // (the stand-in service).
    VerifiedUpdateInstaller(Clock &clock, ProcessLauncher &launcher, bool allowLoopbackHttp, QObject *parent = nullptr);
    ~VerifiedUpdateInstaller() override;

    bool canInstall(const UpgradeInfo &info) const override;
    QCoro::Task<InstallerDownload> download(UpgradeInfo info, CancelToken cancel, Progress progress) override;
    StartOutcome start(const QString &path, const UpgradeInfo &info, bool checkAgain, QString *error) override;

    // "<download cache>/<md5 of the URL>.<ext>", `ext` from the URL's path: letters and digits
    // only, else "bin". The download goes to this path + ".part" until it is verified.
    static QString installerPath(const QString &url);
    bool acceptsUrl(const QString &url) const;

private:
    Clock &m_clock;
    ProcessLauncher &m_launcher;
    bool m_allowLoopbackHttp;
    QNetworkAccessManager *m_network;
};

// The verified form on Windows, the download-page form elsewhere.
extern const Provider<UpdateInstaller> updateInstallerProvider;
