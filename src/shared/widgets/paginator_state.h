#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class PagingSource;
class QQuickItem;

// The logic of Paginator.qml: which view to show, and the user's two gestures (scrolling near
// the end, pulling to refresh) turned into calls of the list's PagingSource.
//
// The page hands in the list's flags afresh on every change; isLoadingMore is the
// Paginator's own and survives those changes.
class PaginatorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty WRITE setIsEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY stateChanged)
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY stateChanged)
    Q_PROPERTY(qreal threshold READ threshold WRITE setThreshold NOTIFY stateChanged)
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(bool refreshable READ refreshable NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
public:
    enum class View { Loading, Error, Empty, List };
    Q_ENUM(View)

    explicit PaginatorState(QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    bool isEmpty() const { return m_isEmpty; }
    void setIsEmpty(bool empty);
    // Empty means no failure to show.
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);
    // Must implement PagingSource; anything else counts as a list without gestures.
    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    qreal threshold() const { return m_threshold; }
    void setThreshold(qreal threshold);

    // In this order: loading while the first load runs with nothing to show, then the error
    // view, then the empty view; the list whenever it has items (a failure or a reload with
    // items on screen keeps the items).
    View view() const;
    // The error and empty views (and the list) can be pulled to refresh; the error view's
    // retry button exists only then too.
    bool refreshable() const;
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isRefreshing() const { return m_isRefreshing; }

    // One scroll update of a scrollable inside the list: `offset` is its scroll position and
    // `maxExtent` its largest, both in pixels along its own axis. Near the end (within
    // `threshold`) it asks for the next page, unless one is already being asked for; updates
    // meanwhile are dropped, not queued.
    Q_INVOKABLE void scrolled(qreal offset, qreal maxExtent);
    // The list was laid out again: its content (`contentExtent`) or its view (`viewExtent`) has a
    // new length along its axis. A list that does not reach `threshold` past its view's end asks
    // for the next page as a scroll there would: the user could not scroll to get it. Only when the
    // list's content or view grew (the rows came, a page more came, the window grew) or its rows
    // settled shorter than the view first estimated them, so a page that failed or came empty is
    // not asked for again and again.
    Q_INVOKABLE void measured(qreal offset, qreal contentExtent, qreal viewExtent);
    // Pull-to-refresh and the retry button. A second request while one runs is ignored.
    Q_INVOKABLE void refresh();

    // Tab walks the item tree, while a list adds its rows to it in the order it makes them (a
    // row scrolled back in comes last). Puts the rows of every list that holds `item` (up to
    // `outer`) back in the order they are laid out: top to bottom, then left to right. Rows a list
    // has not placed yet (still being built, undrawn at its top) come after all it has placed.
    Q_INVOKABLE void keepTabOrder(QQuickItem *item, QQuickItem *outer) const;
    // Whether every list that holds `item` (up to `outer`) has placed the row it is in: a row
    // still being built is not drawn, and the keyboard passes it by.
    Q_INVOKABLE bool isInPlacedRows(QQuickItem *item, QQuickItem *outer) const;

Q_SIGNALS:
    void stateChanged();

private:
    PagingSource *pagingSource() const;
    QCoro::Task<> runLoadMore(PagingSource *source);
    QCoro::Task<> runRefresh(PagingSource *source);

    bool m_isLoading = false;
    bool m_isEmpty = false;
    QString m_errorText;
    QPointer<QObject> m_source;
    qreal m_threshold = 100;
    bool m_isLoadingMore = false;
    bool m_isRefreshing = false;
    // The list's lengths as last measured on screen; none while another view shows.
    qreal m_contentExtent = -1;
    qreal m_viewExtent = -1;
    // A page asked for ended since the list was last measured.
    bool m_pageEndedSinceMeasure = false;
};
