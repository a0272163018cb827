#pragma once

#include "shared/core/provider_container.h"
#include "shared/popup/popup_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ApiClient;
class AppPreferences;
class Clock;
class PopupApiService;
class Router;

// The navigator a popup check belongs to: the root stack, or a tab stack of one shell. It is
// mounted while the router lives and, for a tab, while that shell is still on the root stack.
struct PopupContext {
    QPointer<Router> router;
    int navigator = -1;
    quint64 shellKey = 0;

    bool isMounted() const;
    // The context of `navigator` as it stands now; unmounted when it does not exist.
    static PopupContext of(Router *router, int navigator);
};

// Asks the service which popups belong to a page event and shows them one after another,
// honouring each popup's interval (counted in UTC days) and delay.
class PopupManager : public QObject {
    Q_OBJECT
public:
    // Shows one popup and completes when it closed.
    using ShowPopup = std::function<QCoro::Task<>(PopupInfo)>;

    PopupManager(Clock &clock, ShowPopup show, QObject *parent = nullptr);
    ~PopupManager() override;

    // A second call replaces both.
    void init(ApiClient &client, AppPreferences &preferences);
    bool isInitialized() const { return m_api != nullptr; }

    // Never fails; returns when the last popup closed or the check stopped.
    QCoro::Task<> check(PopupContext context, QString page, QString event);

    // The hour count at the start of the current UTC day.
    static qint64 hourStamp(qint64 msSinceEpoch);

private:
    Clock &m_clock;
    ShowPopup m_show;
    std::shared_ptr<PopupApiService> m_api;
    AppPreferences *m_preferences = nullptr;
};

extern const Provider<PopupManager> popupManagerProvider;
