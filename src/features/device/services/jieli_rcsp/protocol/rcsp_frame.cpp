/*
 * Formats a decoded frame as one log line: the opcode's name from RcspOpCode, the sequence number,
 * the status for responses, and the payload as uppercase, space-separated hex.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame.h"

#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"

QString RcspFrame::toString() const
{
    QString out = QStringLiteral("RcspFrame[") + (isResponse ? QStringLiteral("RSP") : QStringLiteral("CMD"))
        + QStringLiteral("] ") + RcspOpCode::getName(opCode) + QStringLiteral(" SN=") + QString::number(sn);
    if (isResponse)
        out += QStringLiteral(" Status=") + QString::number(status);
    out += QStringLiteral(" Data=[") + QString::fromLatin1(data.toHex(' ').toUpper()) + QLatin1Char(']');
    return out;
}
