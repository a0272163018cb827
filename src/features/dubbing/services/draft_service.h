#pragma once

#include "features/works/models/work.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Keeps what the user has in the editor as a draft on the service. It reads the editor state at
// the moment of each call and keeps nothing; the editor state is never changed here.
class DraftService {
public:
    explicit DraftService(ProviderContainer &container) : m_container(container) {}

    // The draft body: the text as it stands (markup, not SSML) with the editor's voice, music and
    // mix settings; without an editing state the defaults of a new dubbing.
    DraftParam buildDraftParam(const QString &text) const;

    // A new draft without `draftId`, else that draft updated (a new one when it is gone): the id
    // it is saved under. None for an empty text (nothing is sent) or a failed call. The drafts
    // list is told of the save, so no copy it holds is older than it.
    QCoro::Task<std::optional<QString>> save(QString text, std::optional<QString> draftId);
    // Keeps the text as an "unsaved" record, whatever draft is being edited; the outcome is not
    // looked at. Safe to start and forget: it needs nothing of this service once sent.
    QCoro::Task<> saveUnsaved(QString text);

private:
    ProviderContainer &m_container;
};

// Released when nothing holds it.
extern const AutoDisposeProvider<DraftService> draftServiceProvider;
