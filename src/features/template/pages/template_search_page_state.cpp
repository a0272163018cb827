/*
 * Drives the template search page over the shared TemplateListUi. On attach it clears the search,
 * builds a TemplateListModel whose View reads the search results in place, and forwards the
 * holder's stateChanged. keyword, view and errorMessage read the holder's search state on each
 * call, and setKeyword feeds it while the page's scope is open. make and cancel close the page
 * with a Template or with nothing, and onLeft stops the music player.
 */
#include "features/template/pages/template_search_page_state.h"

#include "features/template/models/template_list_model.h"
#include "features/template/providers/template_providers.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"

TemplateSearchPageState::TemplateSearchPageState(QObject *parent) : RoutedPageState(parent) {}

TemplateSearchPageState::~TemplateSearchPageState() = default;

void TemplateSearchPageState::onAttached()
{
    m_ui = container()->handle(templateListUiProvider);
    // Every opening starts from a cleared search.
    m_ui->clearSearch();
    TemplateListUi *ui = m_ui.get();
    TemplateListModel::Source source;
    source.read = [ui] {
        const TemplateListUiState &state = ui->state();
        TemplateListModel::View view;
        view.items = &state.search.results;
        // The search generation serves as the list version, so a new keyword resets the model
        // while a further page inserts rows.
        view.version = ui->searchGeneration();
        // This View never reports Error and carries no error text; a failed search is shown
        // through this page's view() and errorMessage instead.
        view.status = state.search.isLoading ? TemplateListModel::Status::Loading : TemplateListModel::Status::Loaded;
        view.isLoadingMore = state.search.isLoadingMore;
        view.hasMore = state.search.hasMore;
        return view;
    };
    source.loadMore = [ui] { return ui->loadMoreSearch(); };
    // follow keeps m_ui alive as long as the model and runs the first sync before returning.
    m_results = TemplateListModel::follow(m_ui, std::move(source), this);
    connect(ui, &TemplateListUi::stateChanged, this, &TemplateSearchPageState::stateChanged);
    Q_EMIT resultsChanged();
    Q_EMIT stateChanged();
}

QString TemplateSearchPageState::keyword() const
{
    return m_ui ? m_ui->state().search.keyword : QString();
}

void TemplateSearchPageState::setKeyword(const QString &keyword)
{
    // Once the page's scope has ended, typing starts no new search.
    if (m_ui && !scope()->isEnded())
        m_ui->setSearchKeyword(keyword);
}

TemplateSearchPageState::View TemplateSearchPageState::view() const
{
    if (!m_ui)
        return View::Hint;
    const TemplateListUiState &state = m_ui->state();
    if (state.search.keyword.isEmpty())
        return View::Hint;
    // Results already present win over loading and failure, so a further page being fetched or a
    // failure still shows the list.
    if (state.search.results.isEmpty()) {
        if (state.search.isLoading)
            return View::Skeleton;
        // A failed search is not an empty one.
        return state.search.error ? View::Failed : View::NotFound;
    }
    return View::Results;
}

QString TemplateSearchPageState::errorMessage() const
{
    return m_ui && view() == View::Failed ? m_ui->state().search.error.value_or(QString()) : QString();
}

void TemplateSearchPageState::onLeft()
{
    container()->read(musicPlayerProvider).stop();
}

void TemplateSearchPageState::cancel()
{
    close({});
}

void TemplateSearchPageState::make(const QVariant &chosen)
{
    if (chosen.metaType() == QMetaType::fromType<Template>())
        close(chosen);
}
