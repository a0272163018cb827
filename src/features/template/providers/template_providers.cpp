#include "features/template/providers/template_providers.h"

#include "features/template/services/template_api_service.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

const Provider<TemplateCategories> templateCategoriesProvider{
    "templateCategoriesProvider", [](ProviderContainer &c) {
        auto holder = std::make_shared<TemplateCategories>(c.read(templateApiServiceProvider));
        holder->refresh();
        return holder;
    }};

const ProviderFamily<TemplateForCategory, QString> templateForCategoryProvider{
    "templateForCategoryProvider", [](ProviderContainer &c, const QString &categoryId) {
        auto holder = std::make_shared<TemplateForCategory>(c.read(templateApiServiceProvider), categoryId);
        holder->loadFirst(false);
        return holder;
    }};

const Provider<TemplateListUi> templateListUiProvider{"templateListUiProvider", [](ProviderContainer &c) {
    return std::make_shared<TemplateListUi>(c.read(templateApiServiceProvider), c.read(clockProvider));
}};

QCoro::Task<ApiResult<ListPage<Template>>> fetchTemplatePage(TemplateApiService &api, std::optional<QString> categoryId,
                                                             std::optional<QString> keyword,
                                                             std::optional<QString> cursor)
{
    QCoro::Task<ApiResult<TemplateListResponse>> fetching = api.getTemplates(categoryId, keyword, cursor);
    const ApiResult<TemplateListResponse> page = co_await fetching;
    if (page.isErr())
        co_return ApiErr<ListPage<Template>>(page.error());
    co_return ApiOk(ListPage<Template>{page.value().data, page.value().pagination.nextCursor});
}

TemplateCategories::TemplateCategories(TemplateApiService &api, QObject *parent)
    : ListHolderSignals(parent), m_api(api)
{
}

QCoro::Task<> TemplateCategories::refresh()
{
    const quint64 request = ++m_request;
    setState(TemplateCategoriesState::loading());
    QPointer<TemplateCategories> self(this);
    QCoro::Task<ApiResult<QList<TemplateCategory>>> fetching = m_api.getCategories();
    const ApiResult<QList<TemplateCategory>> answer = co_await fetching;
    if (!self || request != m_request)
        co_return;
    setState(answer.isOk() ? TemplateCategoriesState::loaded(answer.value())
                           : TemplateCategoriesState::error(answer.error().text()));
}

void TemplateCategories::setState(TemplateCategoriesState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

TemplateForCategory::TemplateForCategory(TemplateApiService &api, QString categoryId, QObject *parent)
    : PagedListHolder<Template>({}, parent), m_categoryId(std::move(categoryId))
{
    TemplateApiService *service = &api;
    const QString id = m_categoryId;
    setFetch([service, id](std::optional<QString> cursor) {
        return fetchTemplatePage(*service, id, std::nullopt, std::move(cursor));
    });
}

TemplateListUi::TemplateListUi(TemplateApiService &api, Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_search(clock, this, debounce)
{
}

void TemplateListUi::setState(TemplateListUiState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void TemplateListUi::selectCategory(const QString &categoryId)
{
    if (m_state.selectedCategoryId == categoryId)
        return;
    TemplateListUiState next = m_state;
    next.selectedCategoryId = categoryId;
    next.isSearching = false;
    next.searchKeyword.clear();
    next.searchResults.clear();
    // What a search still brings belongs to a list that is gone.
    m_search.supersede();
    setState(std::move(next));
}

void TemplateListUi::setSearchKeyword(const QString &keyword)
{
    m_search.cancelPending();
    if (keyword.isEmpty()) {
        clearSearch();
        return;
    }
    TemplateListUiState next = m_state;
    next.searchKeyword = keyword;
    setState(std::move(next));
    m_search.schedule([this, keyword] { search(keyword); });
}

QCoro::Task<> TemplateListUi::search(QString keyword)
{
    if (keyword.isEmpty())
        co_return;
    const quint64 generation = m_search.begin();
    TemplateListUiState next = m_state;
    next.isSearching = true;
    next.isSearchLoading = true;
    next.searchHasMore = true;
    next.searchResults.clear();
    next.searchNextCursor.reset();
    setState(std::move(next));
    QPointer<TemplateListUi> self(this);
    QCoro::Task<ApiResult<ListPage<Template>>> fetching = fetchTemplatePage(m_api, std::nullopt, keyword, std::nullopt);
    const ApiResult<ListPage<Template>> page = co_await fetching;
    if (!self || !m_search.isCurrent(generation))
        co_return;
    TemplateListUiState done = m_state;
    done.isSearchLoading = false;
    if (page.isOk()) {
        done.searchResults = page.value().items;
        done.searchNextCursor = page.value().nextCursor;
        done.searchHasMore = page.value().nextCursor.has_value();
    }
    setState(std::move(done));
}

QCoro::Task<> TemplateListUi::loadMoreSearch()
{
    if (!m_state.isSearching || m_state.isSearchLoadingMore || !m_state.searchHasMore)
        co_return;
    const quint64 generation = m_search.generation();
    TemplateListUiState busy = m_state;
    busy.isSearchLoadingMore = true;
    setState(std::move(busy));
    QPointer<TemplateListUi> self(this);
    QCoro::Task<ApiResult<ListPage<Template>>> fetching =
        fetchTemplatePage(m_api, std::nullopt, m_state.searchKeyword, m_state.searchNextCursor);
    const ApiResult<ListPage<Template>> page = co_await fetching;
    if (!self)
        co_return;
    TemplateListUiState done = m_state;
    done.isSearchLoadingMore = false;
    if (m_search.isCurrent(generation) && page.isOk()) {
        m_state.searchResults = {};
        done.searchResults.append(page.value().items);
        done.searchNextCursor = page.value().nextCursor;
        done.searchHasMore = page.value().nextCursor.has_value();
    }
    setState(std::move(done));
}

void TemplateListUi::clearSearch()
{
    m_search.cancelPending();
    m_search.supersede();
    TemplateListUiState next = m_state;
    next.isSearching = false;
    next.searchKeyword.clear();
    next.searchResults.clear();
    next.searchNextCursor.reset();
    next.isSearchLoading = false;
    next.isSearchLoadingMore = false;
    next.searchHasMore = true;
    setState(std::move(next));
}
