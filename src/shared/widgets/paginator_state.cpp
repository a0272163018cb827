#include "shared/widgets/paginator_state.h"

#include "shared/widgets/paging_source.h"

#include <QMetaMethod>
#include <QQuickItem>
#include <QSet>

#include <algorithm>

PaginatorState::PaginatorState(QObject *parent) : QObject(parent) {}

void PaginatorState::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT stateChanged();
}

void PaginatorState::setIsEmpty(bool empty)
{
    if (m_isEmpty == empty)
        return;
    m_isEmpty = empty;
    Q_EMIT stateChanged();
}

void PaginatorState::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT stateChanged();
}

void PaginatorState::setSource(QObject *source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT stateChanged();
}

void PaginatorState::setThreshold(qreal threshold)
{
    if (qFuzzyCompare(m_threshold, threshold))
        return;
    m_threshold = threshold;
    Q_EMIT stateChanged();
}

PaginatorState::View PaginatorState::view() const
{
    if (m_isLoading && m_isEmpty)
        return View::Loading;
    if (m_isEmpty && !m_errorText.isEmpty())
        return View::Error;
    if (m_isEmpty)
        return View::Empty;
    return View::List;
}

PagingSource *PaginatorState::pagingSource() const
{
    return qobject_cast<PagingSource *>(m_source.data());
}

bool PaginatorState::refreshable() const
{
    PagingSource *source = pagingSource();
    return source && source->canRefresh();
}

void PaginatorState::scrolled(qreal offset, qreal maxExtent)
{
    // The detection wraps only the list; a hidden list that still reports is not the user's gesture.
    if (view() != View::List || m_isLoadingMore)
        return;
    PagingSource *source = pagingSource();
    if (!source || !source->canLoadMore())
        return;
    if (offset < maxExtent - m_threshold)
        return;
    m_isLoadingMore = true;
    Q_EMIT stateChanged();
    runLoadMore(source);
}

void PaginatorState::measured(qreal offset, qreal contentExtent, qreal viewExtent)
{
    if (view() != View::List) {
        // The list comes on screen afresh: its first measure there counts as grown.
        m_contentExtent = m_viewExtent = -1;
        return;
    }
    // Not only growth: a view lays out rows it has not made yet by an estimate, and rows that
    // settle shorter than that can leave the view unfilled. What shrinks as a page asked for here
    // ends is its footer going, which asks for nothing again.
    const bool grew = contentExtent > m_contentExtent || viewExtent > m_viewExtent;
    const bool settledShorter = contentExtent < m_contentExtent && !m_pageEndedSinceMeasure;
    m_pageEndedSinceMeasure = false;
    m_contentExtent = contentExtent;
    m_viewExtent = viewExtent;
    if (grew || settledShorter)
        scrolled(offset, contentExtent - viewExtent);
}

QCoro::Task<> PaginatorState::runLoadMore(PagingSource *source)
{
    QPointer<PaginatorState> self(this);
    co_await source->loadMore();
    if (!self)
        co_return;
    // Cleared whether the page came or not, so the next scroll near the end asks again.
    m_isLoadingMore = false;
    m_pageEndedSinceMeasure = true;
    Q_EMIT stateChanged();
}

void PaginatorState::refresh()
{
    if (m_isRefreshing)
        return;
    PagingSource *source = pagingSource();
    if (!source || !source->canRefresh())
        return;
    m_isRefreshing = true;
    Q_EMIT stateChanged();
    runRefresh(source);
}

QCoro::Task<> PaginatorState::runRefresh(PagingSource *source)
{
    QPointer<PaginatorState> self(this);
    co_await source->refresh();
    if (!self)
        co_return;
    m_isRefreshing = false;
    Q_EMIT stateChanged();
}

namespace {

// The children of a list's content that take part in its Tab order as they stand: the rows the
// list has placed (it reports only those by their index), its header, footer and highlight. A row
// it is still building (made over several frames, placed once whole) already sits among its
// content's children, undrawn at the content's top; so does a row it has let go and keeps for
// later.
QSet<const QQuickItem *> placedChildren(QQuickItem *view)
{
    QSet<const QQuickItem *> placed;
    for (const char *name : {"headerItem", "footerItem", "highlightItem"}) {
        if (const auto *item = view->property(name).value<QQuickItem *>())
            placed.insert(item);
    }
    const QMetaObject *meta = view->metaObject();
    const QMetaMethod itemAtIndex = meta->method(meta->indexOfMethod("itemAtIndex(int)"));
    if (!itemAtIndex.isValid())
        return placed;
    // The placed rows are one run of indexes.
    const int count = view->property("count").toInt();
    bool inRun = false;
    for (int i = 0; i < count; ++i) {
        QQuickItem *row = nullptr;
        itemAtIndex.invoke(view, Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
        if (!row && inRun)
            break;
        inRun = row != nullptr;
        if (row)
            placed.insert(row);
    }
    return placed;
}

// Every list view that holds `item` below `outer`, with its content and the child of the content
// that holds `item` (its row).
template<typename Visit>
void forEachRowOf(QQuickItem *item, QQuickItem *outer, Visit visit)
{
    for (QQuickItem *below = nullptr, *up = item; up && up != outer; below = up, up = up->parentItem()) {
        QQuickItem *view = up->parentItem();
        if (below && view && view->inherits("QQuickItemView") && view->property("contentItem").value<QQuickItem *>() == up)
            visit(view, up, below);
    }
}

} // namespace

bool PaginatorState::isInPlacedRows(QQuickItem *item, QQuickItem *outer) const
{
    bool placed = true;
    forEachRowOf(item, outer, [&placed](QQuickItem *view, QQuickItem *, QQuickItem *row) {
        placed = placed && placedChildren(view).contains(row);
    });
    return placed;
}

void PaginatorState::keepTabOrder(QQuickItem *item, QQuickItem *outer) const
{
    forEachRowOf(item, outer, [](QQuickItem *view, QQuickItem *content, QQuickItem *) {
        const QList<QQuickItem *> children = content->childItems();
        const QSet<const QQuickItem *> placed = placedChildren(view);
        QList<QQuickItem *> rows;
        QList<QQuickItem *> unplaced;
        for (QQuickItem *child : children)
            (placed.contains(child) ? rows : unplaced).append(child);
        std::stable_sort(rows.begin(), rows.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
        });
        // What the list has not placed yet comes after what it has, in the order it came.
        rows.append(unplaced);
        if (rows == children)
            return;
        for (qsizetype i = 1; i < rows.size(); ++i)
            rows.at(i)->stackAfter(rows.at(i - 1));
    });
}
