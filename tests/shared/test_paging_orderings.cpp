/*
 * Plays scripted orderings of loads, refreshes, load-mores, sign-outs and late answers through
 * every paging holder, and after each step checks how many requests were sent, both loading flags
 * and the exact rows shown. PageScript records each request the holders make together with a
 * Completer, so the test alone decides when each answer arrives and whether it is a page or a
 * failure. PagingProbe turns each holder's own API into one set of actions and readings.
 * Capabilities and applies pick the orderings a holder takes part in, the data function adds a row
 * for each pair that applies, and the test function walks the steps of that ordering.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/home/providers/home_providers.h"
#include "features/music/providers/music_catalogue.h"
#include "features/music/providers/user_music_notifier.h"
#include "features/music/services/bgm_api_service.h"
#include "features/orders/providers/quota_lists.h"
#include "features/works/providers/work_list_notifier.h"
#include "features/works/services/work_api_service.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/speaker/services/speaker_api_service.h"
#include "features/template/providers/template_providers.h"
#include "features/template/services/template_api_service.h"
#include "shared/core/completer.h"
#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QSet>
#include <QTest>

#include <chrono>
#include <memory>

// Every holder that pages, played the same orderings of requests and late answers through the
// shared pager: the rows must stay unique, the flags must show the requests still out, and no
// request may go out twice.

// A named namespace: the tests compile in unity batches, where file-local names must differ.
namespace paging_orderings {

// The requests a holder sent, each answered when the test says so. Every page has three rows whose
// ids name the keyword and the page ("a/p1/0"); the next page's cursor is always there.
struct PageScript {
    // One request as the holder sent it; the keyword and cursor decide which page the held answer
    // will carry.
    struct Request {
        QString keyword;
        std::optional<QString> cursor;
        std::shared_ptr<Completer<bool>> answer; // true: the page, false: a failure
    };
    // In the order sent; the request number of an answer or fail step is an index into this list,
    // and its size is the sent count checked after each step.
    QList<Request> requests;

    // An empty keyword is written as "-", so idsOf("", 1) gives "-/p1/0", "-/p1/1" and "-/p1/2",
    // and two lists with different keywords can never share an id.
    static QStringList idsOf(const QString &keyword, int page)
    {
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << QStringLiteral("%1/p%2/%3").arg(keyword.isEmpty() ? QStringLiteral("-") : keyword).arg(page).arg(i);
        return ids;
    }
    // Cursors have the form "p<page>": "p2" gives page 2 after dropping the first character, and
    // no cursor means page 0.
    static int pageOf(const std::optional<QString> &cursor) { return cursor ? cursor->mid(1).toInt() : 0; }

    // Records a request; the ids of its page and its next cursor.
    std::shared_ptr<Completer<bool>> record(const QString &keyword, const std::optional<QString> &cursor)
    {
        // The same Completer is kept in the request and handed to the held answer, so completing
        // it from the test releases exactly that request.
        auto answer = Completer<bool>::create();
        requests.append({keyword, cursor, answer});
        return answer;
    }
};

// Voices have whole-number ids: one number per id text, for the run.
int voiceNumber(const QString &id)
{
    // Static for the whole run: numbers start at 1 in the order ids are first seen and never
    // reset, so the probe's expected ids and the built items agree across every test.
    static QHash<QString, int> numbers;
    if (!numbers.contains(id))
        numbers.insert(id, int(numbers.size()) + 1);
    return numbers.value(id);
}
template<typename T>
T itemWithId(const QString &id)
{
    T item;
    // Item types with an int id, such as voices, get the id text's number; the others take the
    // text itself.
    if constexpr (std::is_same_v<decltype(item.id), int>)
        item.id = voiceNumber(id);
    else
        item.id = id;
    return item;
}

template<typename T>
QList<T> itemsOf(const QStringList &ids)
{
    QList<T> items;
    for (const QString &id : ids)
        items.append(itemWithId<T>(id));
    return items;
}

// An answer held until the test releases it.
template<typename R>
QCoro::Task<ApiResult<R>> heldAnswer(std::shared_ptr<Completer<bool>> answer, R value)
{
    // The answer stays suspended until the test completes the Completer; false turns it into a
    // network error instead of the page.
    QCoro::Task<bool> waiting = answer->wait();
    const bool ok = co_await waiting;
    if (!ok)
        co_return ApiErr<R>(ApiError(ApiErrorType::networkError));
    co_return ApiOk(std::move(value));
}

template<typename T>
QCoro::Task<ApiResult<ListPage<T>>> scriptedListPage(PageScript &script, QString keyword, std::optional<QString> cursor)
{
    const int page = PageScript::pageOf(cursor);
    // The page's rows and next cursor are fixed when the request is made; the next cursor is
    // always page + 1, so every list has another page to load.
    ListPage<T> value{itemsOf<T>(PageScript::idsOf(keyword, page)), QStringLiteral("p%1").arg(page + 1)};
    return heldAnswer(script.record(keyword, cursor), std::move(value));
}

template<typename T>
QCoro::Task<ApiResult<Page<T>>> scriptedQuotaPage(PageScript &script, std::optional<QString> cursor)
{
    // Same as scriptedListPage for the Page shape the quota lists use, which has no keyword, so
    // its ids always use "-".
    const int page = PageScript::pageOf(cursor);
    Page<T> value;
    value.items = itemsOf<T>(PageScript::idsOf({}, page));
    value.pagination.nextCursor = QStringLiteral("p%1").arg(page + 1);
    return heldAnswer(script.record({}, cursor), std::move(value));
}

// Reads ids back the way itemWithId set them: int ids as their decimal text.
template<typename T>
QStringList rowIds(const QList<T> &items)
{
    QStringList ids;
    for (const T &item : items) {
        if constexpr (std::is_same_v<decltype(item.id), int>)
            ids << QString::number(item.id);
        else
            ids << item.id;
    }
    return ids;
}

// One holder as the orderings drive it.
class PagingProbe {
public:
    // The actions a step can call and the readings checked after it; keyword and expected have
    // defaults for holders without keywords or numbered rows.
    virtual ~PagingProbe() = default;
    // The first list's first page, with its loading flag.
    virtual void load() = 0;
    // Another list in its place: a cleared search and a new one, or a reopening.
    virtual void newList() = 0;
    virtual void refresh() = 0;
    virtual void more() = 0;
    // A sign-out (or a cleared search): the list is forgotten.
    virtual void forget() = 0;
    virtual QStringList rows() const = 0;
    virtual bool loading() const = 0;
    virtual bool loadingMore() const = 0;
    // The keyword list 1 or 2 is asked for with.
    virtual QString keyword(int) const { return {}; }
    // Rows as the holder names them (voices are numbered).
    virtual QStringList expected(const QStringList &ids) const { return ids; }
};

// What a holder supports; applies uses these flags to skip orderings a holder cannot play.
struct Capabilities {
    bool refresh = true;            // a pull over the shown list
    bool forget = true;             // a sign-out or clearing
    // A failed refresh leaves the rows already shown in place instead of replacing them with the
    // error.
    bool keepsOnFailedRefresh = true;
    bool oneRequestAtATime = false; // a refresh waits for a page that is out
};

// The services are members after the AppFixture base, so api() and clock already exist when they
// are built.
struct ProbeFixture : AppFixture {
    PageScript script;
    TemplateApiService templates{api()};
    BgmApiService bgm{api(), clock};
    WorkApiService works{api()};
    SpeakerApiService speakers{api()};
};

// ---- the holders ----

template<typename Holder>
class ListHolderProbe : public PagingProbe {
public:
    explicit ListHolderProbe(std::shared_ptr<Holder> holder) : m_holder(std::move(holder)) {}
    // The flag passed to loadFirst tells a first load (false) from a pull-to-refresh (true).
    void load() override { m_holder->loadFirst(false); }
    void newList() override
    {
        // The reset drops the old list before the new first page is asked for.
        m_holder->reset();
        m_holder->loadFirst(false);
    }
    void refresh() override { m_holder->loadFirst(true); }
    void more() override { m_holder->loadMore(); }
    void forget() override { m_holder->reset(); }
    QStringList rows() const override { return rowIds(m_holder->state().items); }
    bool loading() const override { return m_holder->state().isLoading(); }
    bool loadingMore() const override { return m_holder->state().isLoadingMore; }

protected:
    std::shared_ptr<Holder> m_holder;
};

class HomeFeaturedProbe final : public ListHolderProbe<HomeFeatured> {
public:
    HomeFeaturedProbe(std::shared_ptr<HomeFeatured> holder, std::shared_ptr<HomeCategories> categories)
        : ListHolderProbe(std::move(holder)), m_categories(std::move(categories))
    {
    }
    // The featured list follows the categories: their first load loads it.
    void load() override { m_categories->refresh(); }
    // The featured holder is reset and refreshed directly; only the first load goes through the
    // categories.
    void newList() override
    {
        m_holder->reset();
        m_holder->refresh();
    }
    void refresh() override { m_holder->refresh(); }
    void more() override { m_holder->loadMore(); }

private:
    std::shared_ptr<HomeCategories> m_categories;
};

// Answered at once and not through the script, so the categories load adds nothing to the request
// count.
QCoro::Task<ApiResult<QList<TemplateCategory>>> oneTemplateCategory()
{
    TemplateCategory category;
    category.id = QStringLiteral("tc1");
    co_return ApiOk(QList<TemplateCategory>{category});
}

// Search requests wait out the UI's debounce; advancing the manual clock by that amount makes the
// request go out inside the same step. Refresh is a no-op because search holders have no refresh
// capability.
template<typename Ui>
class SearchProbe final : public PagingProbe {
public:
    SearchProbe(std::shared_ptr<Ui> ui, ManualClock &clock) : m_ui(std::move(ui)), m_clock(clock) {}
    void load() override { search(QStringLiteral("a")); }
    void newList() override
    {
        m_ui->clearSearch();
        search(QStringLiteral("b"));
    }
    void refresh() override {}
    void more() override { m_ui->loadMoreSearch(); }
    void forget() override { m_ui->clearSearch(); }
    QStringList rows() const override { return rowIds(m_ui->state().search.results); }
    bool loading() const override { return m_ui->state().search.isLoading; }
    bool loadingMore() const override { return m_ui->state().search.isLoadingMore; }
    // List 1 is searched with "a" by load and list 2 with "b" by newList, so expected ids carry
    // the same keyword.
    QString keyword(int list) const override { return list == 1 ? QStringLiteral("a") : QStringLiteral("b"); }

private:
    void search(const QString &keyword)
    {
        m_ui->setSearchKeyword(keyword);
        m_clock.advance(Ui::debounce);
    }
    std::shared_ptr<Ui> m_ui;
    ManualClock &m_clock;
};

// Replaces the works fetch with the script; the WorkApiService argument is not used for it.
class ScriptedWorkList final : public WorkListNotifier {
public:
    ScriptedWorkList(PageScript &script, WorkApiService &service, AuthNotifier *auth)
        : WorkListNotifier([&service]() -> WorkApiService & { return service; }, auth), m_script(script)
    {
    }

protected:
    QCoro::Task<ApiResult<WorkListResponse>> fetchPage(WorkApiService &, std::optional<QString> cursor) override
    {
        const int page = PageScript::pageOf(cursor);
        WorkListResponse value;
        value.data = itemsOf<Work>(PageScript::idsOf({}, page));
        value.pagination.nextCursor = QStringLiteral("p%1").arg(page + 1);
        return heldAnswer(m_script.record({}, cursor), std::move(value));
    }

private:
    PageScript &m_script;
};

class WorkListProbe final : public PagingProbe {
public:
    WorkListProbe(std::shared_ptr<ScriptedWorkList> list, AuthNotifier &auth, std::function<void()> signIn)
        : m_list(std::move(list)), m_auth(auth), m_signIn(std::move(signIn))
    {
    }
    void load() override { m_list->load(); }
    void newList() override { m_list->load(); }
    void refresh() override { m_list->refresh(); }
    void more() override { m_list->loadMore(); }
    // A sign-out of a signed-in account (the list stays as it is meanwhile).
    void forget() override
    {
        // logout needs a signed-in account, and the sign-out ordering forgets twice, so a second
        // forget signs in first.
        if (!m_auth.isAuthenticated())
            m_signIn();
        QCoro::waitFor(m_auth.logout());
    }
    // Rows only exist in the loaded state; any other state shows none.
    QStringList rows() const override { return m_list->loaded() ? rowIds(m_list->loaded()->works) : QStringList(); }
    // Loading means the state is the loading variant, so a list that is loaded and fetching more
    // does not count as loading.
    bool loading() const override { return std::holds_alternative<WorkListStateLoading>(m_list->state()); }
    bool loadingMore() const override { return m_list->loaded() && m_list->loaded()->isLoadingMore; }

private:
    std::shared_ptr<ScriptedWorkList> m_list;
    AuthNotifier &m_auth;
    std::function<void()> m_signIn;
};

class UserMusicProbe final : public PagingProbe {
public:
    explicit UserMusicProbe(std::shared_ptr<UserMusicNotifier> music) : m_music(std::move(music)) {}
    void load() override { m_music->load(); }
    // The search for "b" is the second list; the first load has no keyword, which keyword(1)
    // returns as empty.
    void newList() override { m_music->search(QStringLiteral("b")); }
    void refresh() override { m_music->refresh(); }
    void more() override { m_music->loadMore(); }
    // What the provider does when the user signs out.
    void forget() override { m_music->resetForAccount(); }
    QStringList rows() const override { return rowIds(m_music->state().bgmList); }
    bool loading() const override { return m_music->state().isLoading; }
    bool loadingMore() const override { return m_music->state().isLoadingMore; }
    QString keyword(int list) const override { return list == 1 ? QString() : QStringLiteral("b"); }

private:
    std::shared_ptr<UserMusicNotifier> m_music;
};

// Opening the page again is a plain load, and with no sign-out to play, forget does nothing.
class QuotaListProbe final : public PagingProbe {
public:
    explicit QuotaListProbe(std::shared_ptr<QuotaList<OrderRecord>> list) : m_list(std::move(list)) {}
    // Every opening of the page loads afresh.
    void load() override { m_list->load(); }
    void newList() override { m_list->load(); }
    void refresh() override { m_list->refresh(); }
    void more() override { m_list->loadMore(); }
    void forget() override {}
    QStringList rows() const override { return rowIds(m_list->items()); }
    // The loading flag is read from the rows model, while loading more is kept on the list itself.
    bool loading() const override { return m_list->rows()->isLoading(); }
    bool loadingMore() const override { return m_list->isLoadingMore(); }

private:
    std::shared_ptr<QuotaList<OrderRecord>> m_list;
};

// Voices are loaded per category through one call: without the flag it continues the category,
// with it the category starts over, so newList and refresh are the same action.
class VoicesProbe final : public PagingProbe {
public:
    explicit VoicesProbe(std::shared_ptr<SpeakerNotifier> speakers) : m_speakers(std::move(speakers)) {}
    void load() override { m_speakers->loadSpeakers(kCategory); }
    void newList() override { m_speakers->loadSpeakers(kCategory, true); }
    void refresh() override { m_speakers->loadSpeakers(kCategory, true); }
    void more() override { m_speakers->loadSpeakers(kCategory); }
    void forget() override {}
    QStringList rows() const override
    {
        QStringList out;
        for (const int id : entry().speakerIds)
            out << QString::number(id);
        return out;
    }
    // One flag for every request of a category: a first page while nothing is listed.
    bool loading() const override { return entry().isLoading && entry().speakerIds.isEmpty(); }
    bool loadingMore() const override { return entry().isLoading && !entry().speakerIds.isEmpty(); }
    QStringList expected(const QStringList &ids) const override
    {
        QStringList out;
        for (const QString &id : ids)
            out << QString::number(voiceNumber(id));
        return out;
    }

private:
    inline static const QString kCategory = QStringLiteral("sc1");
    // An unknown category reads as a default entry, which the checks see as no rows and no flags.
    CategoryLoadState entry() const { return m_speakers->state().categoryStates.value(kCategory); }
    std::shared_ptr<SpeakerNotifier> m_speakers;
};

// ---- the orderings ----

enum class Op { load, newList, refresh, more, forget, answer, fail };

// One step and what must hold after it: the requests sent so far, the two flags and the rows as
// pages of list 1 or 2 ({list, page}).
struct Step {
    // Request is the index into the script's requests for answer and fail steps and -1 otherwise;
    // sent is the total number of requests expected so far.
    Op op;
    int request = -1;
    int sent = 0;
    bool loading = false;
    bool loadingMore = false;
    QList<std::pair<int, int>> pages;
};

// Builds a step for a holder action, which needs no request index.
Step step(Op op, int sent, bool loading, bool loadingMore, QList<std::pair<int, int>> pages = {})
{
    return {op, -1, sent, loading, loadingMore, std::move(pages)};
}
Step answer(int request, int sent, bool loading, bool loadingMore, QList<std::pair<int, int>> pages)
{
    return {Op::answer, request, sent, loading, loadingMore, std::move(pages)};
}
Step fail(int request, int sent, bool loading, bool loadingMore, QList<std::pair<int, int>> pages)
{
    return {Op::fail, request, sent, loading, loadingMore, std::move(pages)};
}

enum class Ordering { latePageAfterRefresh, latePageAfterNewSearch, lateFirstLoadAfterSignOut, overlappingLoadMores,
                      failedRefreshOverALoadMore };

// Each list gives the steps in order with the expected state after them. In latePageAfterRefresh,
// request 1 asks for page 1, the refresh sends request 2 and its answer shows page 0 again, more
// sends request 3, and when request 1 finally answers the rows stay as page 0 with loadingMore
// still on, since request 3 is out; a further more sends nothing, and only request 3 appends page
// 1.
QList<Step> stepsOf(Ordering ordering)
{
    const bool T = true;
    const bool F = false;
    switch (ordering) {
    case Ordering::latePageAfterRefresh:
        return {step(Op::load, 1, T, F),
                answer(0, 1, F, F, {{1, 0}}),
                step(Op::more, 2, F, T, {{1, 0}}),
                step(Op::refresh, 3, F, F, {{1, 0}}),
                answer(2, 3, F, F, {{1, 0}}),
                step(Op::more, 4, F, T, {{1, 0}}),
                answer(1, 4, F, T, {{1, 0}}), // the page asked for before the refresh
                step(Op::more, 4, F, T, {{1, 0}}),
                answer(3, 4, F, F, {{1, 0}, {1, 1}}),
                step(Op::more, 5, F, T, {{1, 0}, {1, 1}}),
                answer(4, 5, F, F, {{1, 0}, {1, 1}, {1, 2}})};
    // Request 1 belongs to the "a" search; once the "b" list is shown its late answer must not add
    // rows.
    case Ordering::latePageAfterNewSearch:
        return {step(Op::load, 1, T, F),
                answer(0, 1, F, F, {{1, 0}}),
                step(Op::more, 2, F, T, {{1, 0}}),
                step(Op::newList, 3, T, F),
                answer(2, 3, F, F, {{2, 0}}),
                step(Op::more, 4, F, T, {{2, 0}}),
                answer(1, 4, F, T, {{2, 0}}), // the first search's page
                step(Op::more, 4, F, T, {{2, 0}}),
                answer(3, 4, F, F, {{2, 0}, {2, 1}})};
    // Answer 0 arrives after the sign-out and must show nothing; answer 1 arrives after the third
    // load went out and must leave that load running with no rows; only answer 2 fills list 1.
    case Ordering::lateFirstLoadAfterSignOut:
        return {step(Op::load, 1, T, F),
                step(Op::forget, 1, F, F),
                answer(0, 1, F, F, {}), // arrives while signed out
                step(Op::load, 2, T, F),
                step(Op::forget, 2, F, F),
                step(Op::load, 3, T, F),
                answer(1, 3, T, F, {}), // arrives after the next load went out
                answer(2, 3, F, F, {{1, 0}}),
                step(Op::more, 4, F, T, {{1, 0}}),
                answer(3, 4, F, F, {{1, 0}, {1, 1}})};
    // A second more while one is out sends nothing, so the sent count stays the same and each page
    // is asked for once.
    case Ordering::overlappingLoadMores:
        return {step(Op::load, 1, T, F),
                answer(0, 1, F, F, {{1, 0}}),
                step(Op::more, 2, F, T, {{1, 0}}),
                step(Op::more, 2, F, T, {{1, 0}}),
                answer(1, 2, F, F, {{1, 0}, {1, 1}}),
                step(Op::more, 3, F, T, {{1, 0}, {1, 1}}),
                step(Op::more, 3, F, T, {{1, 0}, {1, 1}}),
                answer(2, 3, F, F, {{1, 0}, {1, 1}, {1, 2}})};
    // The refresh (request 2) fails and page 0 stays; request 1, taken over by the refresh, must
    // not add page 1 when it arrives late, and only request 3 does.
    case Ordering::failedRefreshOverALoadMore:
        return {step(Op::load, 1, T, F),
                answer(0, 1, F, F, {{1, 0}}),
                step(Op::more, 2, F, T, {{1, 0}}),
                step(Op::refresh, 3, F, F, {{1, 0}}),
                fail(2, 3, F, F, {{1, 0}}),
                step(Op::more, 4, F, T, {{1, 0}}),
                answer(1, 4, F, T, {{1, 0}}), // the page the refresh took over
                answer(3, 4, F, F, {{1, 0}, {1, 1}})};
    }
    // Reached only if the switch above returns nothing for the value passed.
    return {};
}

enum class HolderKind { templateTab, musicCategory, homeFeatured, templateSearch, featuredMusicSearch, worksList,
                        myMusic, quotaList, categoryVoices };

Capabilities capabilitiesOf(HolderKind kind)
{
    // Starts from the defaults: refresh, forget and keeping rows on a failed refresh are all on,
    // and one request at a time is off.
    Capabilities c;
    switch (kind) {
    case HolderKind::templateTab:
    case HolderKind::musicCategory:
        c.forget = false; // no sign-out: the catalogue is the same for everyone
        break;
    case HolderKind::homeFeatured:
        c.forget = false;
        c.keepsOnFailedRefresh = false; // a failed refresh shows the error
        break;
    case HolderKind::templateSearch:
    case HolderKind::featuredMusicSearch:
        c.refresh = false;
        break;
    case HolderKind::quotaList:
        c.forget = false; // every opening loads afresh
        break;
    case HolderKind::categoryVoices:
        c.forget = false;
        c.oneRequestAtATime = true;
        break;
    case HolderKind::worksList:
    case HolderKind::myMusic:
        break;
    }
    return c;
}

// For example the voices holder has forget off and one request at a time on, so of the five
// orderings only overlappingLoadMores applies to it.
bool applies(Ordering ordering, const Capabilities &c)
{
    switch (ordering) {
    case Ordering::latePageAfterRefresh: return c.refresh && !c.oneRequestAtATime;
    case Ordering::latePageAfterNewSearch: return !c.oneRequestAtATime;
    case Ordering::lateFirstLoadAfterSignOut: return c.forget;
    case Ordering::overlappingLoadMores: return true;
    case Ordering::failedRefreshOverALoadMore: return c.refresh && c.keepsOnFailedRefresh && !c.oneRequestAtATime;
    }
    return false;
}

std::unique_ptr<PagingProbe> makeProbe(HolderKind kind, ProbeFixture &f)
{
    // The script is captured by pointer in the fetch lambdas; the fixture owns it and outlives the
    // probe in each test.
    PageScript *script = &f.script;
    switch (kind) {
    case HolderKind::templateTab: {
        auto holder = std::make_shared<TemplateForCategory>(f.templates, QStringLiteral("tc1"));
        holder->setFetch([script](std::optional<QString> cursor) {
            return scriptedListPage<Template>(*script, {}, std::move(cursor));
        });
        return std::make_unique<ListHolderProbe<TemplateForCategory>>(holder);
    }
    case HolderKind::musicCategory: {
        auto holder = std::make_shared<BgmForCategory>(f.bgm, QStringLiteral("bc1"));
        holder->setFetch([script](std::optional<QString> cursor) {
            return scriptedListPage<FeaturedBgm>(*script, {}, std::move(cursor));
        });
        return std::make_unique<ListHolderProbe<BgmForCategory>>(holder);
    }
    case HolderKind::homeFeatured: {
        auto categories = std::make_shared<HomeCategories>([] { return oneTemplateCategory(); });
        // The featured fetch is built per category id; that id is ignored, and every page comes
        // from the script with no keyword.
        auto holder = std::make_shared<HomeFeatured>(categories, [script](QString) -> HomeFeatured::Fetch {
            return [script](std::optional<QString> cursor) {
                return scriptedListPage<Template>(*script, {}, std::move(cursor));
            };
        });
        return std::make_unique<HomeFeaturedProbe>(holder, categories);
    }
    case HolderKind::templateSearch:
        return std::make_unique<SearchProbe<TemplateListUi>>(
            std::make_shared<TemplateListUi>(
                [script](QString keyword, std::optional<QString> cursor) {
                    return scriptedListPage<Template>(*script, std::move(keyword), std::move(cursor));
                },
                f.clock),
            f.clock);
    case HolderKind::featuredMusicSearch:
        return std::make_unique<SearchProbe<FeaturedMusicUi>>(
            std::make_shared<FeaturedMusicUi>(
                [script](QString keyword, std::optional<QString> cursor) {
                    return scriptedListPage<FeaturedBgm>(*script, std::move(keyword), std::move(cursor));
                },
                f.clock),
            f.clock);
    case HolderKind::worksList:
        return std::make_unique<WorkListProbe>(std::make_shared<ScriptedWorkList>(f.script, f.works, &f.auth()), f.auth(),
                                               [&f] { f.signedIn(); });
    case HolderKind::myMusic:
        return std::make_unique<UserMusicProbe>(std::make_shared<UserMusicNotifier>(
            f.bgm, [script](std::optional<QString> keyword, std::optional<QString> cursor) {
                // A missing keyword becomes empty, so the first list's ids use "-", as keyword(1)
                // expects.
                return scriptedListPage<UserBgm>(*script, keyword.value_or(QString()), std::move(cursor));
            }));
    case HolderKind::quotaList:
        return std::make_unique<QuotaListProbe>(std::make_shared<QuotaList<OrderRecord>>(
            [script](std::optional<QString> cursor) { return scriptedQuotaPage<OrderRecord>(*script, std::move(cursor)); },
            QHash<int, QByteArray>{{Qt::UserRole, "tradeNo"}},
            [](const OrderRecord &order, int) { return QVariant(order.id); }));
    case HolderKind::categoryVoices:
        return std::make_unique<VoicesProbe>(std::make_shared<SpeakerNotifier>(
            f.speakers, [script](QString, std::optional<QString> cursor) {
                return scriptedListPage<Speaker>(*script, {}, std::move(cursor));
            }));
    }
    // Reached only if the switch above returns nothing for the kind passed.
    return {};
}

// Lets released answers reach their holders.
void deliver()
{
    // A fixed number of event passes, so released answers and the continuations they start have
    // run before the step's checks.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QString describe(int index, const Step &s)
{
    // Indexed by the Op value, so these names must stay in the enum's order; a step renders as
    // "step 7 (answer 1)".
    static const char *names[] = {"load", "new list", "refresh", "more", "forget", "answer", "fail"};
    QString text = QStringLiteral("step %1 (%2").arg(index + 1).arg(QLatin1String(names[int(s.op)]));
    if (s.request >= 0)
        text += QStringLiteral(" %1").arg(s.request);
    return text + u')';
}
} // namespace paging_orderings

// Needed so the enums can be used as QTest data columns.
Q_DECLARE_METATYPE(paging_orderings::Ordering)
Q_DECLARE_METATYPE(paging_orderings::HolderKind)

class TestPagingOrderings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lateAnswersChangeNothing_data()
    {
        using namespace paging_orderings;
        QTest::addColumn<HolderKind>("holder");
        QTest::addColumn<Ordering>("ordering");
        const QList<std::pair<HolderKind, const char *>> holders{
            {HolderKind::templateTab, "template tab"},
            {HolderKind::musicCategory, "music category"},
            {HolderKind::homeFeatured, "home featured"},
            {HolderKind::templateSearch, "template search"},
            {HolderKind::featuredMusicSearch, "featured music search"},
            {HolderKind::worksList, "works and drafts"},
            {HolderKind::myMusic, "my music"},
            {HolderKind::quotaList, "quota list"},
            {HolderKind::categoryVoices, "voices of a category"},
        };
        const QList<std::pair<Ordering, const char *>> orderings{
            {Ordering::latePageAfterRefresh, "late page after refresh"},
            {Ordering::latePageAfterNewSearch, "late page after clear and new search"},
            {Ordering::lateFirstLoadAfterSignOut, "late first load after sign-out"},
            {Ordering::overlappingLoadMores, "two overlapping load-mores"},
            {Ordering::failedRefreshOverALoadMore, "failed refresh over a load-more"},
        };
        for (const auto &[holder, holderName] : holders) {
            for (const auto &[ordering, orderingName] : orderings) {
                // Rows are added only for pairs that applies accepts, so a holder never plays an
                // ordering it cannot support.
                if (applies(ordering, capabilitiesOf(holder)))
                    QTest::addRow("%s: %s", holderName, orderingName) << holder << ordering;
            }
        }
    }
    void lateAnswersChangeNothing()
    {
        using namespace paging_orderings;
        QFETCH(HolderKind, holder);
        QFETCH(Ordering, ordering);
        ProbeFixture f;
        // Signed in before the probe is built, since the works sign-out ordering logs out an
        // account.
        f.signedIn();
        std::unique_ptr<PagingProbe> probe = makeProbe(holder, f);
        const QList<Step> steps = stepsOf(ordering);
        for (int i = 0; i < steps.size(); ++i) {
            const Step &s = steps.at(i);
            switch (s.op) {
            case Op::load: probe->load(); break;
            case Op::newList: probe->newList(); break;
            case Op::refresh: probe->refresh(); break;
            case Op::more: probe->more(); break;
            case Op::forget: probe->forget(); break;
            case Op::answer:
            case Op::fail:
                // Fails the test instead of indexing past the requests actually sent.
                QVERIFY2(s.request < f.script.requests.size(), qPrintable(describe(i, s)));
                // true completes the held answer with its page, false with a network error.
                f.script.requests.at(s.request).answer->complete(s.op == Op::answer);
                break;
            }
            // Delivery runs after every step so the checks see the holder after all pending
            // answers were handled.
            deliver();
            const QString where = describe(i, s);
            QVERIFY2(f.script.requests.size() == s.sent,
                     qPrintable(where + QStringLiteral(": %1 requests sent").arg(f.script.requests.size())));
            QVERIFY2(probe->loading() == s.loading, qPrintable(where + QStringLiteral(": loading")));
            QVERIFY2(probe->loadingMore() == s.loadingMore, qPrintable(where + QStringLiteral(": loading more")));
            const QStringList rows = probe->rows();
            // A set the same size as the list means no row is shown twice.
            QVERIFY2(QSet<QString>(rows.cbegin(), rows.cend()).size() == rows.size(),
                     qPrintable(where + QStringLiteral(": rows twice: ") + rows.join(u' ')));
            QStringList expected;
            // The expected rows are built from the step's {list, page} pairs with the probe's
            // keyword for that list, then mapped through the probe's own naming.
            for (const auto &[list, page] : s.pages)
                expected += PageScript::idsOf(probe->keyword(list), page);
            QVERIFY2(rows == probe->expected(expected), qPrintable(where + QStringLiteral(": rows ") + rows.join(u' ')));
        }
    }
};

QTEST_MAIN(TestPagingOrderings)
#include "test_paging_orderings.moc"
