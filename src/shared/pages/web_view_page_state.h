#pragma once

#include "shared/pages/routed_page_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The web page: no browser is embedded, so the address goes to the system browser. When the
// browser opened and this page is still the one on top, the page closes itself, so its caller
// learns that the address was shown; a page pushed over it meanwhile, or its own earlier close,
// leaves the stack as it is.
class WebViewPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
public:
    explicit WebViewPageState(QObject *parent = nullptr);

    QVariantMap args() const { return m_args; }
    // `url`: the address; without one, the product's web site.
    void setArgs(const QVariantMap &args);

    QString url() const { return m_url; }
    bool failed() const { return m_failed; }

    // Called once the page is on screen. In QML the state belongs to the page on top when the
    // view made it; without QML (tests) to the page on top when `attach` or `start` is called.
    Q_INVOKABLE void start();
    // The "在浏览器打开" button: opens again; the failure flag stays as it is.
    Q_INVOKABLE void openAgain();

Q_SIGNALS:
    void stateChanged();

private:
    QVariantMap m_args;
    QString m_url;
    bool m_failed = false;
    bool m_started = false;
};
