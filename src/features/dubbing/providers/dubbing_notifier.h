#pragma once

#include "features/dubbing/models/dubbing_state.h"
#include "features/dubbing/providers/derived_value.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class DubbingApiService;
struct SpeakerState;

// Holds the dubbing editor's state for the whole run and is the only code that replaces it.
// Operations that change the editor's content act only in the editing case and are ignored in
// every other one (so nothing changes while an export runs or after it failed).
class DubbingNotifier : public QObject {
    Q_OBJECT
public:
    DubbingNotifier(ProviderContainer &container, DubbingApiService &api, QObject *parent = nullptr);
    ~DubbingNotifier() override;

    const DubbingState &state() const { return m_state; }
    // The editing case, if that is the state.
    const DubbingStateEditing *editing() const { return std::get_if<DubbingStateEditing>(&m_state); }

    // Any case → editing with the mix defaults and the given speed; nothing else carried over.
    void initEditing(std::optional<Speaker> speaker, QString text, double speed = 1.0,
                     std::optional<QString> draftId = {});
    // Any case → initial; clears the synthesis snapshot, then the mix snapshot.
    void reset();

    void updateText(const QString &text);        // keeps the synthesis result
    void updateSpeaker(const Speaker &speaker);  // drops the synthesis result, unless the voice is the same
    void updateSpeed(double speed);              // keeps the synthesis result
    void updateMixParams(const MixParams &params);
    void setStoredVoice(StoredVoice voice); // a draft's voice that could not be looked up
    void setDraftId(const QString &id);    // the dubbing was saved as that draft
    void setPendingBgm(const QString &url, const QString &name); // keeps the analysed music
    void clearPendingBgm();
    void removeBgm(); // analysed and pending music; the mix settings stay
    void setProcessing(bool isProcessing, const QString &message);
    void updateProgress(int percent, const QString &message);
    void setTtsResult(const TtsResult &result);
    void setBgmResult(const BgmResult &result); // the pending slot is the caller's to clear

    // Exports the current synthesis, music and mix under `title` (`export` is a keyword). The
    // outcome is the state it leaves: exportCompleted or error. It recovers from a synthesis or
    // music the service no longer holds by redoing it, at most twice, so at most three export
    // requests go out. The answer is the sign-in failure (or the cancel) of such a recovery, which
    // ends the export at once with the editing state left as it is; none otherwise. A cancelled
    // export request (its session ended) returns to the editing state it exported, silently.
    QCoro::Task<std::optional<ApiError>> exportDubbing(QString title);
    // In the error case: back to the editing state it holds.
    void clearError();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(DubbingState state);
    template<typename Change>
    void changeEditing(Change change);
    void refreshProfileLater();
    // Begins the next dubbing (reset, initEditing); the one before it ends.
    void beginDubbing();

    ProviderContainer &m_container;
    DubbingApiService &m_api;
    DubbingState m_state = DubbingStateInitial{};
    // The dubbing being edited, from one reset or initEditing to the next: its export belongs to
    // it, so an export still running when the next editor opens leaves that editor alone.
    WorkScopePtr m_dubbing = WorkScope::create(QStringLiteral("dubbing"));
};

// Kept for the run; never disposed when nothing watches it.
extern const Provider<DubbingNotifier> dubbingProvider;

// Pieces of the editor state that screens watch, each changed only when its value changes.
// Outside the editing case they give none (or false).
extern const Provider<DerivedValue<std::optional<TtsResult>>> ttsResultProvider;
extern const Provider<DerivedValue<std::optional<BgmResult>>> bgmResultProvider;
extern const Provider<DerivedValue<std::optional<Speaker>>> currentSpeakerProvider;
extern const Provider<DerivedValue<bool>> hasPendingBgmProvider;        // a non-empty pending URL
extern const Provider<DerivedValue<bool>> isDubbingProcessingProvider;  // also true while exporting
// The voices of the editor's speaker bar.
extern const Provider<DerivedValue<QList<Speaker>>> topBarSpeakersProvider;

// The values behind the providers above.
namespace DubbingSelectors {
std::optional<TtsResult> ttsResult(const DubbingState &state);
std::optional<BgmResult> bgmResult(const DubbingState &state);
std::optional<Speaker> currentSpeaker(const DubbingState &state);
bool hasPendingBgm(const DubbingState &state);
bool isProcessing(const DubbingState &state);
// Without categories: the current speaker alone (or nothing). Otherwise the cached voices of the
// first category, with the current speaker in front when the list lacks it.
QList<Speaker> topBarSpeakers(const SpeakerState &catalogue, const std::optional<Speaker> &current);
} // namespace DubbingSelectors
