#pragma once

#include "shared/core/api_error.h"
#include "shared/core/cursor_pagination.h"
#include "shared/widgets/paging_source.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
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
// bind to. The typed part lives in PagedList<Item>.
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

    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isEmpty() const { return rowCount() == 0; }
    bool hasMore() const { return m_cursor.has_value(); }
    // The text of the last failure; cleared by the next answer that arrives.
    QString errorText() const { return m_errorText; }
    // A first page arrived since the list was last cleared.
    bool hasPage() const { return m_hasPage; }

Q_SIGNALS:
    void stateChanged();

protected:
    // Bookkeeping shared by every item type. A refresh abandons a running load-more; the
    // generation tells an abandoned (or overtaken) answer from the current one.
    quint64 beginRefresh();
    // A first page without the loading flag: a pull or a retry over what is shown.
    quint64 beginQuietRefresh();
    // Forgets the shown page (the rows are already cleared) before a fresh first load.
    void forgetPage();
    bool beginLoadMore(quint64 *generation);
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    void finishPage(const CursorPagination &pagination);
    void finishWithError(const ApiError &error);
    const std::optional<QString> &cursor() const { return m_cursor; }

private:
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    std::optional<QString> m_cursor;
    QString m_errorText;
    quint64 m_generation = 0;
    bool m_hasPage = false;
};

// A cursor-paged list over a loader. refresh() loads the first page and replaces the rows;
// loadMore() appends the next page as inserted rows, and returns at once when no page is
// left or one is already loading.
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
          m_roleData(std::move(roleData))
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
        co_await loadFirstPage(false);
    }

    // Clears the rows and loads the first page with the loading flag: a fresh opening. True
    // when the page was applied.
    QCoro::Task<bool> reload()
    {
        if (!m_items.isEmpty()) {
            beginResetModel();
            m_items.clear();
            endResetModel();
        }
        forgetPage();
        co_return co_await loadFirstPage(false);
    }

    // The first page again without the loading flag; a failure changes nothing at all (the
    // error text included). True when the page was applied.
    QCoro::Task<bool> refreshQuietly()
    {
        co_return co_await loadFirstPage(true);
    }

    QCoro::Task<> loadMore() override
    {
        quint64 generation = 0;
        if (!beginLoadMore(&generation))
            co_return;
        QPointer<PagedListModel> self(this);
        ApiResult<Page<Item>> result = co_await m_loader(cursor());
        if (!self || !isCurrent(generation))
            co_return;
        if (result.isErr()) {
            finishWithError(result.error());
            co_return;
        }
        const QList<Item> &page = result.value().items;
        if (!page.isEmpty()) {
            const int first = int(m_items.size());
            beginInsertRows({}, first, first + int(page.size()) - 1);
            m_items.append(page);
            endInsertRows();
        }
        finishPage(result.value().pagination);
    }

private:
    QCoro::Task<bool> loadFirstPage(bool quiet)
    {
        if (isLoading())
            quiet = false; // a first load is running: its loading flag must end with this answer
        const quint64 generation = quiet ? beginQuietRefresh() : beginRefresh();
        QPointer<PagedListModel> self(this);
        ApiResult<Page<Item>> result = co_await m_loader(std::nullopt);
        if (!self || !isCurrent(generation))
            co_return false;
        if (result.isErr()) {
            if (!quiet)
                finishWithError(result.error()); // the rows on screen stay
            co_return false;
        }
        beginResetModel();
        m_items = result.value().items;
        endResetModel();
        finishPage(result.value().pagination);
        co_return true;
    }

    Loader m_loader;
    QHash<int, QByteArray> m_roles;
    RoleData m_roleData;
    QList<Item> m_items;
};
