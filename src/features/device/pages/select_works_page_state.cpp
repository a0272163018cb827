#include "features/device/pages/select_works_page_state.h"

#include "features/speaker/providers/speaker_notifier.h"
#include "features/works/models/work_list_model.h"
#include "features/works/providers/works_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"

#include <QPointer>

SelectableWorksModel::SelectableWorksModel(SelectWorksPageState &page) : QAbstractListModel(&page), m_page(page) {}

QVariant SelectableWorksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_works.size())
        return {};
    const Work &work = m_works.at(index.row());
    switch (role) {
    case IdRole: return work.id;
    case NameRole: return work.name();
    case PreviewRole: return work.textPreview();
    case SpeakerNameRole: return m_page.speakerName(work);
    case AvatarRole: return m_page.avatarUrl(work);
    case TickedRole: return m_page.isTicked(work.id);
    default: return {};
    }
}

QHash<int, QByteArray> SelectableWorksModel::roleNames() const
{
    return {{IdRole, "workId"},           {NameRole, "name"},     {PreviewRole, "preview"},
            {SpeakerNameRole, "speakerName"}, {AvatarRole, "avatarUrl"}, {TickedRole, "ticked"}};
}

void SelectableWorksModel::setWorks(const QList<Work> &works)
{
    if (works == m_works) {
        refresh();
        return;
    }
    beginResetModel();
    m_works = works;
    endResetModel();
}

void SelectableWorksModel::refresh()
{
    if (!m_works.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_works.size()) - 1));
}

SelectWorksPageState::SelectWorksPageState(QObject *parent) : RoutedPageState(parent), m_model(*this) {}

void SelectWorksPageState::onAttached()
{
    connect(&container()->read(worksProvider), &WorksNotifier::stateChanged, this, &SelectWorksPageState::sync);
    connect(&container()->read(speakerProvider), &SpeakerNotifier::stateChanged, this, [this] { m_model.refresh(); });
    sync();
    [[maybe_unused]] auto task = load();
}

QCoro::Task<> SelectWorksPageState::load()
{
    QPointer<ProviderContainer> owner = container();
    if (!owner)
        co_return;
    WorksNotifier &works = owner->read(worksProvider);
    co_await works.loadWorks();
    if (!owner || !works.loaded())
        co_return;
    const QList<int> ids = workSpeakerIds(works.loaded()->works);
    if (!ids.isEmpty())
        co_await owner->read(speakerProvider).preloadSpeakers(ids);
}

void SelectWorksPageState::sync()
{
    if (!container())
        return;
    const WorkListStateLoaded *loaded = container()->read(worksProvider).loaded();
    m_model.setWorks(loaded ? loaded->works : QList<Work>{});
    Q_EMIT stateChanged();
}

SelectWorksPageState::Status SelectWorksPageState::status() const
{
    if (!container())
        return Status::Loading;
    const WorkListState &state = container()->read(worksProvider).state();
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
    return QStringLiteral("确认添加/已选择（%1）").arg(m_ticked.size());
}

QString SelectWorksPageState::speakerName(const Work &work) const
{
    return container() ? workSpeakerName(container()->read(speakerProvider).state(), work) : speakerCardName(nullptr);
}

QString SelectWorksPageState::avatarUrl(const Work &work) const
{
    return container() ? workSpeakerAvatar(container()->read(speakerProvider).state(), work) : QString();
}

void SelectWorksPageState::toggle(int row)
{
    if (row < 0 || row >= m_model.works().size())
        return;
    const QString id = m_model.works().at(row).id;
    if (!m_ticked.removeOne(id))
        m_ticked.append(id);
    m_model.refresh();
    Q_EMIT stateChanged();
}

void SelectWorksPageState::confirm()
{
    if (m_ticked.isEmpty() || !container() || !isOnTop())
        return;
    const WorkListStateLoaded *loaded = container()->read(worksProvider).loaded();
    if (!loaded)
        return;
    QList<Work> chosen;
    for (const Work &work : loaded->works) {
        if (m_ticked.contains(work.id))
            chosen.append(work);
    }
    router()->pop(QVariant::fromValue(chosen));
}
