#include "features/works/pages/work_list_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/services/send_to_device.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/works/providers/drafts_notifier.h"
#include "features/works/providers/works_notifier.h"
#include "features/works/services/work_share.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/features/share/shareable_dubbing.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"

#include <QJsonObject>
#include <QTimer>

#include <utility>

namespace {

const QString kNoWorkAudio = QStringLiteral("该作品暂无音频");
constexpr int kWorksTab = 1;

QVariantMap workRouteMap(const Work &work)
{
    return work.toJson().toJsonValue().toObject().toVariantMap();
}

} // namespace

// --- shared -------------------------------------------------------------------------------------

WorkListPageState::WorkListPageState(QObject *parent)
    : RoutedPageState(parent), m_model([this]() -> const SpeakerState * {
          ProviderContainer *c = container();
          return c ? &c->read(speakerProvider).state() : nullptr;
      })
{
}

WorkListPageState::~WorkListPageState()
{
    if (router() && m_backInterceptor)
        router()->removeBackInterceptor(m_backInterceptor);
}

void WorkListPageState::setInShell(bool inShell)
{
    if (inShell == m_inShell)
        return;
    m_inShell = inShell;
    Q_EMIT stateChanged();
}

void WorkListPageState::componentComplete()
{
    if (!m_inShell) {
        RoutedPageState::componentComplete();
        return;
    }
    setContainer(ProviderContainer::of(this, container()));
    // The 作品 tab of the shell.
    attachTab(kWorksTab);
}

void WorkListPageState::onAttached()
{
    ProviderContainer *c = container();
    connect(notifier(), &WorkListNotifier::stateChanged, this, [this] {
        syncList();
        onListChanged();
    });
    connect(&c->read(speakerProvider), &SpeakerNotifier::stateChanged, this, [this] { m_model.speakersChanged(); });
    // A sign-out returns the list to its initial state; a new sign-in while the page is shown
    // loads it again.
    AuthNotifier &auth = c->read(authProvider);
    m_wasSignedIn = auth.isAuthenticated();
    connect(&auth, &AuthNotifier::stateChanged, stay()->context(), [this] {
        ProviderContainer *c = container();
        const bool now = c && c->read(authProvider).isAuthenticated();
        const bool turnedIn = now && !m_wasSignedIn;
        const bool turnedOut = !now && m_wasSignedIn;
        m_wasSignedIn = now;
        Q_EMIT stateChanged();
        if (turnedIn)
            [[maybe_unused]] auto task = load();
        else if (turnedOut)
            onSignedOut();
    });
    // In select mode a back request leaves select mode instead of the page.
    m_backInterceptor = router()->addBackInterceptor(this, [this](BackKey) {
        if (!selectMode() || !isOnTop())
            return false;
        cancelSelect();
        return true;
    });
    syncList();
}

void WorkListPageState::onLeft()
{
    if (router() && m_backInterceptor) {
        router()->removeBackInterceptor(m_backInterceptor);
        m_backInterceptor = 0;
    }
}

void WorkListPageState::loadSoon()
{
    QTimer::singleShot(0, stay()->context(), [this] { [[maybe_unused]] auto task = load(); });
}

void WorkListPageState::syncList()
{
    const WorkListNotifier *list = notifier();
    const WorkListStateLoaded *loaded = list ? list->loaded() : nullptr;
    const QList<Work> arrived = m_model.setWorks(loaded ? loaded->works : QList<Work>{});
    m_model.setSelected(loaded && selectMode() ? loaded->selectedIds : QStringList{});
    preloadSpeakers(arrived);
    Q_EMIT stateChanged();
}

void WorkListPageState::preloadSpeakers(const QList<Work> &works)
{
    const QList<int> ids = workSpeakerIds(works);
    ProviderContainer *c = container();
    if (ids.isEmpty() || !c)
        return;
    [[maybe_unused]] auto task = c->read(speakerProvider).preloadSpeakers(ids);
}

bool WorkListPageState::isLoading() const
{
    const WorkListNotifier *list = notifier();
    return !list || std::holds_alternative<WorkListStateInitial>(list->state())
        || std::holds_alternative<WorkListStateLoading>(list->state());
}

bool WorkListPageState::isEmpty() const
{
    // No card on screen, whatever the reason (a first load, a failure, a loaded empty list): the
    // Paginator then chooses between the spinner, the error view and the empty view.
    return m_model.rowCount() == 0;
}

QString WorkListPageState::errorText() const
{
    const WorkListNotifier *list = notifier();
    const auto *error = list ? std::get_if<WorkListStateError>(&list->state()) : nullptr;
    return error ? error->message : QString();
}

bool WorkListPageState::isLoadingMore() const
{
    const WorkListNotifier *list = notifier();
    return list && list->loaded() && list->loaded()->isLoadingMore;
}

bool WorkListPageState::hasMore() const
{
    const WorkListNotifier *list = notifier();
    return list && list->loaded() && list->loaded()->hasMore;
}

