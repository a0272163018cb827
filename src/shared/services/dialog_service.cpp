/*
 * Turns confirm-dialog arguments into a property map and gives loading dialogs a handle that
 * closes them at most once. It also registers the QML dialog service, built on the router handle.
 */
#include "shared/services/dialog_service.h"

#include "shared/core/router.h"
#include "shared/services/qml_dialog_service.h"

QVariantMap ConfirmDialogArgs::toMap() const
{
    QVariantMap map{{QStringLiteral("title"), title},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("confirmText"), confirmText}};
    // Without a second button the key is left out entirely rather than set to an empty string.
    if (secondaryText)
        map.insert(QStringLiteral("secondaryText"), *secondaryText);
    return map;
}

LoadingDialogHandle::LoadingDialogHandle(std::function<void()> close)
    : m_state(std::make_shared<State>(State{std::move(close), true}))
{
}

void LoadingDialogHandle::close()
{
    if (!m_state || !m_state->open)
        return;
    // open is cleared before close runs, so a re-entrant or repeated close through any copy
    // returns early; copies share this State.
    m_state->open = false;
    if (m_state->close)
        m_state->close();
}

bool LoadingDialogHandle::isOpen() const
{
    return m_state && m_state->open;
}

const Provider<DialogService> dialogServiceProvider{
    "dialogServiceProvider", [](ProviderContainer &c) -> std::shared_ptr<DialogService> {
        return std::make_shared<QmlDialogService>(c.handle(routerProvider));
    }};
