#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ProviderContainer;

// The web page: no browser is embedded, so the address goes to the system browser. When the
// browser opened and there is a page to go back to, the page closes itself, so its caller
// learns that the address was shown.
class WebViewPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
public:
    explicit WebViewPageState(QObject *parent = nullptr);

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container) { m_container = container; }

    QVariantMap args() const { return m_args; }
    // `url`: the address; without one, the product's web site.
    void setArgs(const QVariantMap &args);

    QString url() const { return m_url; }
    bool failed() const { return m_failed; }

    // Called once the page is on screen.
    Q_INVOKABLE void start();
    // The "在浏览器打开" button: opens again; the failure flag stays as it is.
    Q_INVOKABLE void openAgain();

Q_SIGNALS:
    void stateChanged();

private:
    ProviderContainer *container() const;

    QPointer<ProviderContainer> m_container;
    QVariantMap m_args;
    QString m_url;
    bool m_failed = false;
    bool m_started = false;
};
