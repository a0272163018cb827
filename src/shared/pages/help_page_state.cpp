/*
 * Resolves each tab to an address and opens it in the system browser. The first arguments pick the
 * tab, start hooks up the settings notifier and opens the address, and update recomputes the
 * address after a tab or settings change, opening it only when it differs. open records whether
 * the launch failed; openAgain leaves that record alone.
 */
#include "shared/pages/help_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"

#include "build_config.h"

QString defaultHelpSite()
{
    return QStringLiteral(MIRAVO_HELP_SITE);
}

// The address starts at the fallback site, so url is never empty before start.
HelpPageState::HelpPageState(QObject *parent) : QObject(parent), m_url(defaultHelpSite()) {}

ProviderContainer *HelpPageState::container() const
{
    return ProviderContainer::of(this, m_container);
}

void HelpPageState::setArgs(const QVariantMap &args)
{
    if (m_args == args)
        return;
    m_args = args;
    if (!m_argsApplied) {
        m_argsApplied = true;
        m_tab = args.value(QStringLiteral("tab")).toString() == QLatin1String("tallibox") ? HelpTutorialTab::Tallibox
                                                                                          : HelpTutorialTab::Miravo;
    }
    Q_EMIT stateChanged();
    // Before start, update only changes the address; nothing opens until m_started is set.
    update();
}

QString HelpPageState::linkFor(HelpTutorialTab tab) const
{
    QString link;
    // Before start there is no notifier, so both tabs resolve to the fallback site.
    if (m_settings)
        link = tab == HelpTutorialTab::Tallibox ? m_settings->state().talliboxHelpLink : m_settings->state().appHelpLink;
    return isValidWebUrl(link) ? link : defaultHelpSite();
}

void HelpPageState::start()
{
    if (m_started)
        return;
    ProviderContainer *c = container();
    if (!c) {
        appLog().w(QStringLiteral("[HelpPage] no provider container; the tutorial cannot be opened"));
        return;
    }
    // Set only once a container is found, so a call that found none can be retried.
    m_started = true;
    m_settings = &c->read(appSettingProvider);
    // The settings may arrive while the page shows (the boot's request answers late).
    connect(m_settings, &AppSettingNotifier::stateChanged, this, &HelpPageState::update);
    m_url = linkFor(m_tab);
    Q_EMIT stateChanged();
    open();
}

void HelpPageState::selectTab(HelpTutorialTab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT stateChanged();
    update();
}

void HelpPageState::update()
{
    const QString url = linkFor(m_tab);
    // An unchanged address neither resets the failure flag nor opens again, so a repeated settings
    // signal does not reopen the browser.
    if (url == m_url)
        return;
    m_url = url;
    m_failed = false;
    Q_EMIT stateChanged();
    if (m_started)
        open();
}

void HelpPageState::open()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const bool failed = !launchExternalWebUrl(*c, m_url);
    // The page is notified only when the outcome differs from the recorded one.
    if (failed != m_failed) {
        m_failed = failed;
        Q_EMIT stateChanged();
    }
}

void HelpPageState::openAgain()
{
    if (ProviderContainer *c = container())
        launchExternalWebUrl(*c, m_url);
}
