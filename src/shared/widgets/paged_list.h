#pragma once

#include "shared/core/api_error.h"
#include "shared/core/cursor_pagination.h"
#include "shared/providers/pager.h"
#include "shared/widgets/paging_source.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// One answer of a cursor-paged list endpoint.
template<typename Item>
struct Page {
    QList<Item> items;
    CursorPagination pagination;
};

// The QML face of a cursor-paged list: its rows plus the flags a Paginator and its footer
// bind to. The typed part lives in PagedList<Item>; the flags and the cursor are its Pager's.
class PagedListModel : public QAbstractListModel, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ELEMENT
    QML_UNCREATABLE("made by the state holder of a list")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    bool isLoading() const { return paging().isLoading(); }
    bool isLoadingMore() const { return paging().isLoadingMore(); }
    bool isEmpty() const { return rowCount() == 0; }
    bool hasMore() const { return paging().hasMore(); }
    // The text of the last failure; cleared by the next answer that arrives.
    QString errorText() const { return m_errorText; }
    // A first page arrived since the list was last cleared.
    bool hasPage() const { return paging().hasPage(); }

Q_SIGNALS:
    void stateChanged();

protected:
    virtual const PagingBook &paging() const = 0;
    QString m_errorText;
};

// Turns a page of a list answer into the pager's page.
template<typename Item>
QCoro::Task<ApiResult<ListPage<Item>>> listPageOf(QCoro::Task<ApiResult<Page<Item>>> call)
{
    ApiResult<Page<Item>> page = co_await std::move(call);
    if (page.isErr())
        co_return ApiErr<ListPage<Item>>(page.error());
    co_return ApiOk(ListPage<Item>{std::move(page.value().items), page.value().pagination.nextCursor});
}

// A cursor-paged list over a loader. refresh() loads the first page and replaces the rows;
// loadMore() appends the next page as inserted rows (those whose `id` is not shown yet), and
// returns at once when no page is left or one is already loading.
//
// The loader is called with the cursor of the page it should fetch (none for the first). It
// should hand back the task of a service call rather than be a capturing coroutine lambda:
// the list may be gone before the answer comes, and with it the lambda's captures.
template<typename Item>
class PagedList final : public PagedListModel {
public:
    using Loader = std::function<QCoro::Task<ApiResult<Page<Item>>>(std::optional<QString> cursor)>;
    using RoleData = std::function<QVariant(const Item &item, int role)>;

    PagedList(Loader loader, QHash<int, QByteArray> roles, RoleData roleData, QObject *parent = nullptr)
        : PagedListModel(parent), m_loader(std::move(loader)), m_roles(std::move(roles)),
          m_roleData(std::move(roleData)), m_pager(this, hooks())
    {
    }

    const QList<Item> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return m_roleData(m_items.at(index.row()), role);
    }
    QHash<int, QByteArray> roleNames() const override { return m_roles; }

    QCoro::Task<> refresh() override
    {
        QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetch(), PageRequest::load);
        co_await loading;
    }

    // Clears the rows and loads the first page with the loading flag: a fresh opening.
    QCoro::Task<PageOutcome> reload()
    {
        forget();
        QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetch(), PageRequest::load);
        co_return co_await loading;
    }

    // Empties the list: no rows, no cursor, and no answer to a request made before counts.
    void clear()
    {
        forget();
        Q_EMIT stateChanged();
    }

    // The first page again without the loading flag; a failure changes nothing at all (the
    // error text included).
    QCoro::Task<PageOutcome> refreshQuietly()
    {
        QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetch(), PageRequest::refresh);
        co_return co_await loading;
    }

    QCoro::Task<> loadMore() override
    {
        QCoro::Task<PageOutcome> loading = m_pager.loadMore();
        co_await loading;
    }

protected:
    const PagingBook &paging() const override { return m_pager; }

private:
    void forget()
    {
        if (!m_items.isEmpty()) {
            beginResetModel();
            m_items.clear();
            endResetModel();
        }
        m_pager.reset();
        m_errorText.clear();
    }

    typename Pager<Item>::Fetch fetch() const
    {
        return [loader = m_loader](std::optional<QString> cursor) { return listPageOf<Item>(loader(std::move(cursor))); };
    }

    typename Pager<Item>::Hooks hooks()
    {
        typename Pager<Item>::Hooks h;
        h.started = [this](PageRequest) { Q_EMIT stateChanged(); };
        h.replace = [this](QList<Item> &&items) {
            beginResetModel();
            m_items = std::move(items);
            endResetModel();
            m_errorText.clear();
            Q_EMIT stateChanged();
        };
        h.append = [this](QList<Item> &&page) {
            // A record that came in meanwhile (a purchase) moves the rest down by one, so a
            // further page starts with a record already shown: each is kept once, by its id.
            QSet<QString> shown;
            for (const Item &item : std::as_const(m_items))
                shown.insert(item.id);
            page.removeIf([&](const Item &item) { return shown.contains(item.id); });
            if (!page.isEmpty()) {
                const int first = int(m_items.size());
                beginInsertRows({}, first, first + int(page.size()) - 1);
                m_items.append(std::move(page));
                endInsertRows();
            }
            m_errorText.clear();
            Q_EMIT stateChanged();
        };
        h.failed = [this](const ApiError &error, PageRequest kind) {
            if (kind == PageRequest::refresh)
                return;
            m_errorText = error.text(); // the rows on screen stay
            Q_EMIT stateChanged();
        };
        return h;
    }

    Loader m_loader;
    QHash<int, QByteArray> m_roles;
    RoleData m_roleData;
    QList<Item> m_items;
    Pager<Item> m_pager;
};
