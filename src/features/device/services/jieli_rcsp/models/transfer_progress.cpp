/*
 * Computes rounded upload percent from byte counts and the log text that shows it.
 */
#include "features/device/services/jieli_rcsp/models/transfer_progress.h"

int TransferProgress::percent() const
{
    if (total < 1)
        return 0;
    // Integer arithmetic keeps exact halves exact.
    const qint64 scaled = sent * 100;
    qint64 whole = scaled / total;
    const qint64 rest = scaled % total;
    // For example, sent=1 and total=3 give scaled 100, whole 33 and rest 1; 2 < 3, so the result
    // stays 33. With total=8 the result is 12 rest 4; 8 >= 8 rounds up to 13.
    if (2 * (rest < 0 ? -rest : rest) >= total)
        whole += scaled < 0 ? -1 : 1;
    return int(whole);
}

QString TransferProgress::toString() const
{
    return QStringLiteral("TransferProgress(%1/%2, %3%)")
        .arg(QString::number(sent), QString::number(total), QString::number(percent()));
}
