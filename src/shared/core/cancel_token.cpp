/*
 * Records the first cancel's reason and emits cancelled once; later calls change nothing.
 */
#include "shared/core/cancel_token.h"

void CancelTokenState::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    Q_EMIT cancelled();
}
