/*
 * Backs the page that picks works to add. SelectableWorksModel lists the loaded works with each
 * work's speaker name and avatar, and asks the page whether a work is ticked; SelectWorksPageState
 * keeps the ticked ids and returns the chosen works when it closes. On attach the page follows the
 * works notifier, re-syncing the rows, and the speaker notifier, refreshing names and avatars. It
 * then syncs once and starts a load that preloads the works' speakers. setWorks patches rows with
 * remove, move, insert and change signals, and falls back to a full reset only when ids repeat.
 */
#include "features/device/pages/select_works_page_state.h"

#include "features/speaker/providers/speaker_notifier.h"
#include "features/works/models/work_list_model.h"
#include "features/works/providers/works_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"

#include <QSet>

SelectableWorksModel::SelectableWorksModel(SelectWorksPageState &page) : QAbstractListModel(&page), m_page(page) {}

QVariant SelectableWorksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.work.id;
    case NameRole: return row.work.name();
    case PreviewRole: return row.work.textPreview();
    case SpeakerNameRole: return row.speakerName;
    case AvatarRole: return row.avatarUrl;
    // The ticked state is not stored in the row; it is asked of the page on each read, and
    // refreshTick signals when it changes.
    case TickedRole: return m_page.isTicked(row.work.id);
    default: return {};
    }
}

QHash<int, QByteArray> SelectableWorksModel::roleNames() const
{
    return {{IdRole, "workId"},           {NameRole, "name"},     {PreviewRole, "preview"},
            {SpeakerNameRole, "speakerName"}, {AvatarRole, "avatarUrl"}, {TickedRole, "ticked"}};
}

QList<Work> SelectableWorksModel::works() const
{
    QList<Work> works;
    works.reserve(m_rows.size());
    for (const Row &row : m_rows)
        works.append(row.work);
    return works;
}

SelectableWorksModel::Row SelectableWorksModel::rowOf(const Work &work) const
{
    // Captures the speaker name and avatar at the time the row is built; refreshVoices brings them
    // up to date later.
    return Row{work, m_page.speakerName(work), m_page.avatarUrl(work)};
}

int SelectableWorksModel::rowOfId(const QString &id, int from) const
{
    for (int i = from; i < m_rows.size(); ++i) {
        if (m_rows.at(i).work.id == id)
            return i;
    }
    return -1;
}

void SelectableWorksModel::setWorks(const QList<Work> &works)
{
    QSet<QString> ids;
    for (const Work &work : works)
        ids.insert(work.id);
    // Repeated ids make the set smaller than the list; for example, works a, b, a give 2 ids for 3
    // works, which forces a reset.
    if (ids.size() != works.size()) {
        // Ids that repeat cannot be followed row by row.
        beginResetModel();
        m_rows.clear();
        for (const Work &work : works)
            m_rows.append(rowOf(work));
        endResetModel();
        return;
    }
    // The works that went, each run of neighbours at once, from the end.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        // Rows whose work is still listed are skipped; only rows for works that went are removed.
        if (ids.contains(m_rows.at(last).work.id)) {
            --last;
            continue;
        }
        int first = last;
        // Extends the run of gone rows backwards. For rows a, x, y, b with new ids {a, b}, this
        // removes rows 1–2 in one signal and continues at row 0. Working from the end keeps the
        // lower indices valid.
        while (first > 0 && !ids.contains(m_rows.at(first - 1).work.id))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
    // Then row by row in the new order: a work in place is kept (changed when it did), one
    // further down is moved up, a new one inserted.
    for (int i = 0; i < works.size(); ++i) {
        const Work &work = works.at(i);
        // After the removals every remaining row's id is in the new list and appears once, so a
        // match is always at row i or below.
        const int at = rowOfId(work.id, i);
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, rowOf(work));
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            m_rows.move(at, i);
            endMoveRows();
        }
        Row next = rowOf(work);
        Row &row = m_rows[i];
        // An unchanged row emits no signal, so views keep their items.
        if (row.work == next.work && row.speakerName == next.speakerName && row.avatarUrl == next.avatarUrl)
            continue;
        row = std::move(next);
        Q_EMIT dataChanged(index(i), index(i));
    }
}

void SelectableWorksModel::refreshVoices()
{
    // Emits only for rows whose name or avatar changed, and only for those two roles.
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        QString name = m_page.speakerName(row.work);
        QString avatar = m_page.avatarUrl(row.work);
        if (name == row.speakerName && avatar == row.avatarUrl)
            continue;
        row.speakerName = std::move(name);
        row.avatarUrl = std::move(avatar);
        Q_EMIT dataChanged(index(i), index(i), {SpeakerNameRole, AvatarRole});
    }
}

