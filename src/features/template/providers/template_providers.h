#pragma once

#include "features/template/models/template_catalogue.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/models/load_state.h"
#include "shared/providers/debounced_search.h"
#include "shared/providers/paged_list_holder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class Clock;
class ClockTimer;
class TemplateApiService;

using TemplateCategoriesState = LoadState<TemplateCategory>;
using TemplateListState = PagedLoadState<Template>;

// The template categories; the first read starts the load. Only a list is kept: a failure is
// shown until the next use (the template page's opening), which loads again.
class TemplateCategories : public ListHolderSignals {
    Q_OBJECT
public:
    explicit TemplateCategories(TemplateApiService &api, QObject *parent = nullptr);

    const TemplateCategoriesState &state() const { return m_state; }
    // Loading, then the answer (only the latest request's answer counts).
    QCoro::Task<> refresh();

protected:
    bool showsFailure() const override { return m_state.isError(); }
    QCoro::Task<> askAgain() override { return refresh(); }

private:
    void setState(TemplateCategoriesState next);

    TemplateApiService &m_api;
    TemplateCategoriesState m_state;
    WorkScopePtr m_refresh = WorkScope::create(QStringLiteral("template categories"));
};

// One category's templates; the first read loads the first page. A refresh keeps the list on a
// failure.
class TemplateForCategory : public PagedListHolder<Template> {
public:
    TemplateForCategory(TemplateApiService &api, QString categoryId, QObject *parent = nullptr);

    const QString &categoryId() const { return m_categoryId; }
    QCoro::Task<> refresh() { return loadFirst(true); }

private:
    QString m_categoryId;
};

struct TemplateListUiState {
    std::optional<QString> selectedCategoryId;
    PagedSearchState<Template> search;

    friend bool operator==(const TemplateListUiState &, const TemplateListUiState &) = default;
};

// The selected tab and the keyword search over all categories (500 ms after the last keystroke).
// Only the answers of the latest search count: a newer keyword, clearing or another tab drops
// what an older one still brings.
class TemplateListUi : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounce{500};
    using Fetch = PagedSearch<Template>::Fetch;

    TemplateListUi(TemplateApiService &api, Clock &clock, QObject *parent = nullptr);
    TemplateListUi(Fetch fetch, Clock &clock, QObject *parent = nullptr);

    const TemplateListUiState &state() const { return m_state; }
    // Changes whenever the search results are replaced; a further page keeps it.
    quint64 searchGeneration() const { return m_search.listVersion(); }

    void selectCategory(const QString &categoryId);
    void setSearchKeyword(const QString &keyword) { m_search.setKeyword(keyword); }
    QCoro::Task<> loadMoreSearch() { return m_search.loadMore(); }
    void clearSearch() { m_search.clear(); }

Q_SIGNALS:
    void stateChanged();

private:
    TemplateListUiState m_state;
    PagedSearch<Template> m_search;
};

extern const Provider<TemplateCategories> templateCategoriesProvider;
extern const ProviderFamily<TemplateForCategory, QString> templateForCategoryProvider;
extern const Provider<TemplateListUi> templateListUiProvider;

// A template page of the catalogue service as a list page.
QCoro::Task<ApiResult<ListPage<Template>>> fetchTemplatePage(TemplateApiService &api, std::optional<QString> categoryId,
                                                             std::optional<QString> keyword,
                                                             std::optional<QString> cursor);
