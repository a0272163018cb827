/*
 * Setters for the dialog's values write and notify only when the value differs. percent starts at
 * 0, so the writes 0, 0, 5 count one percent write.
 */
#include "features/device/models/transfer_progress_values.h"

void TransferProgressValues::setPercent(int percent)
{
    if (percent == m_percent)
        return;
    m_percent = percent;
    ++m_percentWrites;
    Q_EMIT percentChanged();
}

void TransferProgressValues::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void TransferProgressValues::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}
