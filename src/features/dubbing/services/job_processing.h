#pragma once

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "shared/core/cancel_token.h"

#include <QObject>
#include <QPointer>

#include <optional>

// The editor's processing panel for one synthesis or music analysis, while it lives: shown with
// `text` at once, fed the job's progress, and gone the moment the caller cancels (it may begin the
// next job right away) or the job ends (`done`).
class JobProcessing {
public:
    JobProcessing(QPointer<DubbingNotifier> dubbing, std::optional<CancelToken> cancel, const QString &text)
        : m_dubbing(std::move(dubbing)), m_cancel(std::move(cancel))
    {
        m_dubbing->setProcessing(true, text);
        if (m_cancel) {
            QObject::connect(m_cancel->state(), &CancelTokenState::cancelled, &m_running, [dubbing = m_dubbing] {
                if (dubbing)
                    dubbing->setProcessing(false, QString());
            });
        }
    }

    // What the job reports of its progress, until the caller cancels.
    DubbingApiService::ProgressCallback progress() const
    {
        return [dubbing = m_dubbing, cancel = m_cancel](int percent, const QString &message) {
            if (dubbing && !(cancel && cancel->isCancelled()))
                dubbing->updateProgress(percent, message);
        };
    }

    bool cancelled() const { return m_cancel && m_cancel->isCancelled(); }

    // The job ended without a result: the panel goes.
    void done()
    {
        if (m_dubbing)
            m_dubbing->setProcessing(false, QString());
    }

private:
    QPointer<DubbingNotifier> m_dubbing;
    std::optional<CancelToken> m_cancel;
    QObject m_running;
};
