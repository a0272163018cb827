#pragma once

#include "features/dubbing/models/dubbing_state.h"
#include "features/dubbing/models/mix_params.h"
#include "shared/core/provider_container.h"

#include <QObject>
#include <QString>

#include <optional>

class DubbingNotifier;

// What the last synthesis used by the preview was made from.
struct TtsSnapshot {
    QString ttsId;
    QString text; // editor markup, untrimmed
    std::optional<int> speakerId;
    int sampleRate = Speaker::defaultMaxSampleRate;

    // The id with the text and voice of `editing`.
    static TtsSnapshot of(const DubbingStateEditing &editing, const QString &ttsId);
    friend bool operator==(const TtsSnapshot &, const TtsSnapshot &) = default;
};

// What the last mix preview that started playing was made from.
struct MixSnapshot {
    MixParams params;
    std::optional<QString> bgmId;

    // Reals are compared exactly: any change, however small, is a change.
    friend bool operator==(const MixSnapshot &, const MixSnapshot &) = default;
};

size_t qHash(const TtsSnapshot &snapshot, size_t seed = 0);
size_t qHash(const MixSnapshot &snapshot, size_t seed = 0);

class TtsSnapshotNotifier : public QObject {
    Q_OBJECT
public:
    explicit TtsSnapshotNotifier(DubbingNotifier &dubbing, QObject *parent = nullptr);

    const std::optional<TtsSnapshot> &value() const { return m_value; }
    // In the editing case: what a synthesis was made from (not the editor's text now, which may
    // have changed while it ran). Otherwise nothing.
    void save(const TtsSnapshot &madeFrom);
    void clear();

Q_SIGNALS:
    void changed();

private:
    void set(std::optional<TtsSnapshot> value);

    DubbingNotifier &m_dubbing;
    std::optional<TtsSnapshot> m_value;
};

class MixSnapshotNotifier : public QObject {
    Q_OBJECT
public:
    explicit MixSnapshotNotifier(DubbingNotifier &dubbing, QObject *parent = nullptr);

    const std::optional<MixSnapshot> &value() const { return m_value; }
    // In the editing case: its mix settings and the analysed music's id. Otherwise nothing.
    void save();
    void clear();

Q_SIGNALS:
    void changed();

private:
    void set(std::optional<MixSnapshot> value);

    DubbingNotifier &m_dubbing;
    std::optional<MixSnapshot> m_value;
};

// Kept for the run; only the editor's reset clears them.
extern const Provider<TtsSnapshotNotifier> ttsSnapshotProvider;
extern const Provider<MixSnapshotNotifier> mixSnapshotProvider;

// Whether the preview player still holds the audio of its last mix.
class PreviewAudioCache {
public:
    virtual ~PreviewAudioCache() = default;
    virtual bool hasCachedAudio() const = 0;
};

// The preview player's answer.
extern const Provider<PreviewAudioCache> previewAudioCacheProvider;

// The two decisions, from values only: a change made and undone needs nothing new.
namespace DubbingDecisions {
// Outside editing, without a snapshot, or when the text (exact), the speaker id or the sample
// rate differ from the snapshot. Mix settings, the speed included, never ask for a synthesis.
bool needNewTts(const DubbingState &state, const std::optional<TtsSnapshot> &snapshot);
// When a synthesis is needed, no audio is cached, outside editing, without a snapshot, or when a
// mix setting or the analysed music's id differ from the snapshot.
bool needNewMix(const DubbingState &state, const std::optional<TtsSnapshot> &ttsSnapshot,
                const std::optional<MixSnapshot> &mixSnapshot, bool hasCachedAudio);
} // namespace DubbingDecisions

// The decisions over the present state, evaluated afresh on every read.
class NeedNewTts {
public:
    explicit NeedNewTts(ProviderContainer &container) : m_container(container) {}
    bool value() const;

private:
    ProviderContainer &m_container;
};

class NeedNewMix {
public:
    explicit NeedNewMix(ProviderContainer &container) : m_container(container) {}
    bool value() const;
    // As `value`, but taking the player's audio as held: the mix asked for differs from the last one.
    bool mixChanged() const;

private:
    ProviderContainer &m_container;
};

extern const AutoDisposeProvider<NeedNewTts> needNewTtsProvider;
extern const AutoDisposeProvider<NeedNewMix> needNewMixProvider;
