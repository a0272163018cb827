/*
 * Maps each opcode constant of RcspOpCode to its own identifier as text for log lines; any other
 * value falls back to its number in hexadecimal.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"

QString RcspOpCode::getName(int opCode)
{
    switch (opCode) {
    case Data: return QStringLiteral("Data");
    case GetTargetInfo: return QStringLiteral("GetTargetInfo");
    case GetSysInfo: return QStringLiteral("GetSysInfo");
    case SysInfoAutoUpdate: return QStringLiteral("SysInfoAutoUpdate");
    case StartFileBrowse: return QStringLiteral("StartFileBrowse");
    case StopFileBrowse: return QStringLiteral("StopFileBrowse");
    case StartLargeFileTransfer: return QStringLiteral("StartLargeFileTransfer");
    case StopLargeFileTransfer: return QStringLiteral("StopLargeFileTransfer");
    case LargeFileTransferOp: return QStringLiteral("LargeFileTransferOp");
    case CancelLargeFileTransfer: return QStringLiteral("CancelLargeFileTransfer");
    case FileBrowseDelete: return QStringLiteral("FileBrowseDelete");
    case LargeFileTransferGetName: return QStringLiteral("LargeFileTransferGetName");
    case NotifyPrepareEnv: return QStringLiteral("NotifyPrepareEnv");
    case FormatDevice: return QStringLiteral("FormatDevice");
    case AdvDeviceNotify: return QStringLiteral("AdvDeviceNotify");
    case CustomCommand: return QStringLiteral("CustomCommand");
    // QString::number in base 16 writes lower-case digits without padding, so toUpper turns 0xab
    // into "0xAB" and 0x0A into "0xA".
    default: return QStringLiteral("0x") + QString::number(opCode, 16).toUpper();
    }
}
