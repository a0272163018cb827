/*
 * Implements how DubbingNotifier replaces its state, and the derived providers that screens watch.
 * Every change goes through setState, which emits stateChanged only when the new state differs.
 * Content edits go through changeEditing, which copies the editing case, applies the change and
 * stores the copy, and does nothing in any other case. Each selector provider wraps a
 * DubbingSelectors function in a DerivedValue that is recomputed on stateChanged. The speaker bar
 * also follows the speaker catalogue and the current-speaker value. initEditing and reset begin a
 * new dubbing scope and end the previous one.
 */
#include "features/dubbing/providers/dubbing_notifier.h"

#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/speaker/providers/speaker_notifier.h"

#include <algorithm>

// The notifier receives the container itself, from which it later reads snapshots, services and
// the profile.
const Provider<DubbingNotifier> dubbingProvider{"dubbingProvider", [](ProviderContainer &c) {
    return std::make_shared<DubbingNotifier>(c, c.read(dubbingApiServiceProvider));
}};

namespace {
// Computes the value once from the current state, then recomputes it on each stateChanged; changed
// fires only when the selected value differs. The lambda holds the notifier by reference, so the
// notifier must outlive the derived value.
template<typename T>
std::shared_ptr<DerivedValue<T>> selectFromDubbing(ProviderContainer &c, T (*select)(const DubbingState &))
{
    DubbingNotifier &dubbing = c.read(dubbingProvider);
    auto derived = std::make_shared<DerivedValue<T>>([&dubbing, select] { return select(dubbing.state()); });
    derived->follow(&dubbing, &DubbingNotifier::stateChanged);
    return derived;
}
} // namespace

const Provider<DerivedValue<std::optional<TtsResult>>> ttsResultProvider{
    "ttsResultProvider", [](ProviderContainer &c) { return selectFromDubbing(c, &DubbingSelectors::ttsResult); }};
const Provider<DerivedValue<std::optional<BgmResult>>> bgmResultProvider{
    "bgmResultProvider", [](ProviderContainer &c) { return selectFromDubbing(c, &DubbingSelectors::bgmResult); }};
const Provider<DerivedValue<std::optional<Speaker>>> currentSpeakerProvider{
    "currentSpeakerProvider",
    [](ProviderContainer &c) { return selectFromDubbing(c, &DubbingSelectors::currentSpeaker); }};
const Provider<DerivedValue<bool>> hasPendingBgmProvider{
    "hasPendingBgmProvider", [](ProviderContainer &c) { return selectFromDubbing(c, &DubbingSelectors::hasPendingBgm); }};
const Provider<DerivedValue<bool>> isDubbingProcessingProvider{
    "isDubbingProcessingProvider",
    [](ProviderContainer &c) { return selectFromDubbing(c, &DubbingSelectors::isProcessing); }};

const Provider<DerivedValue<QList<Speaker>>> topBarSpeakersProvider{
    "topBarSpeakersProvider", [](ProviderContainer &c) {
        SpeakerNotifier &catalogue = c.read(speakerProvider);
        // The current-speaker value is captured by its handle, so the bar recomputes only when the
        // selected speaker differs and not on every state change.
        auto current = c.handle(currentSpeakerProvider);
        auto derived = std::make_shared<DerivedValue<QList<Speaker>>>([&catalogue, current] {
            return DubbingSelectors::topBarSpeakers(catalogue.state(), current->value());
        });
        derived->follow(&catalogue, &SpeakerNotifier::stateChanged);
        // Recomputed both when the catalogue changes and when the current speaker changes.
        derived->follow(current.get(), &DerivedValueSignals::changed);
        return derived;
    }};

namespace DubbingSelectors {
std::optional<TtsResult> ttsResult(const DubbingState &state)
{
    // Each state selector reads only the editing case, so the initial, exporting, completed and
    // error states give none or false.
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    return editing ? editing->ttsResult : std::nullopt;
}

std::optional<BgmResult> bgmResult(const DubbingState &state)
{
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    return editing ? editing->bgmResult : std::nullopt;
}

std::optional<Speaker> currentSpeaker(const DubbingState &state)
{
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    return editing ? editing->speaker : std::nullopt;
}

bool hasPendingBgm(const DubbingState &state)
{
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    // An empty URL string counts as no pending music.
    return editing && editing->pendingBgmUrl && !editing->pendingBgmUrl->isEmpty();
}

bool isProcessing(const DubbingState &state)
{
    // An export counts as processing whatever the editing flag held before.
    if (std::holds_alternative<DubbingStateExporting>(state))
        return true;
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    return editing && editing->isProcessing;
}

QList<Speaker> topBarSpeakers(const SpeakerState &catalogue, const std::optional<Speaker> &current)
{
    // With no categories, the bar is the current speaker alone, or empty when there is none.
    if (catalogue.categories.isEmpty())
        return current ? QList<Speaker>{*current} : QList<Speaker>{};
    QList<Speaker> list = catalogue.getSpeakersForCategory(catalogue.categories.first().id);
    // Speakers are matched by id only. Example: with list [A, B] and current C the bar is [C, A,
    // B]; with current B it stays [A, B].
    if (current && std::none_of(list.cbegin(), list.cend(), [&](const Speaker &s) { return s.id == current->id; }))
        list.prepend(*current);
    return list;
}
} // namespace DubbingSelectors

