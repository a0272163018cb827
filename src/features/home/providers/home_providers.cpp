/*
 * Builds the home page's three list holders from the provider container. The banner and category
 * holders each start their first fetch as soon as the provider creates them. The featured holder
 * pages templates and follows the categories holder: once the categories load with at least one
 * item, it points its fetch at the first category and reloads page one. Until then its own refresh
 * and loadMore do nothing.
 */
#include "features/home/providers/home_providers.h"

#include "features/home/services/home_api_service.h"
#include "features/template/providers/template_providers.h"
#include "features/template/services/template_api_service.h"

const Provider<HomeBanners> homeBannersProvider{"homeBannersProvider", [](ProviderContainer &c) {
    HomeApiService *api = &c.read(homeApiServiceProvider);
    // The fetch keeps only the service pointer, so each refresh calls getBanners anew.
    auto holder = std::make_shared<HomeBanners>([api] { return api->getBanners(); });
    // The first fetch begins when the holder is created, not at a later reader's request; its task
    // is not awaited here.
    holder->refresh();
    return holder;
}};

const Provider<HomeCategories> homeCategoriesProvider{"homeCategoriesProvider", [](ProviderContainer &c) {
    TemplateApiService *api = &c.read(templateApiServiceProvider);
    auto holder = std::make_shared<HomeCategories>([api] { return api->getCategories(); });
    holder->refresh();
    return holder;
}};

const Provider<HomeFeatured> homeFeaturedProvider{"homeFeaturedProvider", [](ProviderContainer &c) {
    TemplateApiService *api = &c.read(templateApiServiceProvider);
    // Turns a category id into a page fetcher that passes each cursor through, with the third
    // argument left empty.
    auto fetchFor = [api](QString categoryId) -> HomeFeatured::Fetch {
        return [api, categoryId](std::optional<QString> cursor) {
            return fetchTemplatePage(*api, categoryId, std::nullopt, std::move(cursor));
        };
    };
    // It gets the categories holder itself, not a copy of its state, so later loads of the
    // categories reach it.
    return std::make_shared<HomeFeatured>(c.handle(homeCategoriesProvider), fetchFor);
}};

HomeFeatured::HomeFeatured(std::shared_ptr<HomeCategories> categories, std::function<Fetch(QString)> fetchFor,
                           QObject *parent)
    : PagedListHolder<Template>({}, parent), m_categories(std::move(categories)), m_fetchFor(std::move(fetchFor))
{
    // The direct call below covers categories that were already loaded before this holder was
    // made.
    connect(m_categories.get(), &ListHolderSignals::stateChanged, this, [this] { followCategories(); });
    followCategories();
}

void HomeFeatured::followCategories()
{
    const HomeCategoryState &categories = m_categories->state();
    // With no category yet, m_categoryId stays empty, so refresh and loadMore return at once.
    if (!categories.isLoaded() || categories.items.isEmpty())
        return;
    m_categoryId = categories.items.first().id;
    // Each loaded state re-targets paging; for example, a refresh that changes the first id from a
    // to b switches the fetch to b and reloads its first page.
    setFetch(m_fetchFor(*m_categoryId));
    loadFirst(false);
}

QCoro::Task<> HomeFeatured::refresh()
{
    if (!m_categoryId)
        co_return;
    co_await loadFirst(false);
}

QCoro::Task<> HomeFeatured::loadMore()
{
    if (!m_categoryId)
        co_return;
    co_await PagedListHolder<Template>::loadMore();
}
