#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// The two gestures a paged list offers its Paginator. Paging itself (cursors, whether another
// page exists, whether one is already loading) is the list's own business: both operations
// return at once when there is nothing to do.
//
// Implemented by QObjects next to their QObject base (Q_INTERFACES(PagingSource)), so QML can
// hand the object to a Paginator as its `source`.
class PagingSource {
public:
    virtual ~PagingSource() = default;

    // A list without one of the gestures says so: no pull-to-refresh and no retry button
    // without refresh, no end-of-list detection without load-more.
    virtual bool canRefresh() const { return true; }
    virtual bool canLoadMore() const { return true; }

    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> loadMore() = 0;
};

#define PagingSource_iid "app.miravo.PagingSource"
Q_DECLARE_INTERFACE(PagingSource, PagingSource_iid)
