#pragma once

#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/services/job_outcome.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Has a background music analysed for the editor. Like the synthesis, but silent on failure: the
// caller tells the user. Sign-in failures and cancels go back to the caller; a cancel of the
// caller's token ends the processing at once and leaves the editor alone afterwards.
class BgmService {
public:
    explicit BgmService(ProviderContainer &container) : m_container(container) {}

    // None at once outside editing.
    QCoro::Task<JobOutcome<BgmResult>> parse(QString bgmUrl, QString bgmName,
                                             std::optional<CancelToken> cancelToken = {});

private:
    ProviderContainer &m_container;
};

extern const AutoDisposeProvider<BgmService> bgmServiceProvider;
