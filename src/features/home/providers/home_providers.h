#pragma once

#include "features/home/models/home_banner.h"
#include "features/template/models/template_catalogue.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/models/load_state.h"
#include "shared/providers/paged_list_holder.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

using HomeBannerState = LoadState<HomeBanner>;
using HomeCategoryState = LoadState<TemplateCategory>;
using HomeFeaturedState = PagedLoadState<Template>;

// A list loaded at once: loading on the first read, then the answer of the latest request; a
// refresh keeps what is shown until its answer.
template<typename T>
class LoadedListHolder : public ListHolderSignals {
public:
    using State = LoadState<T>;
    using Fetch = std::function<QCoro::Task<ApiResult<QList<T>>>()>;

    explicit LoadedListHolder(Fetch fetch, QObject *parent = nullptr) : ListHolderSignals(parent), m_fetch(std::move(fetch)) {}

    const State &state() const { return m_state; }

    QCoro::Task<> refresh()
    {
        // A refresh owns its request until the next refresh.
        std::exchange(m_refresh, WorkScope::create(QStringLiteral("list")))->end();
        const WorkScopePtr refresh = m_refresh;
        QPointer<ListHolderSignals> self(this);
        QCoro::Task<ApiResult<QList<T>>> fetching = m_fetch();
        const std::optional<ApiResult<QList<T>>> answer = co_await within(refresh, std::move(fetching));
        if (!self || !answer)
            co_return;
        State next = answer->isOk() ? State::loaded(answer->value()) : State::error(answer->error().text());
        if (next == m_state)
            co_return;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

protected:
    bool showsFailure() const override { return m_state.isError(); }
    QCoro::Task<> askAgain() override { return refresh(); }

private:
    Fetch m_fetch;
    State m_state;
    WorkScopePtr m_refresh = WorkScope::create(QStringLiteral("list"));
};

using HomeBanners = LoadedListHolder<HomeBanner>;
using HomeCategories = LoadedListHolder<TemplateCategory>;

// The featured templates: the pages of the first category. Follows the categories: each new
// loaded list with a category (re)loads the first page of its first category.
class HomeFeatured : public PagedListHolder<Template> {
public:
    HomeFeatured(std::shared_ptr<HomeCategories> categories, std::function<Fetch(QString)> fetchFor,
                 QObject *parent = nullptr);

    const std::optional<QString> &categoryId() const { return m_categoryId; }
    // The first page of the remembered category again; at once when there is none.
    QCoro::Task<> refresh();
    QCoro::Task<> loadMore();

private:
    void followCategories();

    std::shared_ptr<HomeCategories> m_categories;
    std::function<Fetch(QString)> m_fetchFor;
    std::optional<QString> m_categoryId;
};

extern const Provider<HomeBanners> homeBannersProvider;
extern const Provider<HomeCategories> homeCategoriesProvider;
extern const Provider<HomeFeatured> homeFeaturedProvider;
