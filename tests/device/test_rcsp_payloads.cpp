/*
 * Checks the RCSP frame builders and parsers byte for byte against hand-written hex, plus the
 * file, storage, device-info and progress records they produce. Builder tests create each frame on
 * a fresh RcspFrameCodec, so every command carries sequence number 0. Parser tests feed RcspFrame
 * values made by the response and command helpers, which differ only in the response and command
 * flags. Each data-driven slot pairs with a `_data` slot whose rows QTest runs one by one.
 */
#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/models/transfer_progress.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_command_builder.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "support/test_bytes.h"

#include <QTest>

#include <functional>

// Needed so RcspFrame and the optional device info can be QTest data columns.
Q_DECLARE_METATYPE(RcspFrame)
Q_DECLARE_METATYPE(std::optional<RcspDeviceInfo>)

namespace {
// A frame of the builder made on a fresh codec (sequence number 0).
QByteArray built(const std::function<QByteArray(RcspCommandBuilder &)> &make)
{
    // A new codec for each frame keeps the sequence byte at 0, so the expected hex does not depend
    // on row order.
    RcspFrameCodec codec;
    RcspCommandBuilder builder(codec);
    return make(builder);
}

RcspFrame response(int opCode, const QByteArray &data, int status = 0)
{
    // Marks the frame as a response with sequence 1; status defaults to 0, the value the parsers
    // accept.
    return RcspFrame{opCode, true, false, 1, status, data};
}

RcspFrame command(int opCode, const QByteArray &data)
{
    // Marks the frame as a command rather than a response; the parsers that read only replies must
    // reject this form.
    return RcspFrame{opCode, false, true, 1, 0, data};
}

QString describe(const QList<FileInfo> &files)
{
    QStringList out;
    for (const FileInfo &f : files)
        out << QStringLiteral("%1|%2|%3|%4").arg(f.name).arg(f.isFile ? "file" : "dir").arg(f.cluster).arg(f.devIndex);
    return out.join(QLatin1Char(';'));
}

QString describe(const QList<StorageDevice> &devices)
{
    QStringList out;
    // Joined by ';' like the file version; an empty list gives an empty string.
    for (const StorageDevice &d : devices)
        out << d.toString();
    return out.join(QLatin1Char(';'));
}
} // namespace

class TestRcspPayloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builders_data()
    {
        // The frame the builder made; compared as spaced hex so a failure shows where the bytes
        // differ.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        // Sixteen bytes, the only challenge length buildAuthenticate accepts, so value() below
        // cannot fail.
        const QByteArray challenge = hex("000102030405060708090a0b0c0d0e0f");

        // In the command rows the two-byte length counts the sequence byte plus the payload: here
        // 00 and five more bytes give 0006.
        QTest::newRow("GetTargetInfo") << built([](auto &b) { return b.buildGetTargetInfo(); })
                                       << hex("fedcba c0 03 0006 00 ffffffff00 ef");
        QTest::newRow("GetSysInfo") << built([](auto &b) { return b.buildGetSysInfo(); })
                                    << hex("fedcba c0 07 0006 00 ffffffffff ef");
        // Arguments appear big-endian in order: 10 as 0a, 11 as 000b, then the path as a byte
        // count (0008 for two 4-byte clusters) followed by each cluster.
        QTest::newRow("StartFileBrowse")
            << built([](auto &b) { return b.buildStartFileBrowse(10, 0x01020304, 11, {0, 0x11223344}); })
            << hex("fedcba c0 0c 0013 00  00 0a 000b 01020304 0008 00000000 11223344 ef");
        // The flag byte after the storage handle is 01 for a file and 00 for a folder, as the next
        // row shows.
        QTest::newRow("delete a file") << built([](auto &b) { return b.buildDeleteFileByCluster(0xA0B0C0D0, 1, true); })
                                       << hex("fedcba c0 1f 000b 00  01 00000001 01 a0b0c0d0 ef");
        QTest::newRow("delete a folder") << built([](auto &b) { return b.buildDeleteFileByCluster(5, 2, false); })
                                         << hex("fedcba c0 1f 000b 00  01 00000002 00 00000005 ef");
        QTest::newRow("NotifyPrepareEnv default") << built([](auto &b) { return b.buildNotifyPrepareEnv(); })
                                                  << hex("fedcba c0 21 0002 00 00 ef");
        QTest::newRow("NotifyPrepareEnv format") << built([](auto &b) { return b.buildNotifyPrepareEnv(2); })
                                                 << hex("fedcba c0 21 0002 00 02 ef");
        QTest::newRow("FormatDevice") << built([](auto &b) { return b.buildFormatDevice(3); })
                                      << hex("fedcba c0 22 0005 00 00000003 ef");
        // Custom commands share one opcode and put their own sub-code first; the UUID, space, size
        // and authenticate rows below differ only in that byte.
        QTest::newRow("CustomCommand") << built([](auto &b) { return b.buildCustomCommand(0xA7, hex("0102")); })
                                       << hex("fedcba c0 ff 0004 00 a7 0102 ef");
        QTest::newRow("UUID") << built([](auto &b) { return b.buildGetDeviceUUID(); })
                              << hex("fedcba c0 ff 0002 00 a1 ef");
        QTest::newRow("free space") << built([](auto &b) { return b.buildGetFreeSpace(); })
                                    << hex("fedcba c0 ff 0002 00 a2 ef");
        QTest::newRow("total space") << built([](auto &b) { return b.buildGetTotalSpace(); })
                                     << hex("fedcba c0 ff 0002 00 a3 ef");
        // The two arguments appear in reverse order: 0x66 first, then 01, then 0x55.
        QTest::newRow("file size") << built([](auto &b) { return b.buildGetFileSize(0x55, 0x66); })
                                   << hex("fedcba c0 ff 000b 00 a4 00000066 01 00000055 ef");
        QTest::newRow("authenticate")
            << built([&](auto &b) { return b.buildAuthenticate(challenge).value(); })
            << hex("fedcba c0 ff 0012 00 a5") + challenge + hex("ef");
        // The name is written as UTF-16LE followed by a two-byte zero terminator; the length 001b
        // counts all 27 bytes after it, sequence byte included.
        QTest::newRow("StartLargeFileTransfer")
            << built([](auto &b) { return b.buildStartLargeFileTransfer(0x31C3, "ab12.tmp", 0x00012345); })
            << hex("fedcba c0 1b 001b 00  00012345 31c3 5c55 6100620031003200 2e0074006d007000 0000 ef");
        // Response rows carry a status byte before the echoed sequence number, so 0x14 counts
        // status, sequence and 18 payload bytes. The name has '/' and ':' stripped before
        // encoding.
        QTest::newRow("GetName answer echoes sn and status, cleans the name")
            << built([](auto &b) { return b.buildLargeFileTransferGetNameResponse("a/b:c.mp3", 7, 0, 0); })
            << hex("fedcba 00 20 0014 00 07  5c55 610062006300 2e006d0070003300 0000 ef");
        QTest::newRow("GetName answer with counter and failure status")
            << built([](auto &b) {
                   // Repeat count 2 turns the name into "歌002.mp" before encoding, and status 1
                   // shows up in the status byte.
                   return b.buildLargeFileTransferGetNameResponse(QString::fromUtf8("歌.mp"), 9, 2, 1);
               })
            << hex("fedcba 00 20 0014 01 09  5c55 4c6b 300030003200 2e006d007000 0000 ef");
        QTest::newRow("StopLargeFileTransfer answer")
            << built([](auto &b) { return b.buildStopLargeFileTransferResponse(0x42); })
            << hex("fedcba 00 1c 0002 00 42 ef");
        QTest::newRow("CancelLargeFileTransfer") << built([](auto &b) { return b.buildCancelLargeFileTransfer(); })
                                                 << hex("fedcba c0 1e 0001 00 ef");
        // This command's flag byte is 80 rather than the c0 of the other commands; the row name
        // ties that to no reply being expected.
        QTest::newRow("file data packet expects no reply")
            << built([](auto &b) { return b.buildFileTransferDataPacket(0x103, "xyz"); })
            << hex("fedcba 80 01 0006 00 1d 03 78797a ef");
    }
    void builders()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    void buildersShareTheCodecCounter()
    {
        RcspFrameCodec codec;
        RcspCommandBuilder builder(codec);
        // In a command frame, index 7 is the sequence byte, taken from the shared codec.
        QCOMPARE(quint8(builder.buildGetSysInfo()[7]), 0);
        // A response echoes the caller's sequence number at index 8, after the status at index 7,
        // and does not advance the codec counter.
        QCOMPARE(quint8(builder.buildStopLargeFileTransferResponse(99)[8]), 99);
        // The data packet gets 1, not 2, because the response above consumed no number. That
        // leaves the counter at 2.
        QCOMPARE(quint8(builder.buildFileTransferDataPacket(0, "a")[7]), 1);
        QCOMPARE(codec.nextOpCodeSn(), 2);
    }

    void authenticateRefusesOtherLengths()
    {
        RcspFrameCodec codec;
        RcspCommandBuilder builder(codec);
        const auto result = builder.buildAuthenticate(QByteArray(15, 'x'));
        QVERIFY(result.isErr());
        QCOMPARE(result.error(), QStringLiteral("Challenge must be 16 bytes"));
        // A refused challenge fails before any frame is made, so no sequence number is used.
        QCOMPARE(codec.nextOpCodeSn(), 0);
    }

    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("repeatCount");
        QTest::addColumn<QString>("expected");
        // Markup, path and quote characters and control characters below 0x20 are removed.
        QTest::newRow("forbidden characters removed") << "<a>/b\\c:d\"e\x01\x1f.mp3" << 0 << "abcde.mp3";
        QTest::newRow("wildcards and bar stay") << "a*b?c|d.mp3" << 0 << "a*b?c|d.mp3";
        // A non-zero count is padded to three digits and placed before the last full stop, or at
        // the end when there is none. A count of 0 leaves the name alone.
        QTest::newRow("counter before the extension") << "song.mp3" << 2 << "song002.mp3";
        QTest::newRow("counter appended without extension") << "song" << 2 << "song002";
        QTest::newRow("last full stop counts") << "a.b.c" << 12 << "a.b012.c";
        QTest::newRow("four digits unpadded") << "song.mp3" << 1000 << "song1000.mp3";
        QTest::newRow("counter after cleaning") << "x:y.mp3" << 998 << "xy998.mp3";
    }
    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(int, repeatCount);
        QFETCH(QString, expected);
        // Cleaning runs first, so a removed ':' cannot affect where the counter goes.
        QCOMPARE(RcspCommandBuilder::insertRepeatCount(RcspCommandBuilder::cleanFileName(name), repeatCount), expected);
    }

    void utf16LeKeepsSurrogateUnits()
    {
        // Characters outside the basic plane are written as their two surrogate units, each
        // little-endian, rather than dropped or replaced.
        QCOMPARE(RcspCommandBuilder::stringToUtf16Le(QString::fromUtf8("A歌🎵")).toHex(' '),
                 QByteArray("41 00 4c 6b 3c d8 b5 df"));
        QCOMPARE(FileInfo::decodeUtf16Le(hex("41004c6b3cd8b5df")), QString::fromUtf8("A歌🎵"));
    }

    void targetInfo_data()
    {
        QTest::addColumn<RcspFrame>("frame");
        QTest::addColumn<std::optional<RcspDeviceInfo>>("expected");

        // Expected result when every attribute in the payload below is read.
        RcspDeviceInfo full;
        full.protocol = "V1.2";
        full.address2 = "AA:BB:CC:DD:EE:FF";
        full.attribute4 = 0x102;
        full.capabilities = {true, true, false};
        full.version = "V_1.2.3.4";
        full.versionCode = 0x1234;
        full.attribute6 = 5;
        full.vid = 0x05D6;
        full.pid = 0x03E8;
        full.uid = 1;
        full.attribute11 = hex("010203");
        full.maxMtu = 244;
        full.flag17 = true;
        full.address17 = "11:22:33:44:55:66";
        // The payload is a run of attributes, each a length byte that counts its type byte and
        // value: "020012" is length 2, type 00, one value byte.
        QTest::newRow("every attribute")
            << response(0x03, hex("020012 0702aabbccddeeff 07040000010200 06 030512 34 020605 070a05d603e80001"
                                  "040b010203 030d00f4 081101112233445566"))
            << std::optional(full);

        // Only uid, pid and vid are set; vid is not in the payload.
        RcspDeviceInfo shortIds;
        shortIds.uid = 1;
        shortIds.pid = 0x03E8;
        shortIds.vid = 0x05D6;
        // A 5-byte attribute of type 0a carries uid and pid only. The parser fills in the vid, and
        // maxMtu keeps its default.
        QTest::newRow("short id form implies Jieli's vendor id, default MTU 20")
            << response(0x03, hex("050a000103e8")) << std::optional(shortIds);

        RcspDeviceInfo partial;
        partial.protocol = "V1.2";
        partial.attribute6 = 7;
        // "020df4" gives type 0d one value byte where the full row gives two, so it is skipped. Of
        // the two type-06 attributes, the later value 7 is kept.
        QTest::newRow("too short for its type skipped, later same type wins")
            << response(0x03, hex("020012 020df4 020601 020607")) << std::optional(partial);
        RcspDeviceInfo sdOnly;
        sdOnly.capabilities.sd = true;
        // The last value byte is 0x08 here, against 0x06 for USB plus SD in the full row.
        QTest::newRow("SD by bit 3, no USB") << response(0x03, hex("07040000000000 08")) << std::optional(sdOnly);
        RcspDeviceInfo truncated;
        truncated.protocol = "V1.2";
        // A declared length of 9 with only two bytes left ends parsing, but attributes already
        // read are kept.
        QTest::newRow("attribute past the end stops the walk")
            << response(0x03, hex("020012 090d00")) << std::optional(truncated);
        QTest::newRow("zero length stops the walk")
            << response(0x03, hex("020012 00 020605")) << std::optional(truncated);

        // Any non-zero status, an empty payload, a command frame or a different opcode all yield
        // no info at all.
        QTest::newRow("status 1") << response(0x03, hex("020012"), 1) << std::optional<RcspDeviceInfo>();
        QTest::newRow("empty payload") << response(0x03, {}) << std::optional<RcspDeviceInfo>();
        QTest::newRow("a command") << command(0x03, hex("020012")) << std::optional<RcspDeviceInfo>();
        QTest::newRow("another opcode") << response(0x07, hex("020012")) << std::optional<RcspDeviceInfo>();
    }
    void targetInfo()
    {
        QFETCH(RcspFrame, frame);
        QFETCH(std::optional<RcspDeviceInfo>, expected);
        const auto info = RcspParser::parseGetTargetInfo(frame);
        QCOMPARE(info.has_value(), expected.has_value());
        if (info) {
            // Comparing toString first gives a readable diff; operator== then catches fields the
            // text leaves out.
            QCOMPARE(info->toString(), expected->toString());
            QVERIFY(*info == *expected);
        }
    }

    void deviceInfoText()
    {
        RcspDeviceInfo info;
        info.vid = 0x05D6;
        info.pid = 0x3E8;
        info.uid = 1;
        info.capabilities.usb = true;
        // copyWith with a string sets the uuid shown in the text; with nullopt the copy equals the
        // original.
        const RcspDeviceInfo withUuid = info.copyWith(QStringLiteral("01 02"));
        QCOMPARE(withUuid.toString(),
                 QStringLiteral("DeviceInfo(vid=0x5d6, pid=0x3e8, uid=0x1, protocol=null, maxMtu=20, "
                                "version=null(0), uuid=01 02, capabilities=Capabilities(USB))"));
        QCOMPARE(info.copyWith(std::nullopt), info);
        QCOMPARE((DeviceCapabilities{true, true, false}.toString()), QStringLiteral("Capabilities(USB, SD)"));
    }

    void storages_data()
    {
        QTest::addColumn<RcspFrame>("frame");
        QTest::addColumn<QString>("expected");
        const QString usb0 = "StorageDevice(USB, type=USB, handle=0, online=true)";
        const QString sd01 = "StorageDevice(SD0, type=SD Card, handle=1, online=true)";
        const QString flash3 = "StorageDevice(Flash, type=Flash, handle=3, online=true)";

        // The reply's first payload byte is skipped, then attribute type 02 with mask 0x0b sets
        // bits 0, 1 and 3. With no handles given, each handle equals its bit number.
        QTest::newRow("reply skips its first byte; mask only")
            << response(0x07, hex("ff 02020b")) << QStringList{usb0, sd01, flash3}.join(';');
        // Length 0x11 holds the type, the mask and four 4-byte handles. Only mask bit 0 is set, so
        // only the first handle is used.
        QTest::newRow("mask with handles: only online bits")
            << response(0x07, hex("00 1102 01 0000aaaa 0000bbbb 0000cccc 0000dddd"))
            << "StorageDevice(USB, type=USB, handle=43690, online=true)";
        // Mask 0x0f asks for four devices but only two handles follow, so only two are listed.
        QTest::newRow("handles end early")
            << response(0x07, hex("00 0a02 0f 00000010 00000020"))
            << "StorageDevice(USB, type=USB, handle=16, online=true);"
               "StorageDevice(SD0, type=SD Card, handle=32, online=true)";
        // Fewer than four bytes after the mask give no handles. A mask with extra bytes then
        // yields nothing rather than falling back to the bare-mask form.
        QTest::newRow("2 to 4 value bytes give nothing") << response(0x07, hex("00 04020f0000")) << QString();
        // Opcode 0x09 as a plain frame has no leading byte to skip, so "020202" is read as mask
        // 0x02: SD0.
        QTest::newRow("notification reads from its first byte")
            << RcspFrame{0x09, false, false, 4, 0, hex("020202")} << sd01;
        // Type 01 is skipped. Mask 0x90 sets bits 4 and 7, which become LineIn and Reserved, each
        // with its bit number as handle.
        QTest::newRow("other attributes skipped, high bits")
            << response(0x07, hex("00 020155 020290"))
            << "StorageDevice(LineIn, type=LineIn, handle=4, online=true);"
               "StorageDevice(Reserved, type=SD Card, handle=7, online=true)";
        QTest::newRow("reply with status 1") << response(0x07, hex("ff 02020b"), 1) << QString();
        QTest::newRow("another opcode") << response(0x03, hex("ff 02020b")) << QString();
    }
    void storages()
    {
        QFETCH(RcspFrame, frame);
        QFETCH(QString, expected);
        QCOMPARE(describe(RcspParser::parseStorageDevices(frame)), expected);
    }

    void numberReplies_data()
    {
        QTest::addColumn<RcspFrame>("frame");
        // A negative expectation stands for no value; see how it becomes nullopt below.
        QTest::addColumn<qint64>("expected"); // -1: none
        // The value is ASCII decimal text; trailing NULs and surrounding blanks are ignored.
        QTest::newRow("digits then NULs") << response(0xFF, QByteArray("1234\0\0\0", 7)) << qint64(1234);
        QTest::newRow("blanks and NULs around") << response(0xFF, QByteArray("\0 56 \0", 6)) << qint64(56);
        // 2^33 shows the result is 64-bit, not truncated to 32 bits.
        QTest::newRow("beyond 32 bits") << response(0xFF, "8589934592") << qint64(8589934592);
        QTest::newRow("letters") << response(0xFF, "abc") << qint64(-1);
        QTest::newRow("only NULs") << response(0xFF, QByteArray(4, '\0')) << qint64(-1);
        QTest::newRow("empty") << response(0xFF, {}) << qint64(-1);
        QTest::newRow("status 1") << response(0xFF, "12", 1) << qint64(-1);
        QTest::newRow("a command") << command(0xFF, "12") << qint64(-1);
    }
    void numberReplies()
    {
        QFETCH(RcspFrame, frame);
        QFETCH(qint64, expected);
        // All three numeric parsers share one reading of the reply, so one row checks each of
        // them.
        const auto want = expected < 0 ? std::nullopt : std::optional(expected);
        QCOMPARE(RcspParser::parseFreeSpace(frame), want);
        QCOMPARE(RcspParser::parseTotalSpace(frame), want);
        QCOMPARE(RcspParser::parseFileSize(frame), want);
    }

    void uuid()
    {
        // The UUID comes back as upper-case hex bytes joined by spaces; an empty payload or
        // non-zero status gives nothing.
        QCOMPARE(RcspParser::parseDeviceUUID(response(0xFF, hex("0a1b2c"))), std::optional<QString>("0A 1B 2C"));
        QCOMPARE(RcspParser::parseDeviceUUID(response(0xFF, {})), std::nullopt);
        QCOMPARE(RcspParser::parseDeviceUUID(response(0xFF, hex("01"), 2)), std::nullopt);
    }

    void authenticateReply_data()
    {
        QTest::addColumn<RcspFrame>("frame");
        QTest::addColumn<int>("result");
        // The reply must start with 0xA5. The next byte 00 means success, 01 failed, and anything
        // else, too-short data or a bad status means error.
        QTest::newRow("A5 00") << response(0xFF, hex("a500")) << int(AuthenticateResult::success);
        QTest::newRow("A5 01") << response(0xFF, hex("a501")) << int(AuthenticateResult::failed);
        QTest::newRow("A5 07") << response(0xFF, hex("a507")) << int(AuthenticateResult::error);
        QTest::newRow("no leading A5") << response(0xFF, hex("0000")) << int(AuthenticateResult::error);
        QTest::newRow("one byte") << response(0xFF, hex("a5")) << int(AuthenticateResult::error);
        QTest::newRow("status 1") << response(0xFF, hex("a500"), 1) << int(AuthenticateResult::error);
    }
    void authenticateReply()
    {
        QFETCH(RcspFrame, frame);
        QFETCH(int, result);
        QCOMPARE(int(RcspParser::parseAuthenticateResponse(frame)), result);
        QCOMPARE(authenticateResultText(AuthenticateResult::failed), QStringLiteral("AuthenticateResult.failed"));
    }

    void deviceCommandsDuringUpload()
    {
        const RcspFrame stop{0x1C, false, false, 3, 0, {}};
        // A stop request is a device command; with no payload its reason is 0.
        QCOMPARE(RcspParser::parseStopTransferReason(stop), 0);
        QCOMPARE(RcspParser::parseStopTransferReason(RcspFrame{0x1C, false, false, 3, 0, hex("03")}), 3);
        // A response frame with the same opcode or a different opcode gives -1, not a reason.
        QCOMPARE(RcspParser::parseStopTransferReason(response(0x1C, {})), -1);
        QCOMPARE(RcspParser::parseStopTransferReason(RcspFrame{0x1E, false, false, 3, 0, {}}), -1);

        // The fields are status then result byte. An empty payload with status 2 still parses,
        // with result 0.
        QCOMPARE(RcspParser::parseFormatResponse(response(0x22, hex("01"))), std::optional(FormatResponse{0, 1}));
        QCOMPARE(RcspParser::parseFormatResponse(response(0x22, {}, 2)), std::optional(FormatResponse{2, 0}));
        QCOMPARE(RcspParser::parseFormatResponse(command(0x22, hex("01"))), std::nullopt);

        // Big-endian fields: 00, then 0x0100 = 256, then 0x00001000 = 4096. One byte fewer is
        // refused.
        QCOMPARE(RcspParser::parseTransferOpRequest(command(0x1D, hex("00 0100 00001000"))),
                 std::optional(LargeFileTransferOpRequest{0, 256, 4096}));
        QCOMPARE(RcspParser::parseTransferOpRequest(command(0x1D, hex("00 0100 000010"))), std::nullopt);
        QCOMPARE(RcspParser::parseTransferOpRequest(response(0x1D, hex("00 0100 00001000"))), std::nullopt);

        // Three little-endian 32-bit fields (0x1000, 1, 2), then a UTF-16LE name read up to the
        // zero unit. The trailing "6300" is not part of it.
        const auto name =
            RcspParser::parseGetNameRequest(command(0x20, hex("00100000 01000000 02000000 61006200 0000 6300")));
        QCOMPARE(name, std::optional(LargeFileTransferGetNameRequest{0x1000, 1, 2, QStringLiteral("ab")}));
        // Header only: the request still parses, but without a device name.
        QCOMPARE(RcspParser::parseGetNameRequest(command(0x20, hex("00100000 01000000 02000000")))->deviceName,
                 std::nullopt);
        QCOMPARE(RcspParser::parseGetNameRequest(command(0x20, hex("0010"))), std::nullopt);
    }

    void browseEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Each entry is a flag byte, a big-endian cluster, two more bytes, a name length and the
        // name. In these rows, flag bit 0 means file, bit 1 an 8-bit name, and bits 2 to 6 the
        // storage index (0x07 gives 1, 0x7f gives 31).
        QTest::newRow("8-bit name on storage 1, zero bytes left out")
            << hex("07 0000000c 0000 04 61006232") << "ab2|file|12|1";
        QTest::newRow("UTF-16 name ends at a zero unit")
            << hex("01 00000020 ffff 08 4c6b2e006d00 0000") << QString::fromUtf8("歌.m|file|32|0");
        // Flag 00 reads the name as UTF-16; the third byte cannot form a unit and is dropped.
        QTest::newRow("odd last byte ignored") << hex("00 00000001 0000 03 610062") << "a|dir|1|0";
        QTest::newRow("empty name, then a second entry")
            << hex("00 00000001 0000 00  7f ffffffff 0000 01 7a") << "|dir|1|0;z|file|4294967295|31";
        // The second entry's header is cut off, so parsing stops after the first.
        QTest::newRow("incomplete header stops") << hex("02 00000005 0000 01 41  01 0000") << "A|dir|5|0";
        // A name longer than the bytes left drops that entry.
        QTest::newRow("name past the end stops") << hex("02 00000005 0000 05 4142") << QString();
    }
    void browseEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(describe(FileInfo::parseAll(bytes)), expected);
    }

    void recordEqualityAndText()
    {
        const FileInfo a{"a", true, 7, 0};
        const FileInfo b{"b", false, 7, 0};
        const FileInfo onOtherStorage{"a", true, 7, 1};
        // Equality and hash use cluster and storage index only; name and the file flag do not
        // count.
        QVERIFY(a == b);
        QVERIFY(!(a == onOtherStorage));
        QCOMPARE(qHash(a), qHash(b));
        // The text labels files 文件 and folders 文件夹.
        QCOMPARE(a.toString(), QStringLiteral("FileInfo(文件: a, cluster=7)"));
        QCOMPARE(b.toString(), QStringLiteral("FileInfo(文件夹: b, cluster=7)"));
        QCOMPARE((FileBrowseResult{{a, b}, true, 11}.toString()),
                 QStringLiteral("FileBrowseResult(files=2, isEnd=true, offset=11)"));

        // forBit(1, 9) gives the SD0 device with handle 9. Equality ignores the name but not the
        // handle.
        const StorageDevice sd = StorageDevice::forBit(1, 9);
        StorageDevice renamed = sd;
        renamed.name = "other";
        QVERIFY(sd == renamed);
        QVERIFY(!(sd == StorageDevice::forBit(1, 10)));
        QCOMPARE(qHash(sd), qHash(renamed));
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        // A total of 0 gives 0%, not a division by zero.
        QTest::newRow("nothing to send") << qint64(0) << qint64(0) << 0;
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
        // 1/8 is 12.5%, which rounds to 13.
        QTest::newRow("half rounds up") << qint64(1) << qint64(8) << 13;
        // Totals beyond 32 bits still give 100.
        QTest::newRow("all") << qint64(5000000000) << qint64(5000000000) << 100;
    }
    void progress()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE((TransferProgress{sent, total}.percent()), percent);
        // The text shows sent/total and the rounded percent.
        QCOMPARE((TransferProgress{1, 3}.toString()), QStringLiteral("TransferProgress(1/3, 33%)"));
    }

    void secondaryCode()
    {
        const RcspSecondaryCodeParams params{hex("11223344556677"), 3, 0x1D, 0x5A};
        // A fixed known-answer vector; any change to the code derivation shows up as a different
        // hex result.
        const auto code = RcspParser::generateAuthCode(hex("00112233445566778899aabbccddeeff"), params);
        QVERIFY(code.isOk());
        QCOMPARE(code.value().toHex(), QByteArray("e2de0c465662805217aaafa26386c3b7"));

        // A UUID shorter than 16 bytes is refused with this message.
        const auto refused = RcspParser::generateAuthCode(QByteArray(15, '\0'), params);
        QVERIFY(refused.isErr());
        QCOMPARE(refused.error(), QStringLiteral("UUID must be 16 bytes"));
    }
};

QTEST_GUILESS_MAIN(TestRcspPayloads)
#include "test_rcsp_payloads.moc"
