#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;
class Router;
struct RoutePage;

// The router as QML sees it: navigation calls for views, and the stacks for the router view.
// A page is handed to QML as a map: `key`, `name` (or null), `location`, `pageName`, `source`
// (the QML file, or the placeholder while the page is missing), `properties` (what the view
// sets on the page before it is shown: `args`, and `pageName` for the placeholder) and
// `transition` ("slideRight", "slideBottom", "fade" or "none").
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    // A window's close waits for what leaving a page started (a save): the window says so.
    Q_PROPERTY(bool closingWindow READ closingWindow NOTIFY closingWindowChanged)
    Q_PROPERTY(QString closingWindowText READ closingWindowText NOTIFY closingWindowChanged)
public:
    explicit AppRouter(std::shared_ptr<Router> router, QObject *parent = nullptr);
    static AppRouter *create(QQmlEngine *engine, QJSEngine *);

    QString location() const;
    int currentTab() const;
    bool closingWindow() const;
    QString closingWindowText() const;

    Q_INVOKABLE void go(const QString &location, const QVariant &extra = {});
    Q_INVOKABLE void goNamed(const QString &name, const QVariant &extra = {});
    Q_INVOKABLE void goBranch(int tab);
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = {});
    Q_INVOKABLE void pushNamed(const QString &name, const QVariant &extra = {});
    Q_INVOKABLE void pop(const QVariant &value = {});
    Q_INVOKABLE bool canPop() const;
    // Alt+Left, the mouse's back button, the app bar's arrow.
    Q_INVOKABLE bool handleBack();
    // Esc: closes a dialog or the page on top, never the application.
    Q_INVOKABLE bool handleDismiss();
    // The window is closing: true when the close must wait (see Router::interceptWindowClose).
    Q_INVOKABLE bool interceptWindowClose();

    // The stacks as they are now, for a view that starts after the router.
    Q_INVOKABLE QVariantList rootPages() const;
    Q_INVOKABLE QVariantList tabPages(int tab) const;

    // The page map described above.
    static QVariantMap pageToVariant(const RoutePage &page);

Q_SIGNALS:
    void locationChanged();
    void currentTabChanged();
    void closingWindowChanged();
    // `removed` and `added` are lists of page maps, bottom to top.
    void rootStackChanged(int kept, const QVariantList &removed, const QVariantList &added);
    void tabStackChanged(int tab);

private:
    // The page a burst's first click opened (or showed, by closing the one above) takes none of
    // the burst's later presses.
    void holdBurstOnNewTop();

    std::shared_ptr<Router> m_router;
    quint64 m_topKey = 0;
};
