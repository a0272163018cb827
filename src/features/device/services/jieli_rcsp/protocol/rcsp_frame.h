#pragma once

#include <QByteArray>
#include <QString>

// One RCSP frame as cut out of the notification stream:
// FE DC BA | flags | opcode | length u16 BE | [status, responses only] | sn | payload | EF
struct RcspFrame {
    int opCode = 0;
    bool isResponse = false;
    bool needResponse = false;
    int sn = 0;
    // The device's status byte of a response; 0 for a command.
    int status = 0;
    QByteArray data;

    // "RcspFrame[RSP] GetSysInfo SN=3 Status=0 Data=[01 02]" (CMD frames carry no Status).
    QString toString() const;

    friend bool operator==(const RcspFrame &, const RcspFrame &) = default;
};
// Lists of frames grow by moving memory, not by copying each frame.
Q_DECLARE_TYPEINFO(RcspFrame, Q_RELOCATABLE_TYPE);