bool WorkListPageState::selectMode() const
{
    const WorkListNotifier *list = notifier();
    return selectionEnabled() && list && list->loaded() && list->loaded()->isSelectMode;
}

int WorkListPageState::selectedCount() const
{
    const WorkListNotifier *list = notifier();
    return selectMode() ? int(list->loaded()->selectedIds.size()) : 0;
}

void WorkListPageState::retry()
{
    [[maybe_unused]] auto task = load();
}

QCoro::Task<> WorkListPageState::refresh()
{
    WorkListNotifier *list = notifier();
    if (!list)
        co_return;
    if (std::holds_alternative<WorkListStateError>(list->state())) {
        co_await load();
        co_return;
    }
    // A pull overtaken by a newer load did not fail: the newer one answers for it.
    const WorkScopePtr work = accountWork(QStringLiteral("refresh"));
    const std::optional<PageOutcome> refreshed = co_await within(work, list->refresh());
    if (!refreshed)
        co_return;
    // A voice whose lookup failed is asked for again by the pull, also when the list came back
    // the same (the works new to it are being looked up already and are joined).
    preloadSpeakers(m_model.works());
    if (*refreshed == PageOutcome::failed)
        toast(QStringLiteral("刷新失败"));
}

QCoro::Task<> WorkListPageState::loadMore()
{
    if (WorkListNotifier *list = notifier())
        co_await list->loadMore();
}

void WorkListPageState::tapCard(int row)
{
    const Work *work = m_model.at(row);
    if (work && selectMode())
        notifier()->toggleSelection(work->id);
}

void WorkListPageState::longPress(int row)
{
    const Work *work = m_model.at(row);
    if (!work || !selectionEnabled() || selectMode() || !notifier()->loaded())
        return;
    notifier()->toggleSelectMode(work->id);
}

void WorkListPageState::cancelSelect()
{
    if (selectMode())
        notifier()->toggleSelectMode();
}

void WorkListPageState::deleteFocused(int row)
{
    const Work *work = m_model.at(row);
    if (!work || !selectionEnabled() || !notifier()->loaded())
        return;
    if (!selectMode())
        notifier()->toggleSelectMode(work->id);
    else if (!hasSelection())
        notifier()->toggleSelection(work->id);
    deleteSelected();
}

void WorkListPageState::deleteSelected()
{
    [[maybe_unused]] auto task = runDeleteSelected();
}

QCoro::Task<> WorkListPageState::runDeleteSelected()
{
    ProviderContainer *c = container();
    WorkListNotifier *list = notifier();
    if (!c || !list || !list->loaded() || !hasSelection() || scope()->isEnded())
        co_return;
    const WorkScopePtr work = accountWork(QStringLiteral("delete"));
    std::shared_ptr<DialogService> dialogs = c->handle(dialogServiceProvider);
    ConfirmDialogArgs question;
    question.content = QStringLiteral("是否要删除%1条%2？\n删除后将无法恢复").arg(selectedCount()).arg(itemWord());
    question.confirmText = QStringLiteral("确认删除");
    question.secondaryText = QStringLiteral("取消");
    QCoro::Task<std::optional<bool>> asking = dialogs->showConfirm(question);
    const std::optional<std::optional<bool>> answer = co_await within(work, std::move(asking));
    if (!answer)
        co_return;
    if (*answer != true)
        co_return;
    LoadingDialogHandle loading = dialogs->showLoading(QStringLiteral("删除中..."));
    // The deletion stays the account's (its list loses what went); the page, or a sign-out,
    // ending meanwhile ends only what would be said of it.
    const std::optional<bool> deleted = co_await within(work, list->deleteSelected());
    // The loading dialog is closed whatever happened to the page: nothing else would close it.
    loading.close();
    if (!deleted)
        co_return;
    toast(*deleted ? QStringLiteral("删除成功") : QStringLiteral("删除失败"));
}

// --- works --------------------------------------------------------------------------------------

MyWorksPageState::MyWorksPageState(QObject *parent) : WorkListPageState(parent) {}

void MyWorksPageState::setArgs(const QVariantMap &args)
{
    if (args == m_args)
        return;
    m_args = args;
    m_selectionEnabled = args.value(QStringLiteral("selectionEnabled")).toBool();
    m_sharePending = args.value(QStringLiteral("showShareDialog")).toBool();
    const QVariant workId = args.value(QStringLiteral("workId"));
    m_shareWorkId = workId.metaType().id() == QMetaType::QString ? std::optional<QString>(workId.toString())
                                                                 : std::nullopt;
    Q_EMIT stateChanged();
}

WorkListNotifier *MyWorksPageState::notifier() const
{
    ProviderContainer *c = container();
    return c ? &c->read(worksProvider) : nullptr;
}

bool MyWorksPageState::signedIn() const
{
    ProviderContainer *c = container();
    return c && c->read(authProvider).isAuthenticated();
}

