/*
 * Declares the template catalogue's providers and the holders they build. The categories holder
 * starts loading as soon as it is made, and a category's holder loads its first page.
 * TemplateListUi wraps a debounced PagedSearch that writes into its own state. fetchTemplatePage
 * turns one getTemplates answer into a list page, and each paged holder's fetch calls it with its
 * category or keyword and the cursor.
 */
#include "features/template/providers/template_providers.h"

#include "features/template/services/template_api_service.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

const Provider<TemplateCategories> templateCategoriesProvider{
    "templateCategoriesProvider", [](ProviderContainer &c) {
        auto holder = std::make_shared<TemplateCategories>(c.read(templateApiServiceProvider));
        // The first read starts the load, so the holder is already loading when first handed out.
        holder->refresh();
        return holder;
    }};

const ProviderFamily<TemplateForCategory, QString> templateForCategoryProvider{
    "templateForCategoryProvider", [](ProviderContainer &c, const QString &categoryId) {
        auto holder = std::make_shared<TemplateForCategory>(c.read(templateApiServiceProvider), categoryId);
        // false asks for a first load, not the refresh (true) that keeps the list on a failure.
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
    co_return co_await dataPageOf(api.getTemplates(categoryId, keyword, cursor));
}

TemplateCategories::TemplateCategories(TemplateApiService &api, QObject *parent)
    : ListHolderSignals(parent), m_api(api)
{
}

QCoro::Task<> TemplateCategories::refresh()
{
    // A refresh owns its request until the next refresh.
    std::exchange(m_refresh, WorkScope::create(QStringLiteral("template categories")))->end();
    const WorkScopePtr refresh = m_refresh;
    setState(TemplateCategoriesState::loading());
    // self turns null if the holder is destroyed while the request is pending, and the answer is
    // then dropped.
    QPointer<TemplateCategories> self(this);
    QCoro::Task<ApiResult<QList<TemplateCategory>>> fetching = m_api.getCategories();
    const std::optional<ApiResult<QList<TemplateCategory>>> answer = co_await within(refresh, std::move(fetching));
    if (!self || !answer)
        co_return;
    setState(answer->isOk() ? TemplateCategoriesState::loaded(answer->value())
                            : TemplateCategoriesState::error(answer->error().text()));
}

void TemplateCategories::setState(TemplateCategoriesState next)
{
    // An equal state emits nothing, so followers such as the page and list models do not re-sync
    // for nothing.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

TemplateForCategory::TemplateForCategory(TemplateApiService &api, QString categoryId, QObject *parent)
    : PagedListHolder<Template>({}, parent), m_categoryId(std::move(categoryId))
{
    // The fetch captures a pointer to the service and a copy of the id rather than this.
    TemplateApiService *service = &api;
    const QString id = m_categoryId;
    setFetch([service, id](std::optional<QString> cursor) {
        return fetchTemplatePage(*service, id, std::nullopt, std::move(cursor));
    });
}

TemplateListUi::TemplateListUi(TemplateApiService &api, Clock &clock, QObject *parent)
    : TemplateListUi(
          [service = &api](QString keyword, std::optional<QString> cursor) {
              return fetchTemplatePage(*service, std::nullopt, std::move(keyword), std::move(cursor));
          },
          clock, parent)
{
}

TemplateListUi::TemplateListUi(Fetch fetch, Clock &clock, QObject *parent)
    : QObject(parent),
      m_search(clock, this, debounce, m_state.search, [this] { Q_EMIT stateChanged(); }, std::move(fetch))
{
}

void TemplateListUi::selectCategory(const QString &categoryId)
{
    if (m_state.selectedCategoryId == categoryId)
        return;
    m_state.selectedCategoryId = categoryId;
    // What a search still brings belongs to a list that is gone.
    if (m_state.search == PagedSearchState<Template>{})
        Q_EMIT stateChanged();
    m_search.clear();
}
