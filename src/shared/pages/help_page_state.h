#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppSettingNotifier;
class ProviderContainer;

// The maker's site, shown when the service gives no usable tutorial link.
QString defaultHelpSite();

// The tutorial page: two tabs (the application's and the loudspeaker's tutorial), each an
// address from the service's settings that is opened in the system browser.
class HelpPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(HelpTutorialTab selectedTab READ selectedTab NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
public:
    enum class HelpTutorialTab { Miravo, Tallibox };
    Q_ENUM(HelpTutorialTab)

    explicit HelpPageState(QObject *parent = nullptr);

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container) { m_container = container; }

    QVariantMap args() const { return m_args; }
    // The first arguments choose the tab: `tab` "tallibox" the device tab, anything else the
    // application tab. Later arguments do not move the user's choice.
    void setArgs(const QVariantMap &args);

    HelpTutorialTab selectedTab() const { return m_tab; }
    // The address of the selected tab: the settings' link when it is a web address, else the
    // maker's site.
    QString url() const { return m_url; }
    // Whether the last automatic opening of `url` failed.
    bool failed() const { return m_failed; }

    // Called once the page is on screen: follows the settings and opens the address.
    Q_INVOKABLE void start();
    // A different tab opens its address at once; the selected tab again does nothing.
    Q_INVOKABLE void selectTab(HelpTutorialTab tab);
    // The "在浏览器打开" button: opens again; the failure flag stays as it is.
    Q_INVOKABLE void openAgain();

Q_SIGNALS:
    void stateChanged();

private:
    ProviderContainer *container() const;
    QString linkFor(HelpTutorialTab tab) const;
    // Recomputes the address; a new one resets the failure flag and is opened.
    void update();
    void open();

    QPointer<ProviderContainer> m_container;
    QPointer<AppSettingNotifier> m_settings;
    QVariantMap m_args;
    bool m_argsApplied = false;
    bool m_started = false;
    HelpTutorialTab m_tab = HelpTutorialTab::Miravo;
    QString m_url;
    bool m_failed = false;
};