void MyWorksPageState::onAttached()
{
    WorkListPageState::onAttached();
    if (wasSignedIn())
        loadSoon();
}

QCoro::Task<> MyWorksPageState::load()
{
    ProviderContainer *c = container();
    if (c)
        co_await c->read(worksProvider).loadWorks();
}

void MyWorksPageState::onListChanged()
{
    const WorkListNotifier *list = notifier();
    const WorkListStateLoaded *loaded = list ? list->loaded() : nullptr;
    if (!m_sharePending || !loaded || loaded->works.isEmpty())
        return;
    m_sharePending = false;
    const Work *chosen = &loaded->works.first();
    if (m_shareWorkId) {
        for (const Work &work : loaded->works) {
            if (work.id == *m_shareWorkId) {
                chosen = &work;
                break;
            }
        }
    }
    if (!chosen->hasAudio())
        return;
    // After the current frame, and only once the user sees the page: a list that arrives while
    // another page covers this one waits for it.
    QTimer::singleShot(0, this, [this, work = *chosen] {
        whenOnTop([this, work] {
            if (container())
                [[maybe_unused]] auto task = saveWorkAudio(*container(), work);
        });
    });
}

std::optional<Work> MyWorksPageState::workWithAudio(int row)
{
    const Work *work = model().at(row);
    if (!work)
        return std::nullopt;
    if (!work->hasAudio()) {
        toast(kNoWorkAudio);
        return std::nullopt;
    }
    return *work;
}

void MyWorksPageState::play(int row)
{
    const std::optional<Work> work = workWithAudio(row);
    if (work && !scope()->isEnded())
        [[maybe_unused]] auto task = router()->pushNamed(QStringLiteral("workPlayer"), workRouteMap(*work));
}

void MyWorksPageState::download(int row)
{
    [[maybe_unused]] auto task = runDownload(row);
}

QCoro::Task<> MyWorksPageState::runDownload(int row)
{
    const std::optional<Work> work = workWithAudio(row);
    if (!work || !container())
        co_return;
    co_await saveWorkAudio(*container(), *work);
}

void MyWorksPageState::send(int row)
{
    // A press that reaches a covered list (the send page of the press before it) or comes while a
    // send still downloads starts nothing.
    if (!m_sending && isOnTop())
        [[maybe_unused]] auto task = runSend(row);
}

QCoro::Task<> MyWorksPageState::runSend(int row)
{
    const std::optional<Work> work = workWithAudio(row);
    ProviderContainer *c = container();
    if (!work || !c)
        co_return;
    const WorkScopePtr page = scope();
    const ShareableDubbing dubbing = shareableWork(*work, c->read(clockProvider).now().toLocalTime());
    m_sending = true;
    QCoro::Task<> sending = sendAudioToDevice(*c, dubbing.audioUrl, dubbing.fileName, page);
    if (co_await within(page, std::move(sending)))
        m_sending = false;
}

void MyWorksPageState::make(int row)
{
    const Work *work = model().at(row);
    if (work && !scope()->isEnded())
        [[maybe_unused]] auto task = router()->pushNamed(QStringLiteral("dubbing"), QVariant::fromValue(*work));
}

void MyWorksPageState::createNew()
{
    if (!scope()->isEnded())
        [[maybe_unused]] auto task = router()->pushNamed(QStringLiteral("dubbing"));
}

// --- drafts -------------------------------------------------------------------------------------

WorkListNotifier *MyDraftsPageState::notifier() const
{
    ProviderContainer *c = container();
    return c ? &c->read(draftsProvider) : nullptr;
}

void MyDraftsPageState::onAttached()
{
    WorkListPageState::onAttached();
    loadSoon();
}

void MyDraftsPageState::onSignedOut()
{
    // The sign-out emptied the list: show what a signed-out opening shows, not a spinner that
    // waits for nothing.
    loadSoon();
}

QCoro::Task<> MyDraftsPageState::load()
{
    ProviderContainer *c = container();
    if (c)
        co_await c->read(draftsProvider).loadDrafts();
}

void MyDraftsPageState::make(int row)
{
    [[maybe_unused]] auto task = runEditDraft(row);
}

QCoro::Task<> MyDraftsPageState::runEditDraft(int row)
{
    const Work *listed = model().at(row);
    const WorkScopePtr page = scope();
    if (!listed || page->isEnded())
        co_return;
    // The row holds what this app saved of the draft (the list is told of every save), and the
    // editor opens it as last saved even when a save comes between this push and its opening.
    const QVariant extra = QVariant::fromValue(*listed);
    QCoro::Task<QVariant> editing = router()->pushNamed(QStringLiteral("dubbing"), extra);
    if (!co_await within(page, std::move(editing)))
        co_return;
    QCoro::Task<PageOutcome> refreshing = container()->read(draftsProvider).refresh();
    co_await within(accountWork(QStringLiteral("refresh")), std::move(refreshing));
}
