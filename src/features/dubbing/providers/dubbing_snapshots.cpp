/*
 * Records what the last synthesis and the last started mix preview were made from, and answers
 * from those records whether a press of the preview needs a new synthesis or a new mix. Each
 * snapshot notifier holds one optional record. It is set only while the dubbing state is editing,
 * and it signals only on a real change. The pure functions in DubbingDecisions compare a snapshot
 * freshly taken from the editing state with the held one. NeedNewTts and NeedNewMix feed those
 * functions from the providers on every read, and the mix decision builds on the synthesis
 * decision and on whether the player still holds audio.
 */
#include "features/dubbing/providers/dubbing_snapshots.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/audio_player_service.h"

#include <QHashFunctions>

namespace {
// The preview player's answer: its last preview is held, whole or still arriving.
class PlayerPreviewAudio final : public PreviewAudioCache {
public:
    explicit PlayerPreviewAudio(AudioPlayerService &player) : m_player(player) {}
    bool hasCachedAudio() const override { return m_player.hasCachedAudio(); }

private:
    AudioPlayerService &m_player;
};

// The mix half of a snapshot: the editor's mix settings and, when music has been analysed, its id.
// Without analysed music the id is empty, which differs from any held id.
MixSnapshot mixSnapshotOf(const DubbingStateEditing &editing)
{
    return {editing.mixParams, editing.bgmResult ? std::optional<QString>(editing.bgmResult->bgmId) : std::nullopt};
}
} // namespace

TtsSnapshot TtsSnapshot::of(const DubbingStateEditing &editing, const QString &ttsId)
{
    // With a speaker chosen, its id and its maximum sample rate are recorded. Without one the
    // speaker is empty and the default rate stands, so choosing a speaker whose rate equals the
    // default still changes the snapshot through its id.
    if (editing.speaker)
        return {ttsId, editing.text, editing.speaker->id, editing.speaker->maxSampleRate};
    return {ttsId, editing.text, std::nullopt, Speaker::defaultMaxSampleRate};
}

const Provider<TtsSnapshotNotifier> ttsSnapshotProvider{"ttsSnapshotProvider", [](ProviderContainer &c) {
    return std::make_shared<TtsSnapshotNotifier>(c.read(dubbingProvider));
}};
const Provider<MixSnapshotNotifier> mixSnapshotProvider{"mixSnapshotProvider", [](ProviderContainer &c) {
    return std::make_shared<MixSnapshotNotifier>(c.read(dubbingProvider));
}};
const Provider<PreviewAudioCache> previewAudioCacheProvider{
    "previewAudioCacheProvider",
    [](ProviderContainer &c) -> std::shared_ptr<PreviewAudioCache> {
        return std::make_shared<PlayerPreviewAudio>(c.read(audioPlayerServiceProvider));
    }};
// Auto-disposed. The decision objects keep nothing but the container, so a new one answers as the
// last did.
const AutoDisposeProvider<NeedNewTts> needNewTtsProvider{
    "needNewTtsProvider", [](ProviderContainer &c) { return std::make_shared<NeedNewTts>(c); }};
const AutoDisposeProvider<NeedNewMix> needNewMixProvider{
    "needNewMixProvider", [](ProviderContainer &c) { return std::make_shared<NeedNewMix>(c); }};

size_t qHash(const TtsSnapshot &s, size_t seed)
{
    // The presence flag is hashed beside the value, so an absent speaker and a speaker id of -1
    // hash from different inputs.
    return qHashMulti(seed, s.ttsId, s.text, s.speakerId.value_or(-1), s.speakerId.has_value(), s.sampleRate);
}

size_t qHash(const MixSnapshot &s, size_t seed)
{
    // As for the speaker: no music and music with an empty id hash from different inputs.
    return qHashMulti(seed, s.params, s.bgmId.value_or(QString()), s.bgmId.has_value());
}

TtsSnapshotNotifier::TtsSnapshotNotifier(DubbingNotifier &dubbing, QObject *parent)
    : QObject(parent), m_dubbing(dubbing)
{
}

void TtsSnapshotNotifier::save(const TtsSnapshot &madeFrom)
{
    // Outside editing the snapshot is left as it was, not cleared; the decisions ask for new work
    // outside editing anyway.
    if (m_dubbing.editing())
        set(madeFrom);
}

void TtsSnapshotNotifier::clear()
{
    set(std::nullopt);
}

void TtsSnapshotNotifier::set(std::optional<TtsSnapshot> value)
{
    // An equal value emits nothing, so saving the same synthesis twice signals once.
    if (value == m_value)
        return;
    m_value = std::move(value);
    Q_EMIT changed();
}

MixSnapshotNotifier::MixSnapshotNotifier(DubbingNotifier &dubbing, QObject *parent)
    : QObject(parent), m_dubbing(dubbing)
{
}

void MixSnapshotNotifier::save()
{
    // Reads the editing state at the moment of the call, so the caller saves once the mix it asked
    // for has started playing.
    if (const DubbingStateEditing *editing = m_dubbing.editing())
        set(mixSnapshotOf(*editing));
}

void MixSnapshotNotifier::clear()
{
    set(std::nullopt);
}

void MixSnapshotNotifier::set(std::optional<MixSnapshot> value)
{
    if (value == m_value)
        return;
    m_value = std::move(value);
    Q_EMIT changed();
}

namespace DubbingDecisions {
bool needNewTts(const DubbingState &state, const std::optional<TtsSnapshot> &snapshot)
{
    // Any state other than editing, or a missing snapshot, asks for a synthesis.
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    if (!editing || !snapshot)
        return true;
    // The id names the result; only the text, speaker and sample rate made it.
    return TtsSnapshot::of(*editing, snapshot->ttsId) != *snapshot;
}

bool needNewMix(const DubbingState &state, const std::optional<TtsSnapshot> &ttsSnapshot,
                const std::optional<MixSnapshot> &mixSnapshot, bool hasCachedAudio)
{
    // The mix is made from the synthesis, so a new synthesis means a new mix; with no audio held
    // there is nothing to replay either.
    if (needNewTts(state, ttsSnapshot) || !hasCachedAudio)
        return true;
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    if (!editing || !mixSnapshot)
        return true;
    // Any difference in a mix parameter field, or music analysed under another id, gives true.
    return mixSnapshotOf(*editing) != *mixSnapshot;
}
} // namespace DubbingDecisions

bool NeedNewTts::value() const
{
    // Nothing is cached here: each call reads the present state and snapshot, so the answer
    // follows the latest edits.
    return DubbingDecisions::needNewTts(m_container.read(dubbingProvider).state(),
                                        m_container.read(ttsSnapshotProvider).value());
}

bool NeedNewMix::value() const
{
    return DubbingDecisions::needNewMix(m_container.read(dubbingProvider).state(),
                                        m_container.read(ttsSnapshotProvider).value(),
                                        m_container.read(mixSnapshotProvider).value(),
                                        m_container.read(previewAudioCacheProvider).hasCachedAudio());
}

bool NeedNewMix::mixChanged() const
{
    // Passing true for the cache leaves the player out, so true here means only that the synthesis
    // or the mix asked for differs.
    return DubbingDecisions::needNewMix(m_container.read(dubbingProvider).state(),
                                        m_container.read(ttsSnapshotProvider).value(),
                                        m_container.read(mixSnapshotProvider).value(), true);
}
