#include "features/music/providers/music_catalogue.h"

#include "features/music/services/bgm_api_service.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

const Provider<BgmCategories> bgmCategoriesProvider{"bgmCategoriesProvider", [](ProviderContainer &c) {
    auto holder = std::make_shared<BgmCategories>(c.read(bgmApiServiceProvider));
    holder->refresh();
    return holder;
}};

const ProviderFamily<BgmForCategory, QString> bgmForCategoryProvider{
    "bgmForCategoryProvider", [](ProviderContainer &c, const QString &categoryId) {
        auto holder = std::make_shared<BgmForCategory>(c.read(bgmApiServiceProvider), categoryId);
        holder->loadFirst(false);
        return holder;
    }};

const Provider<FeaturedMusicUi> featuredMusicUiProvider{"featuredMusicUiProvider", [](ProviderContainer &c) {
    return std::make_shared<FeaturedMusicUi>(c.read(bgmApiServiceProvider), c.read(clockProvider));
}};

const Provider<SelectMusicUiStateNotifier> selectMusicUiStateProvider{
    "selectMusicUiStateProvider", [](ProviderContainer &) { return std::make_shared<SelectMusicUiStateNotifier>(); }};

namespace {
bool bgmSignInFailure(const ApiError &error)
{
    return error.type() == ApiErrorType::authentication || error.type() == ApiErrorType::authRefreshTokenExpired
        || error.type() == ApiErrorType::authRefreshTokenInvalid;
}

QCoro::Task<ApiResult<ListPage<FeaturedBgm>>> featuredPage(QCoro::Task<ApiResult<FeaturedBgmListResponse>> call)
{
    const ApiResult<FeaturedBgmListResponse> page = co_await std::move(call);
    if (page.isErr())
        co_return ApiErr<ListPage<FeaturedBgm>>(page.error());
    co_return ApiOk(ListPage<FeaturedBgm>{page.value().data, page.value().pagination.nextCursor});
}
} // namespace

BgmCategories::BgmCategories(BgmApiService &api, QObject *parent)
    : ListHolderSignals(parent), m_api(api)
{
}

QCoro::Task<> BgmCategories::refresh()
{
    const quint64 request = ++m_request;
    if (!(m_state == BgmCategoriesState{})) {
        m_state = BgmCategoriesState{};
        Q_EMIT stateChanged();
    }
    QPointer<BgmCategories> self(this);
    QCoro::Task<ApiResult<QList<BgmCategory>>> fetching = m_api.getCategories();
    const ApiResult<QList<BgmCategory>> answer = co_await fetching;
    if (!self || request != m_request)
        co_return;
    BgmCategoriesState next;
    if (answer.isOk()) {
        next.load = LoadState<BgmCategory>::loaded(answer.value());
    } else {
        next.load = LoadState<BgmCategory>::error(answer.error().text());
        next.isAuthError = bgmSignInFailure(answer.error());
    }
    if (next == m_state)
        co_return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

BgmForCategory::BgmForCategory(BgmApiService &api, QString categoryId, QObject *parent)
    : PagedListHolder<FeaturedBgm>({}, parent)
{
    BgmApiService *service = &api;
    setFetch([service, categoryId](std::optional<QString> cursor) {
        return featuredPage(service->getList(categoryId, std::move(cursor)));
    });
}

FeaturedMusicUi::FeaturedMusicUi(BgmApiService &api, Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_search(clock, this, debounce)
{
}

void FeaturedMusicUi::setState(FeaturedMusicUiState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void FeaturedMusicUi::selectCategory(const QString &categoryId)
{
    if (m_state.selectedCategoryId == categoryId)
        return;
    FeaturedMusicUiState next = m_state;
    next.selectedCategoryId = categoryId;
    next.isSearching = false;
    next.searchKeyword.clear();
    next.searchResults.clear();
    m_search.supersede();
    setState(std::move(next));
}

void FeaturedMusicUi::initializeWithFirstCategory(const QList<BgmCategory> &categories)
{
    if (m_state.selectedCategoryId || categories.isEmpty())
        return;
    FeaturedMusicUiState next = m_state;
    next.selectedCategoryId = categories.first().id;
    setState(std::move(next));
}

void FeaturedMusicUi::setSearchKeyword(const QString &keyword)
{
    m_search.cancelPending();
    if (keyword.isEmpty()) {
        clearSearch();
        return;
    }
    FeaturedMusicUiState next = m_state;
    next.searchKeyword = keyword;
    setState(std::move(next));
    m_search.schedule([this, keyword] { search(keyword); });
}

QCoro::Task<> FeaturedMusicUi::search(QString keyword)
{
    if (keyword.isEmpty())
        co_return;
    const quint64 generation = m_search.begin();
    FeaturedMusicUiState next = m_state;
    next.isSearching = true;
    next.isSearchLoading = true;
    next.searchResults.clear();
    next.searchNextCursor.reset();
    setState(std::move(next));
    QPointer<FeaturedMusicUi> self(this);
    QCoro::Task<ApiResult<FeaturedBgmListResponse>> fetching = m_api.search(keyword, std::nullopt);
    const ApiResult<FeaturedBgmListResponse> page = co_await fetching;
    if (!self || !m_search.isCurrent(generation))
        co_return;
    FeaturedMusicUiState done = m_state;
    done.isSearchLoading = false;
    if (page.isOk()) {
        done.searchResults = page.value().data;
        done.searchNextCursor = page.value().pagination.nextCursor;
    }
    setState(std::move(done));
}

QCoro::Task<> FeaturedMusicUi::loadMoreSearch()
{
    if (!m_state.isSearching || m_state.isSearchLoadingMore || !m_state.searchNextCursor)
        co_return;
    const quint64 generation = m_search.generation();
    FeaturedMusicUiState busy = m_state;
    busy.isSearchLoadingMore = true;
    setState(std::move(busy));
    QPointer<FeaturedMusicUi> self(this);
    QCoro::Task<ApiResult<FeaturedBgmListResponse>> fetching = m_api.search(m_state.searchKeyword, m_state.searchNextCursor);
    const ApiResult<FeaturedBgmListResponse> page = co_await fetching;
    if (!self)
        co_return;
    FeaturedMusicUiState done = m_state;
    done.isSearchLoadingMore = false;
    if (m_search.isCurrent(generation) && page.isOk()) {
        m_state.searchResults = {};
        done.searchResults.append(page.value().data);
        done.searchNextCursor = page.value().pagination.nextCursor;
    }
    setState(std::move(done));
}

void FeaturedMusicUi::clearSearch()
{
    m_search.cancelPending();
    m_search.supersede();
    FeaturedMusicUiState next = m_state;
    next.isSearching = false;
    next.searchKeyword.clear();
    next.searchResults.clear();
    next.searchNextCursor.reset();
    next.isSearchLoading = false;
    next.isSearchLoadingMore = false;
    setState(std::move(next));
}

void SelectMusicUiStateNotifier::setState(SelectMusicUiState next)
{
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged();
}

void SelectMusicUiStateNotifier::setMainTabIndex(int index)
{
    SelectMusicUiState next = m_state;
    next.mainTabIndex = index;
    setState(next);
}

void SelectMusicUiStateNotifier::setFeaturedScrollOffset(double pixels)
{
    SelectMusicUiState next = m_state;
    next.featuredScrollOffset = pixels;
    setState(next);
}

void SelectMusicUiStateNotifier::setUserScrollOffset(double pixels)
{
    SelectMusicUiState next = m_state;
    next.userScrollOffset = pixels;
    setState(next);
}
