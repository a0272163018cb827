#include "features/dubbing/providers/dubbing_snapshots.h"

#include "features/dubbing/providers/dubbing_notifier.h"

#include <QHashFunctions>

namespace {
// Stands in until a preview player can say what it holds.
class NoPreviewAudio final : public PreviewAudioCache {
public:
    bool hasCachedAudio() const override { return false; }
};

MixSnapshot snapshotOf(const MixParams &params, const std::optional<BgmResult> &bgm)
{
    return {params.voiceDelayMs, params.bgmStartMs,    params.voiceVolume,
            params.bgmVolume,    params.voiceLoopMode, params.voiceGapMs,
            params.bgmVolumeDown, params.voiceSpeed,   bgm ? std::optional<QString>(bgm->bgmId) : std::nullopt};
}
} // namespace

const Provider<TtsSnapshotNotifier> ttsSnapshotProvider{"ttsSnapshotProvider", [](ProviderContainer &c) {
    return std::make_shared<TtsSnapshotNotifier>(c.read(dubbingProvider));
}};
const Provider<MixSnapshotNotifier> mixSnapshotProvider{"mixSnapshotProvider", [](ProviderContainer &c) {
    return std::make_shared<MixSnapshotNotifier>(c.read(dubbingProvider));
}};
const Provider<PreviewAudioCache> previewAudioCacheProvider{
    "previewAudioCacheProvider",
    [](ProviderContainer &) -> std::shared_ptr<PreviewAudioCache> { return std::make_shared<NoPreviewAudio>(); }};
const AutoDisposeProvider<NeedNewTts> needNewTtsProvider{
    "needNewTtsProvider", [](ProviderContainer &c) { return std::make_shared<NeedNewTts>(c); }};
const AutoDisposeProvider<NeedNewMix> needNewMixProvider{
    "needNewMixProvider", [](ProviderContainer &c) { return std::make_shared<NeedNewMix>(c); }};

size_t qHash(const TtsSnapshot &s, size_t seed)
{
    return qHashMulti(seed, s.ttsId, s.text, s.speakerId.value_or(-1), s.speakerId.has_value(), s.sampleRate);
}

size_t qHash(const MixSnapshot &s, size_t seed)
{
    return qHashMulti(seed, s.voiceDelayMs, s.bgmStartMs, s.voiceVolume, s.bgmVolume, s.voiceLoopMode, s.voiceGapMs,
                      s.bgmVolumeDown, s.voiceSpeed, s.bgmId.value_or(QString()), s.bgmId.has_value());
}

TtsSnapshotNotifier::TtsSnapshotNotifier(DubbingNotifier &dubbing, QObject *parent)
    : QObject(parent), m_dubbing(dubbing)
{
}

void TtsSnapshotNotifier::save(const QString &ttsId)
{
    const DubbingStateEditing *editing = m_dubbing.editing();
    if (!editing)
        return;
    TtsSnapshot snapshot{ttsId, editing->text, std::nullopt, Speaker::defaultMaxSampleRate};
    if (editing->speaker) {
        snapshot.speakerId = editing->speaker->id;
        snapshot.sampleRate = editing->speaker->maxSampleRate;
    }
    set(std::move(snapshot));
}

void TtsSnapshotNotifier::clear()
{
    set(std::nullopt);
}

void TtsSnapshotNotifier::set(std::optional<TtsSnapshot> value)
{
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
    if (const DubbingStateEditing *editing = m_dubbing.editing())
        set(snapshotOf(editing->mixParams, editing->bgmResult));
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
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    if (!editing || !snapshot)
        return true;
    if (snapshot->text != editing->text)
        return true;
    const std::optional<int> speakerId = editing->speaker ? std::optional<int>(editing->speaker->id) : std::nullopt;
    if (snapshot->speakerId != speakerId)
        return true;
    const int sampleRate = editing->speaker ? editing->speaker->maxSampleRate : Speaker::defaultMaxSampleRate;
    return snapshot->sampleRate != sampleRate;
}

bool needNewMix(const DubbingState &state, const std::optional<TtsSnapshot> &ttsSnapshot,
                const std::optional<MixSnapshot> &mixSnapshot, bool hasCachedAudio)
{
    if (needNewTts(state, ttsSnapshot) || !hasCachedAudio)
        return true;
    const auto *editing = std::get_if<DubbingStateEditing>(&state);
    if (!editing || !mixSnapshot)
        return true;
    // The eight settings and the music id together: exactly the snapshot's fields.
    return snapshotOf(editing->mixParams, editing->bgmResult) != *mixSnapshot;
}
} // namespace DubbingDecisions

bool NeedNewTts::value() const
{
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