DubbingNotifier::DubbingNotifier(ProviderContainer &container, DubbingApiService &api, QObject *parent)
    : QObject(parent), m_container(container), m_api(api)
{
}

DubbingNotifier::~DubbingNotifier()
{
    // Ending the scope makes export awaits and progress callbacks tied to it stop writing the
    // state.
    m_dubbing->end();
}

void DubbingNotifier::beginDubbing()
{
    // The new scope is stored first, and exchange returns the old one, which is then ended.
    std::exchange(m_dubbing, WorkScope::create(QStringLiteral("dubbing")))->end();
}

void DubbingNotifier::setState(DubbingState state)
{
    // Equal states are dropped without a signal, which relies on DubbingState's equality.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

template<typename Change>
void DubbingNotifier::changeEditing(Change change)
{
    const auto *editing = std::get_if<DubbingStateEditing>(&m_state);
    if (!editing)
        return;
    // Works on a copy, so a change that leaves everything equal emits nothing.
    DubbingStateEditing next = *editing;
    change(next);
    setState(std::move(next));
}

void DubbingNotifier::initEditing(std::optional<Speaker> speaker, QString text, double speed,
                                  std::optional<QString> draftId)
{
    // The previous dubbing ends before the state is replaced, so its late export results are
    // ignored.
    beginDubbing();
    // A fresh editing state holds only the draft, text, speaker and speed; every other field keeps
    // its default.
    DubbingStateEditing editing;
    editing.draftId = std::move(draftId);
    editing.text = std::move(text);
    editing.speaker = std::move(speaker);
    editing.mixParams.voiceSpeed = speed;
    setState(std::move(editing));
}

void DubbingNotifier::reset()
{
    beginDubbing();
    // The synthesis snapshot is cleared before the mix snapshot, and both are cleared before the
    // state returns to initial.
    m_container.read(ttsSnapshotProvider).clear();
    m_container.read(mixSnapshotProvider).clear();
    setState(DubbingStateInitial{});
}

void DubbingNotifier::updateText(const QString &text)
{
    changeEditing([&](DubbingStateEditing &s) { s.text = text; });
}

void DubbingNotifier::updateSpeaker(const Speaker &speaker)
{
    changeEditing([&](DubbingStateEditing &s) {
        // The same voice (the one picked again, a template applied again) keeps what was made
        // with it: the synthesis snapshot still matches, so nothing would make it again.
        const bool sameVoice =
            s.speaker && s.speaker->id == speaker.id && s.speaker->maxSampleRate == speaker.maxSampleRate;
        s.speaker = speaker;
        if (!sameVoice)
            s.ttsResult.reset();
    });
}

void DubbingNotifier::updateSpeed(double speed)
{
    changeEditing([&](DubbingStateEditing &s) { s.mixParams.voiceSpeed = speed; });
}

void DubbingNotifier::updateMixParams(const MixParams &params)
{
    changeEditing([&](DubbingStateEditing &s) { s.mixParams = params; });
}

void DubbingNotifier::setStoredVoice(StoredVoice voice)
{
    changeEditing([&](DubbingStateEditing &s) { s.storedVoice = voice; });
}

void DubbingNotifier::setDraftId(const QString &id)
{
    changeEditing([&](DubbingStateEditing &s) { s.draftId = id; });
}

void DubbingNotifier::setPendingBgm(const QString &url, const QString &name)
{
    changeEditing([&](DubbingStateEditing &s) {
        // Only the pending slot changes; an already analysed bgmResult stays in place.
        s.pendingBgmUrl = url;
        s.pendingBgmName = name;
    });
}

void DubbingNotifier::clearPendingBgm()
{
    changeEditing([](DubbingStateEditing &s) {
        s.pendingBgmUrl.reset();
        s.pendingBgmName.reset();
    });
}

void DubbingNotifier::removeBgm()
{
    changeEditing([](DubbingStateEditing &s) {
        s.bgmResult.reset();
        s.pendingBgmUrl.reset();
        s.pendingBgmName.reset();
    });
}

void DubbingNotifier::setProcessing(bool isProcessing, const QString &message)
{
    changeEditing([&](DubbingStateEditing &s) {
        s.isProcessing = isProcessing;
        s.progressMessage = message;
        // Each start or stop of processing resets the progress to 0.
        s.progress = 0;
    });
}

void DubbingNotifier::updateProgress(int percent, const QString &message)
{
    changeEditing([&](DubbingStateEditing &s) {
        s.progress = percent;
        s.progressMessage = message;
    });
}

void DubbingNotifier::setTtsResult(const TtsResult &result)
{
    changeEditing([&](DubbingStateEditing &s) {
        s.ttsResult = result;
        s.isProcessing = false;
        // A result ends processing at 100 and clears the message; bgmResult and the pending music
        // stay.
        s.progress = 100;
        s.progressMessage.clear();
    });
}

void DubbingNotifier::setBgmResult(const BgmResult &result)
{
    changeEditing([&](DubbingStateEditing &s) {
        // Leaves the pending URL and name as they are.
        s.bgmResult = result;
        s.isProcessing = false;
        s.progress = 100;
        s.progressMessage.clear();
    });
}

void DubbingNotifier::clearError()
{
    // Acts only in the error case; in every other state nothing happens.
    if (const auto *error = std::get_if<DubbingStateError>(&m_state))
        setState(DubbingStateEditing(error->previousState));
}
