#pragma once

#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/job_outcome.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// A new synthesis and what it was made from: the text and voice as the call read them when it
// began, which is what a preview records of it (words typed while it ran are not in it).
struct Synthesis {
    TtsResult result;
    TtsSnapshot madeFrom;
};

// Synthesises the editor's text with the chosen voice. The editor shows the job as processing with
// its progress; the result is stored in the editor and handed back. Failures are shown as a toast,
// except sign-in failures, which go back to the caller, and cancels, which say nothing: a cancel
// of the caller's token ends the processing at once, and nothing of the call reaches the editor
// afterwards (the caller may have begun the next one).
class TtsService {
public:
    static constexpr std::chrono::milliseconds refusedTextToastDuration{3000};
    static constexpr std::chrono::milliseconds shortFailureToastDuration{2000};
    static constexpr std::chrono::milliseconds longFailureToastDuration{5000};
    static constexpr int shortFailureLength = 30; // characters

    explicit TtsService(ProviderContainer &container) : m_container(container) {}

    // None at once, without a trace, outside editing, for an empty text or without a speaker.
    QCoro::Task<JobOutcome<Synthesis>> synthesize(std::optional<CancelToken> cancelToken = {});

private:
    ProviderContainer &m_container;
};

// Released when nothing holds it; it keeps nothing between calls.
extern const AutoDisposeProvider<TtsService> ttsServiceProvider;
