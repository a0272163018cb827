#pragma once

#include "features/works/models/work.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <functional>

struct SpeakerState;

// The voice of a work as the cards show it (`speakerCardName`, `speakerCardAvatar`); a work that
// names no voice, or one not cached, shows as none.
QString workSpeakerName(const SpeakerState &speakers, const Work &work);
QString workSpeakerAvatar(const SpeakerState &speakers, const Work &work);
// The voices the works name, each once, in order.
QList<int> workSpeakerIds(const QList<Work> &works);

// The cards of a works or drafts list. Updated in place: a page that arrives is an insert of
// rows, deleted works are removals, so the view keeps its scroll position; any other change
// replaces the rows.
class WorkListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PreviewRole,
        TextLenRole,
        TimeRole,
        SpeakerNameRole,
        AvatarRole,
        HasAudioRole,
        SelectedRole,
    };

    // `speakers` gives the voice cache when the rows are read.
    explicit WorkListModel(std::function<const SpeakerState *()> speakers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_works.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Work> &works() const { return m_works; }
    const Work *at(int row) const { return row >= 0 && row < m_works.size() ? &m_works[row] : nullptr; }
    // Gives the works that were not there before (a new page, or every row after a replace).
    QList<Work> setWorks(const QList<Work> &works);
    void setSelected(const QStringList &ids);
    // The voices changed: the speaker roles are read again.
    void speakersChanged();

private:
    std::function<const SpeakerState *()> m_speakers;
    QList<Work> m_works;
    QStringList m_selected;
};
