#pragma once

#include <QString>

// Opcodes of the loudspeaker's RCSP frames and their display names (used in log lines).
namespace RcspOpCode {
inline constexpr int Data = 0x01;
inline constexpr int GetTargetInfo = 0x03;
inline constexpr int GetSysInfo = 0x07;
inline constexpr int SysInfoAutoUpdate = 0x09;
inline constexpr int StartFileBrowse = 0x0C;
inline constexpr int StopFileBrowse = 0x0D;
inline constexpr int StartLargeFileTransfer = 0x1B;
inline constexpr int StopLargeFileTransfer = 0x1C;
inline constexpr int LargeFileTransferOp = 0x1D;
inline constexpr int CancelLargeFileTransfer = 0x1E;
inline constexpr int FileBrowseDelete = 0x1F;
inline constexpr int LargeFileTransferGetName = 0x20;
inline constexpr int NotifyPrepareEnv = 0x21;
inline constexpr int FormatDevice = 0x22;
inline constexpr int AdvDeviceNotify = 0xC2;
inline constexpr int CustomCommand = 0xFF;

// The name of a known opcode, else "0x" + upper-case hex without leading zeros ("0x5").
QString getName(int opCode);
} // namespace RcspOpCode
