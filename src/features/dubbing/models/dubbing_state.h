#pragma once

#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/models/mix_params.h"
#include "features/speaker/models/speaker.h"

#include <QString>

#include <optional>
#include <variant>

// The dubbing editor's state: one of five cases, each an immutable value compared field by field.

// Before editing starts and after a reset.
struct DubbingStateInitial {
    friend bool operator==(const DubbingStateInitial &, const DubbingStateInitial &) = default;
};

// The voice a reopened draft names when its lookup failed: what the draft is saved with until
// a voice is chosen, never the default one.
struct StoredVoice {
    int speakerId = 0;
    int sampleRate = 0;
    friend bool operator==(const StoredVoice &, const StoredVoice &) = default;
};

// The editor's content. Music has two slots: `bgmResult` is the analysed music that previews and
// exports use; the pending slot holds a newer choice until it has been analysed.
struct DubbingStateEditing {
    std::optional<QString> draftId; // the draft being edited; none for a new dubbing, template or work
    QString text;                   // editor markup
    std::optional<Speaker> speaker;
    std::optional<StoredVoice> storedVoice; // only while there is no speaker
    std::optional<TtsResult> ttsResult;
    std::optional<BgmResult> bgmResult;
    std::optional<QString> pendingBgmUrl;
    std::optional<QString> pendingBgmName;
    MixParams mixParams;
    bool isProcessing = false; // a synthesis or music analysis is running
    int progress = 0;          // of that job, 0..100
    QString progressMessage;

    friend bool operator==(const DubbingStateEditing &, const DubbingStateEditing &) = default;
};

// The last progress of a running export.
struct DubbingStateExporting {
    ExportStep step = ExportStep::mixing;
    int percent = 0;
    QString message;
    std::optional<ExportProgressDetail> detail;

    friend bool operator==(const DubbingStateExporting &, const DubbingStateExporting &) = default;
};

struct DubbingStateExportCompleted {
    QString workId;

    friend bool operator==(const DubbingStateExportCompleted &, const DubbingStateExportCompleted &) = default;
};

// A failed export, or the refusal to export without a synthesis. `errorType` is the service's
// wire string ("quota_exceeded"); none for the client's own refusal.
struct DubbingStateError {
    QString message;
    DubbingStateEditing previousState;
    std::optional<QString> errorType;

    friend bool operator==(const DubbingStateError &, const DubbingStateError &) = default;
};

using DubbingState = std::variant<DubbingStateInitial, DubbingStateEditing, DubbingStateExporting,
                                  DubbingStateExportCompleted, DubbingStateError>;

// "DubbingState.initial()", "DubbingState.editing(draftId: null, text: …, …)", for log lines.
QString dubbingStateToString(const DubbingState &state);
