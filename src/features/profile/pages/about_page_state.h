/*
 * Declares the about page's state object for QML: four properties that change together under
 * stateChanged, plus four constants. The view calls start when the page shows and tapUpdate from
 * the update row. The coroutine members do the work, and the private fields hold the outcome of
 * the last check.
 */
#pragma once

#include "shared/pages/routed_page_state.h"
#include "shared/upgrade/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class UpgradeChecker;

// 关于Miravo: the version, the update check, the operator's contact lines and the agreements.
class AboutPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY stateChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(QString officialAccount READ officialAccount CONSTANT)
    Q_PROPERTY(QString contactHeading READ contactHeading CONSTANT)
    Q_PROPERTY(QString contactEmail READ contactEmail CONSTANT)
    Q_PROPERTY(QString company READ company CONSTANT)
public:
    explicit AboutPageState(QObject *parent = nullptr);
    ~AboutPageState() override;

    void setArgs(const QVariantMap &) {}

    QString version() const { return m_version; }
    bool hasUpdate() const { return m_hasUpdate; }
    QString updateStatus() const { return m_updateStatus; }
    bool checking() const { return m_checking; }
    QString officialAccount() const;
    QString contactHeading() const;
    QString contactEmail() const;
    QString company() const;

    // Once the page is on screen: the version and a first check, side by side.
    Q_INVOKABLE void start();
    // Returns at once while a check is running or before onAttached has made the checker.
    QCoro::Task<> checkForUpdates();
    // The 版本更新 row.
    Q_INVOKABLE void tapUpdate();
    QCoro::Task<> runTapUpdate();
    // "user_agreement" or "privacy_policy".
    Q_INVOKABLE void openAgreement(const QString &name);

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;

private:
    // Null until onAttached builds it from the container.
    std::shared_ptr<UpgradeChecker> m_checker;
    QString m_version;
    bool m_hasUpdate = false;
    QString m_updateStatus;
    // The last successful answer; a later failed check leaves it in place.
    std::optional<UpgradeInfo> m_info;
    // Stops checks from overlapping; runTapUpdate toasts rather than waiting while this is set.
    bool m_checking = false;
    // Set by the first start call that finds the scope still open.
    bool m_started = false;
};
