#include "shared/pages/web_view_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"

WebViewPageState::WebViewPageState(QObject *parent) : QObject(parent), m_url(defaultWebPage()) {}

ProviderContainer *WebViewPageState::container() const
{
    return ProviderContainer::of(this, m_container);
}

void WebViewPageState::setArgs(const QVariantMap &args)
{
    if (m_args == args)
        return;
    m_args = args;
    const QVariant url = args.value(QStringLiteral("url"));
    m_url = url.metaType().id() == QMetaType::QString ? url.toString() : defaultWebPage();
    Q_EMIT stateChanged();
}

void WebViewPageState::start()
{
    if (m_started)
        return;
    ProviderContainer *c = container();
    if (!c) {
        appLog().w(QStringLiteral("[WebViewPage] no provider container; the address cannot be opened"));
        return;
    }
    m_started = true;
    const bool opened = launchExternalWebUrl(*c, m_url);
    Router &router = c->read(routerProvider);
    if (opened && router.canPop()) {
        router.pop();
        return;
    }
    if (!opened) {
        m_failed = true;
        Q_EMIT stateChanged();
    }
}

void WebViewPageState::openAgain()
{
    if (ProviderContainer *c = container())
        launchExternalWebUrl(*c, m_url);
}
