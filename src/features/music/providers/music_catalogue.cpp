/*
 * Wires the music picker's state holders into the provider container and implements them. There is
 * a category list that loads as soon as it is created, a paged track list for each category id,
 * the featured tab's selected category with a debounced keyword search, and the picker's tab and
 * scroll offsets. Every holder that fetches gets the same BgmApiService from the container.
 * BgmCategories and SelectMusicUiStateNotifier emit stateChanged only when the new state differs
 * by ==. Category refreshes run inside a WorkScope, so starting a newer refresh ends the older
 * request and its late answer is dropped.
 */
#include "features/music/providers/music_catalogue.h"

#include "features/music/services/bgm_api_service.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

// Creating the holder starts its first load. The Task from refresh is not awaited, so the provider
// returns at once with an empty state, which fills in when the answer arrives.
const Provider<BgmCategories> bgmCategoriesProvider{"bgmCategoriesProvider", [](ProviderContainer &c) {
    auto holder = std::make_shared<BgmCategories>(c.read(bgmApiServiceProvider));
    holder->refresh();
    return holder;
}};

// The family builds one holder per category id. loadFirst(false) asks for the first page as a
// plain load; BgmForCategory::refresh passes true instead.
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
// Only these three authentication types set isAuthError; a failure of any other type leaves it
// false.
bool bgmSignInFailure(const ApiError &error)
{
    return error.type() == ApiErrorType::authentication || error.type() == ApiErrorType::authRefreshTokenExpired
        || error.type() == ApiErrorType::authRefreshTokenInvalid;
}
} // namespace

BgmCategories::BgmCategories(BgmApiService &api, QObject *parent)
    : ListHolderSignals(parent), m_api(api)
{
}

QCoro::Task<> BgmCategories::refresh()
{
    // A refresh owns its request until the next refresh.
    std::exchange(m_refresh, WorkScope::create(QStringLiteral("music categories")))->end();
    // The scope is copied locally because a later refresh may swap m_refresh while this call
    // waits. within() watches this call's own scope, so only that scope's end stops it.
    const WorkScopePtr refresh = m_refresh;
    // Resetting to the default state clears an earlier list or error before the request goes out.
    // The signal is skipped when the state is already the default.
    if (!(m_state == BgmCategoriesState{})) {
        m_state = BgmCategoriesState{};
        Q_EMIT stateChanged();
    }
    QPointer<BgmCategories> self(this);
    QCoro::Task<ApiResult<QList<BgmCategory>>> fetching = m_api.getCategories();
    const std::optional<ApiResult<QList<BgmCategory>>> answer = co_await within(refresh, std::move(fetching));
    // An empty answer means within() gave up because this call's scope ended, for example when a
    // newer refresh replaced it. A null self means the holder was destroyed meanwhile. In either
    // case nothing is written.
    if (!self || !answer)
        co_return;
    BgmCategoriesState next;
    if (answer->isOk()) {
        next.load = LoadState<BgmCategory>::loaded(answer->value());
    } else {
        next.load = LoadState<BgmCategory>::error(answer->error().text());
        next.isAuthError = bgmSignInFailure(answer->error());
    }
    // An answer identical to the current state, such as the same list twice, emits nothing.
    if (next == m_state)
        co_return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

BgmForCategory::BgmForCategory(BgmApiService &api, QString categoryId, QObject *parent)
    : PagedListHolder<FeaturedBgm>({}, parent)
{
    // The fetch captures a pointer to the service and a copy of the id. Every page request, first
    // or later, therefore asks getList for this category with the pager's cursor.
    BgmApiService *service = &api;
    setFetch([service, categoryId](std::optional<QString> cursor) {
        return dataPageOf(service->getList(categoryId, std::move(cursor)));
    });
}

FeaturedMusicUi::FeaturedMusicUi(BgmApiService &api, Clock &clock, QObject *parent)
    : FeaturedMusicUi(
          [service = &api](QString keyword, std::optional<QString> cursor) {
              return dataPageOf(service->search(std::move(keyword), std::move(cursor)));
          },
          clock, parent)
{
}

// m_state is declared before m_search, so the reference to m_state.search given here is to a
// constructed member. Search results are written straight into the state this class exposes, and
// each change is announced through stateChanged.
FeaturedMusicUi::FeaturedMusicUi(Fetch fetch, Clock &clock, QObject *parent)
    : QObject(parent),
      m_search(clock, this, debounce, m_state.search, [this] { Q_EMIT stateChanged(); }, std::move(fetch))
{
}

void FeaturedMusicUi::selectCategory(const QString &categoryId)
{
    if (m_state.selectedCategoryId == categoryId)
        return;
    m_state.selectedCategoryId = categoryId;
    if (m_state.search == PagedSearchState<FeaturedBgm>{})
        Q_EMIT stateChanged();
    // A swipe in the pause after typing keeps the search that pause is waiting for.
    m_search.endShown();
}

void FeaturedMusicUi::initializeWithFirstCategory(const QList<BgmCategory> &categories)
{
    // Only the first category list seen picks the default selection. An existing selection or an
    // empty list leaves it unchanged.
    if (m_state.selectedCategoryId || categories.isEmpty())
        return;
    m_state.selectedCategoryId = categories.first().id;
    Q_EMIT stateChanged();
}

void SelectMusicUiStateNotifier::setState(SelectMusicUiState next)
{
    // Each setter copies the state, changes one field and passes the copy here. Setting an offset
    // to its current value therefore emits nothing.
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