void SelectableWorksModel::refreshTick(const QString &id)
{
    const int at = rowOfId(id, 0);
    // An id that is not listed changes nothing.
    if (at >= 0)
        Q_EMIT dataChanged(index(at), index(at), {TickedRole});
}

SelectWorksPageState::SelectWorksPageState(QObject *parent) : RoutedPageState(parent), m_model(*this) {}

void SelectWorksPageState::onAttached()
{
    connect(&container()->read(worksProvider), &WorksNotifier::stateChanged, this, &SelectWorksPageState::sync);
    connect(&container()->read(speakerProvider), &SpeakerNotifier::stateChanged, this,
            [this] { m_model.refreshVoices(); });
    // Syncing before the load lets works that are already loaded show at once.
    sync();
    [[maybe_unused]] auto task = load();
}

QCoro::Task<> SelectWorksPageState::load()
{
    if (!container())
        co_return;
    ProviderContainer &owner = *container();
    WorksNotifier &works = owner.read(worksProvider);
    // Stops when the scope ended or the load left no loaded state.
    if (!co_await within(scope(), works.loadWorks()) || !works.loaded())
        co_return;
    const QList<int> ids = workSpeakerIds(works.loaded()->works);
    // Speakers are preloaded only when the works name any.
    if (!ids.isEmpty())
        co_await within(scope(), owner.read(speakerProvider).preloadSpeakers(ids));
}

void SelectWorksPageState::sync()
{
    if (!container())
        return;
    const WorkListStateLoaded *loaded = container()->read(worksProvider).loaded();
    // Without loaded works the list is empty, so setWorks removes every row.
    m_model.setWorks(loaded ? loaded->works : QList<Work>{});
    Q_EMIT stateChanged();
}

SelectWorksPageState::Status SelectWorksPageState::status() const
{
    if (!container())
        return Status::Loading;
    const WorkListState &state = container()->read(worksProvider).state();
    // An error state wins; a loaded state with no works reads as Empty, and anything else as
    // Loading.
    if (std::holds_alternative<WorkListStateError>(state))
        return Status::Error;
    if (const auto *loaded = std::get_if<WorkListStateLoaded>(&state))
        return loaded->works.isEmpty() ? Status::Empty : Status::Loaded;
    return Status::Loading;
}

QString SelectWorksPageState::errorMessage() const
{
    if (!container())
        return {};
    const auto *error = std::get_if<WorkListStateError>(&container()->read(worksProvider).state());
    return error ? error->message : QString();
}

QString SelectWorksPageState::buttonText() const
{
    if (m_ticked.isEmpty())
        return QStringLiteral("确认添加/已选择");
    // Appends the number of ticked works, for example "（3）" when three are ticked.
    return QStringLiteral("确认添加/已选择（%1）").arg(m_ticked.size());
}

QString SelectWorksPageState::speakerName(const Work &work) const
{
    // Without a container the name falls back to speakerCardName(nullptr).
    return container() ? workSpeakerName(container()->read(speakerProvider).state(), work) : speakerCardName(nullptr);
}

QString SelectWorksPageState::avatarUrl(const Work &work) const
{
    return container() ? workSpeakerAvatar(container()->read(speakerProvider).state(), work) : QString();
}

void SelectWorksPageState::toggle(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    const QString id = m_model.index(row).data(SelectableWorksModel::IdRole).toString();
    // removeOne returns false for an id that is not ticked, which is then appended, so a second
    // tap unticks it.
    if (!m_ticked.removeOne(id))
        m_ticked.append(id);
    m_model.refreshTick(id);
    Q_EMIT stateChanged();
}

void SelectWorksPageState::confirm()
{
    // Needs at least one tick, a container and the page on top; otherwise nothing happens.
    if (m_ticked.isEmpty() || !container() || !isOnTop())
        return;
    const WorkListStateLoaded *loaded = container()->read(worksProvider).loaded();
    if (!loaded)
        return;
    QList<Work> chosen;
    // The chosen works follow the loaded list's order, not tick order, and ticked ids that are no
    // longer loaded are dropped.
    for (const Work &work : loaded->works) {
        if (m_ticked.contains(work.id))
            chosen.append(work);
    }
    // Returns the chosen works as a QList<Work> wrapped in a QVariant.
    close(QVariant::fromValue(chosen));
}
