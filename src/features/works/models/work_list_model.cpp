/*
 * Shows a list of works as QML roles and applies a new list as inserted rows, removed rows or a
 * reset. `data` reads the work at the row and gets the speaker cache through the callback each
 * time, then looks up the card name and avatar there. `setWorks` compares the new list with the
 * current one, picks the narrowest model change and returns the works the view did not have.
 * `setSelected` and `speakersChanged` only emit dataChanged for the roles they affect.
 */
#include "features/works/models/work_list_model.h"

#include "features/speaker/providers/speaker_notifier.h"
#include "utils/string_utils.h"

namespace {

// Whether `after` is `before` with some elements removed (order kept).
bool workListOnlyRemoves(const QList<Work> &before, const QList<Work> &after)
{
    // Greedy subsequence check. Example: before [A,B,C] and after [A,C]: A matches at i=0 (j=1), B
    // is skipped, C matches at i=2 (j=2 == size), so the result is true. After [C,A], C matches
    // last and j ends at 1, so the result is false.
    if (after.size() >= before.size())
        return false;
    qsizetype j = 0;
    for (qsizetype i = 0; i < before.size() && j < after.size(); ++i) {
        if (before[i] == after[j])
            ++j;
    }
    return j == after.size();
}

} // namespace

QString workSpeakerName(const SpeakerState &speakers, const Work &work)
{
    return speakerCardName(speakers.find(work.param ? work.param->speakerId : std::nullopt));
}

QString workSpeakerAvatar(const SpeakerState &speakers, const Work &work)
{
    return speakerCardAvatar(speakers.find(work.param ? work.param->speakerId : std::nullopt));
}

QList<int> workSpeakerIds(const QList<Work> &works)
{
    QList<int> ids;
    for (const Work &work : works) {
        // Works with no param, no speaker id or an id below 1 are skipped, and `contains` keeps
        // only the first appearance of each id.
        const std::optional<int> id = work.param ? work.param->speakerId : std::nullopt;
        if (id && *id >= 1 && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

WorkListModel::WorkListModel(std::function<const SpeakerState *()> speakers, QObject *parent)
    : QAbstractListModel(parent), m_speakers(std::move(speakers))
{
}

QVariant WorkListModel::data(const QModelIndex &index, int role) const
{
    // `at` returns null for any row out of range, including the -1 of an invalid index.
    const Work *work = at(index.row());
    if (!index.isValid() || !work)
        return {};
    switch (role) {
    case IdRole: return work->id;
    case NameRole: return work->name();
    case PreviewRole: return work->textPreview();
    case TextLenRole: return work->param ? work->param->textLen.value_or(0) : 0;
    // The update time is preferred, then the creation time; with neither, an empty string is
    // formatted.
    case TimeRole: return StringUtils::timeFormat(work->updatedAt.value_or(work->createdAt.value_or(QString())));
    case SpeakerNameRole: {
        const SpeakerState *speakers = m_speakers ? m_speakers() : nullptr;
        // Without a cache, the name is what `speakerCardName` gives for no speaker, and the avatar
        // is empty.
        return speakers ? workSpeakerName(*speakers, *work) : speakerCardName(nullptr);
    }
    case AvatarRole: {
        const SpeakerState *speakers = m_speakers ? m_speakers() : nullptr;
        return speakers ? workSpeakerAvatar(*speakers, *work) : QString();
    }
    case HasAudioRole: return work->hasAudio();
    case SelectedRole: return m_selected.contains(work->id);
    default: return {};
    }
}

QHash<int, QByteArray> WorkListModel::roleNames() const
{
    return {{IdRole, "workId"},         {NameRole, "name"},           {PreviewRole, "preview"},
            {TextLenRole, "textLen"},   {TimeRole, "timeText"},       {SpeakerNameRole, "speakerName"},
            {AvatarRole, "avatarUrl"},  {HasAudioRole, "hasAudio"},   {SelectedRole, "selected"}};
}

QList<Work> WorkListModel::setWorks(const QList<Work> &works)
{
    if (works == m_works)
        return {};
    const qsizetype old = m_works.size();
    // This is the page-append case. Example: with 20 rows and a new list of 40 whose first 20 are
    // equal, rows 20..39 are inserted and those 20 works are returned. An empty model falls
    // through to the reset.
    if (old > 0 && works.size() > old && works.mid(0, old) == m_works) {
        beginInsertRows({}, int(old), int(works.size() - 1));
        m_works = works;
        endInsertRows();
        return works.mid(old);
    }
    if (workListOnlyRemoves(m_works, works)) {
        // From the end, so the rows still to remove keep their numbers.
        qsizetype j = works.size() - 1;
        // Example: with rows [A,B,C,D] and new list [A,C], j starts at 1. D is removed at row 3, C
        // matches (j=0), B is removed at row 1, and A matches.
        for (qsizetype i = m_works.size() - 1; i >= 0; --i) {
            if (j >= 0 && m_works[i] == works[j]) {
                --j;
                continue;
            }
            beginRemoveRows({}, int(i), int(i));
            m_works.removeAt(i);
            endRemoveRows();
        }
        return {};
    }
    // Any other change resets the model and reports every work as new.
    beginResetModel();
    m_works = works;
    endResetModel();
    return works;
}

void WorkListModel::setSelected(const QStringList &ids)
{
    if (ids == m_selected)
        return;
    // Collects the ids in only one of the two lists. Example: old [a,b] and new [b,c]: a is
    // appended and b is removed, giving [c,a], so only those rows are refreshed.
    QStringList changed = ids;
    for (const QString &id : std::as_const(m_selected)) {
        if (!changed.removeOne(id))
            changed.append(id);
    }
    m_selected = ids;
    for (qsizetype row = 0; row < m_works.size(); ++row) {
        if (changed.contains(m_works[row].id))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {SelectedRole});
    }
}

void WorkListModel::speakersChanged()
{
    // An empty list emits nothing, since index(-1) would be invalid.
    if (!m_works.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_works.size()) - 1), {SpeakerNameRole, AvatarRole});
}
