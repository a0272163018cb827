#include "features/template/pages/template_page_state.h"

#include "features/template/models/template_list_model.h"
#include "features/template/providers/template_providers.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"

TemplatePageState::TemplatePageState(QObject *parent) : RoutedPageState(parent) {}

TemplatePageState::~TemplatePageState() = default;

void TemplatePageState::setArgs(const QVariantMap &args)
{
    if (args == m_args)
        return;
    m_args = args;
    const QVariant id = args.value(QStringLiteral("categoryId"));
    m_categoryId = id.metaType().id() == QMetaType::QString ? std::optional<QString>(id.toString()) : std::nullopt;
    Q_EMIT argsChanged();
}

void TemplatePageState::onAttached()
{
    m_holder = container()->handle(templateCategoriesProvider);
    // A failure shown at an earlier opening is not kept: this opening asks again.
    m_holder->use();
    connect(m_holder.get(), &ListHolderSignals::stateChanged, this, &TemplatePageState::followCategories);
    followCategories();
}

TemplatePageState::Status TemplatePageState::status() const
{
    if (!m_holder)
        return Status::Loading;
    const TemplateCategoriesState &state = m_holder->state();
    if (state.isError())
        return Status::Error;
    if (!state.isLoaded())
        return Status::Loading;
    return state.items.isEmpty() ? Status::Empty : Status::Loaded;
}

QString TemplatePageState::errorText() const
{
    return m_holder ? m_holder->state().message : QString();
}

void TemplatePageState::followCategories()
{
    const TemplateCategoriesState &state = m_holder->state();
    QVariantList next;
    for (const TemplateCategory &category : state.items)
        next.append(QVariantMap{{QStringLiteral("id"), category.id}, {QStringLiteral("name"), category.name}});
    m_categories = next;
    const bool fixTab = m_initialTab < 0 && state.isLoaded() && !state.items.isEmpty();
    if (fixTab) {
        m_initialTab = 0;
        for (qsizetype i = 0; m_categoryId && i < state.items.size(); ++i) {
            if (state.items.at(i).id == *m_categoryId) {
                m_initialTab = int(i);
                break;
            }
        }
    }
    Q_EMIT categoriesChanged();
    // The first tab is taken once the user sees it: categories that arrive while the search page
    // covers this one must not end the search that page shows.
    if (fixTab)
        whenOnTop([this] { tabSettled(m_initialTab); });
}

TemplateListModel *TemplatePageState::listFor(const QString &categoryId)
{
    if (TemplateListModel *kept = m_lists.value(categoryId))
        return kept;
    // A view still on screen while the page leaves starts no new list of it.
    if (!container() || scope()->isEnded())
        return nullptr;
    std::shared_ptr<TemplateForCategory> holder = container()->read(templateForCategoryProvider, categoryId);
    // The list is kept from one opening to the next, but not a failure shown at an earlier one.
    holder->use();
    TemplateListModel *model = TemplateListModel::forHolder(std::move(holder), this);
    m_lists.insert(categoryId, model);
    return model;
}

void TemplatePageState::tabSettled(int index)
{
    // The tabs are also made while the page is covered; only the user moves them on top.
    if (!isOnTop() || !container() || !m_holder || index < 0 || index >= m_holder->state().items.size())
        return;
    container()->read(templateListUiProvider).selectCategory(m_holder->state().items.at(index).id);
}

void TemplatePageState::retry()
{
    if (m_holder)
        m_holder->refresh();
}

void TemplatePageState::onLeft()
{
    container()->read(musicPlayerProvider).stop();
}

void TemplatePageState::back()
{
    close({});
}

void TemplatePageState::openSearch()
{
    runSearch();
}

QCoro::Task<> TemplatePageState::runSearch()
{
    if (!isOnTop())
        co_return;
    QCoro::Task<QVariant> searching = router()->pushNamed(QStringLiteral("templateSearch"));
    const std::optional<QVariant> answer = co_await within(scope(), std::move(searching));
    if (!answer)
        co_return;
    if (answer->metaType() != QMetaType::fromType<Template>())
        co_return;
    close(*answer);
}

void TemplatePageState::make(const QVariant &chosen)
{
    if (chosen.metaType() == QMetaType::fromType<Template>())
        close(chosen);
}
