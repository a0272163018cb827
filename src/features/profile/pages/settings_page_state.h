#pragma once

#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class ThemeModeNotifier;
class WechatBinding;

// 设置: the theme mode row and the account cancellation.
class SettingsPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString themeText READ themeText NOTIFY themeChanged)
public:
    explicit SettingsPageState(QObject *parent = nullptr);
    ~SettingsPageState() override;

    void setArgs(const QVariantMap &) {}

    // "跟随系统", "浅色" or "深色".
    QString themeText() const;
    // A WeChat identity is known to be bound (the page keeps the value alive; no row shows it).
    bool wechatBound() const;

    // system → light → dark → system.
    Q_INVOKABLE void cycleTheme();
    // 注销账号: confirmation, sign-out, the customer-service page for the rest.
    Q_INVOKABLE void cancelAccount();
    QCoro::Task<> runCancelAccount();

Q_SIGNALS:
    void themeChanged();

protected:
    void onAttached() override;

private:
    QPointer<ThemeModeNotifier> m_theme;
    std::shared_ptr<WechatBinding> m_wechat;
};
