/*
 * Holds the address that the web page hands to the system browser, and whether opening it failed.
 * `start` runs once and, after a successful open, closes the page.
 */
#include "shared/pages/web_view_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/core/route_table.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"

WebViewPageState::WebViewPageState(QObject *parent) : RoutedPageState(parent), m_url(defaultWebPage()) {}

void WebViewPageState::setArgs(const QVariantMap &args)
{
    if (m_args == args)
        return;
    m_args = args;
    const QVariant url = args.value(QStringLiteral("url"));
    // Only a string `url` is taken. A missing value or any other type falls back to the default
    // page; for example, args `{url: 42}` gives the default.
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
    // Set only after the container check, so a `start` that found no container can be called again
    // once one is set.
    m_started = true;
    // Bound before the launch, so that the `close` below acts on this page.
    attach();
    const bool opened = launchExternalWebUrl(*c, m_url);
    if (opened) {
        // Exactly this page, and only while it is on top.
        close();
        return;
    }
    m_failed = true;
    Q_EMIT stateChanged();
}

void WebViewPageState::openAgain()
{
    if (ProviderContainer *c = container())
        launchExternalWebUrl(*c, m_url);
}
