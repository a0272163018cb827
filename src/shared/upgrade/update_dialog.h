#pragma once

#include "shared/core/cancel_token.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/upgrade/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;
class UpgradeChecker;
class UpdateInstaller;

class UpdateDialog {
public:
    // Opens the dialog; back closes it only when the update is optional. Completes when closed.
    static QCoro::Task<> show(DialogService &dialogs, UpgradeInfo info);
};

// A checker over the container's client and preferences that opens UpdateDialog.
std::shared_ptr<UpgradeChecker> makeUpgradeChecker(ProviderContainer &container);

// The update dialog's rules: idle → downloading → (start and exit) / idle / done, or the
// download page for builds and answers that cannot be installed by the client.
class UpdateDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap info READ infoMap WRITE setInfoMap NOTIFY stateChanged)
    Q_PROPERTY(DialogRequest *request READ request WRITE setRequest NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString description READ description NOTIFY stateChanged)
    Q_PROPERTY(bool forced READ forced NOTIFY stateChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString mainText READ mainText NOTIFY stateChanged)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool laterVisible READ laterVisible NOTIFY stateChanged)
    Q_PROPERTY(bool laterEnabled READ laterEnabled NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
public:
    enum class Phase { Idle, Downloading, Done };
    Q_ENUM(Phase)
    static constexpr std::chrono::milliseconds exitDelay{500};

    explicit UpdateDialogState(QObject *parent = nullptr);
    // Closing the dialog cancels a running download, silently.
    ~UpdateDialogState() override;

    void setContainer(ProviderContainer *container) { m_container = container; }
    // Tests close through this instead of a dialog request.
    void setCloser(std::function<void()> closer) { m_closer = std::move(closer); }

    QVariantMap infoMap() const;
    void setInfoMap(const QVariantMap &map);
    void setInfo(const UpgradeInfo &info);
    const UpgradeInfo &info() const { return m_info; }
    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);

    QString title() const;
    QString description() const { return m_info.description; }
    bool forced() const { return m_info.forceUpdate; }
    Phase phase() const { return m_phase; }
    QString mainText() const;
    bool mainEnabled() const { return m_phase != Phase::Downloading && !m_starting; }
    bool laterVisible() const { return !forced(); }
    bool laterEnabled() const { return m_phase != Phase::Downloading; }
    double progress() const;
    QString progressText() const;
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    // Whether the main button downloads (else it opens the download page).
    bool installs() const;

    Q_INVOKABLE void pressMain();
    QCoro::Task<> runMain();
    Q_INVOKABLE void pressLater();
    // A back request: closes an optional dialog; refused for a mandatory one.
    Q_INVOKABLE bool back();

Q_SIGNALS:
    void stateChanged();
    void progressChanged();

private:
    ProviderContainer *container() const;
    std::shared_ptr<UpdateInstaller> installer() const;
    void setPhase(Phase phase);
    void closeDialog();
    void toast(const QString &text);
    QCoro::Task<> download();
    QCoro::Task<> install(bool checkAgain);

    QPointer<ProviderContainer> m_container;
    QPointer<DialogRequest> m_request;
    std::function<void()> m_closer;
    UpgradeInfo m_info;
    Phase m_phase = Phase::Idle;
    // An installer started: the button stays dead while the app waits to exit, or until the
    // start has failed.
    bool m_starting = false;
    qint64 m_received = 0;
    qint64 m_total = 1;
    QString m_path;
    std::optional<CancelToken> m_cancel;
};
