/*
 * Tests the RCSP frame codec, the opcode names and the CRC-16 with Qt Test's data-driven rows. As
 * the expected bytes show, a frame is FE DC BA, a flag byte (C0 for a command wanting a reply, 80
 * for one that doesn't, 00 for a response), the opcode, a big-endian length, then the sn for a
 * command or the status and sn for a response, the payload, and a closing EF. The length counts
 * everything from the sn or status to the payload's end, so a frame takes 8 bytes plus its length.
 * buildFrame rows pin exact bytes, parseData rows feed chunked streams and check both the frames
 * and what stays buffered, and a seeded random stream checks that building and parsing round-trip.
 */
#include "features/device/services/jieli_rcsp/protocol/crc16.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "support/test_bytes.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// Frames as their text form, which shows every field.
QStringList describe(const QList<RcspFrame> &frames)
{
    QStringList out;
    for (const RcspFrame &f : frames)
        out << f.toString() + (f.needResponse ? QStringLiteral(" +need") : QString());
    return out;
}
} // namespace

class TestRcspCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buildFrame_data()
    {
        QTest::addColumn<int>("opCode");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("isResponse");
        QTest::addColumn<bool>("needResponse");
        QTest::addColumn<int>("sn");      // -1: take the counter's next number
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");

        // Length 1 is the sn byte alone, so the frame is 8 + 1 = 9 bytes; the sn is 00 because a
        // fresh codec's counter starts at 0.
        QTest::newRow("command without payload is 9 bytes, length 1")
            << 0x07 << QByteArray() << false << true << -1 << 0 << hex("fedcba c0 07 0001 00 ef");
        // A response's length covers status and sn, so 2 with no payload and 8 + 2 = 10 bytes in
        // all.
        QTest::newRow("response without payload is 10 bytes, length 2")
            << 0x1C << QByteArray() << true << false << 0x33 << 0 << hex("fedcba 00 1c 0002 00 33 ef");
        // Without need-response the flag drops from C0 to 80; length 4 is the sn plus three
        // payload bytes.
        QTest::newRow("command without response")
            << 0x01 << hex("1d0001") << false << false << -1 << 0 << hex("fedcba 80 01 0004 00 1d0001 ef");
        // needResponse is asked for but the flag stays 00, and the status byte 01 comes before the
        // sn 09.
        QTest::newRow("response never carries bit 6, status before sn")
            << 0x20 << hex("5c55") << true << true << 9 << 1 << hex("fedcba 00 20 0004 01 09 5c55 ef");
        // Opcode 0x1FF, sn 0x105 and status 0x102 keep only their low byte: FF, 05 and 02.
        QTest::newRow("values cut to field width")
            << 0x1FF << QByteArray() << true << false << 0x105 << 0x102 << hex("fedcba 00 ff 0002 02 05 ef");
        // 300 payload bytes plus the sn give 301 = 0x012D, written high byte first.
        QTest::newRow("length is big-endian")
            << 0xFF << QByteArray(300, 'x') << false << true << 7 << 0
            << hex("fedcba c0 ff 012d 07") + QByteArray(300, 'x') + hex("ef");
    }
    void buildFrame()
    {
        QFETCH(int, opCode);
        QFETCH(QByteArray, data);
        QFETCH(bool, isResponse);
        QFETCH(bool, needResponse);
        QFETCH(int, sn);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);

        RcspFrameCodec codec;
        RcspFrameOptions options{data, isResponse, needResponse, std::nullopt, status};
        // Only a non-negative sn is set; otherwise opCodeSn stays std::nullopt and the codec draws
        // the next counter value.
        if (sn >= 0)
            options.opCodeSn = sn;
        // Comparing spaced hex strings makes a failure print the two frames byte by byte.
        QCOMPARE(codec.buildFrame(opCode, options).toHex(' '), expected.toHex(' '));
    }

    void sequenceCounterWrapsAndEchoesLeaveItAlone()
    {
        RcspFrameCodec codec;
        // From 0 the counter hands out 0 to 254 here, so the next value is 255.
        for (int i = 0; i < 255; ++i)
            codec.nextOpCodeSn();
        // A command's sn sits at index 7, after three marker bytes, flag, opcode and two length
        // bytes.
        QCOMPARE(quint8(codec.buildFrame(0x07)[7]), 255);
        // An echoed number does not advance the counter.
        QCOMPARE(quint8(codec.buildFrame(0x1C, {.isResponse = true, .opCodeSn = 200})[8]), 200);
        // The response above echoed 200 without using the counter, so this command gets the value
        // after 255, which wraps to 0.
        QCOMPARE(quint8(codec.buildFrame(0x07)[7]), 0);
        QCOMPARE(codec.nextOpCodeSn(), 1);

        // resetOpCodeSn only restarts the counter; the buffer is checked by reset() below.
        codec.resetOpCodeSn();
        QCOMPARE(codec.nextOpCodeSn(), 0);

        codec.nextOpCodeSn();
        // Six bytes are fewer than the 9 a frame needs, so they stay buffered and no frame comes
        // out.
        codec.parseData(hex("fedcba c0 0c"));
        QVERIFY(codec.bufferedSize() > 0);
        // reset() empties the buffer and also restarts the counter that was advanced once above.
        codec.reset();
        QCOMPARE(codec.bufferedSize(), 0);
        QCOMPARE(codec.nextOpCodeSn(), 0);
    }

    // Each row feeds the chunks in order; `perCall` is the number of frames each call gives.
    void parseData_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("perCall");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("leftOver");

        // Command with sn 0x0C and five FF bytes: length 6, 14 bytes in all.
        const QByteArray cmd = hex("fedcba c0 07 0006 0c ffffffffff ef");
        // Response for the same opcode with status 0, sn 0x0C and payload 02 03.
        const QByteArray rsp = hex("fedcba 00 07 0004 00 0c 0203 ef");
        const QString cmdText = "RcspFrame[CMD] GetSysInfo SN=12 Data=[FF FF FF FF FF] +need";
        const QString rspText = "RcspFrame[RSP] GetSysInfo SN=12 Status=0 Data=[02 03]";

        QTest::newRow("one command") << QList{cmd} << QList{1} << QStringList{cmdText} << 0;
        QTest::newRow("one response") << QList{rsp} << QList{1} << QStringList{rspText} << 0;
        // A command's length 2 holds the sn 05 and a one-byte payload 00, and commands print no
        // status.
        QTest::newRow("device command without response, status 0")
            << QList{hex("fedcba 80 1c 0002 05 00 ef")} << QList{1}
            << QStringList{"RcspFrame[CMD] StopLargeFileTransfer SN=5 Data=[00]"} << 0;
        QTest::newRow("two frames coalesced, in order")
            << QList{rsp + cmd} << QList{2} << QStringList{rspText, cmdText} << 0;
        // Five bytes end inside the header, so the first call yields nothing and the second
        // completes the frame.
        QTest::newRow("split over two notifications comes from the second")
            << QList{cmd.left(5), cmd.mid(5)} << QList{0, 1} << QStringList{cmdText} << 0;
        // Even a marker cut after its first and second byte is rebuilt from the buffer.
        QTest::newRow("split inside the marker")
            << QList{cmd.left(1), cmd.mid(1, 1), cmd.mid(2)} << QList{0, 0, 1} << QStringList{cmdText} << 0;
        QTest::newRow("frame and a half, then the rest")
            << QList{rsp + cmd.left(10), cmd.mid(10)} << QList{1, 1} << QStringList{rspText, cmdText} << 0;
        QTest::newRow("leading garbage skipped")
            << QList{hex("0102fe03dc") + rsp} << QList{1} << QStringList{rspText} << 0;
        // Nine bytes are enough to scan; with no marker, all but the last two are dropped, since
        // those two could be the start of a marker.
        QTest::newRow("9 bytes without marker: all but the last two dropped")
            << QList{hex("010203040506070809")} << QList{0} << QStringList{} << 2;
        // The last two garbage-chunk bytes FE DC are kept, and the next chunk supplies BA and the
        // rest of the response.
        QTest::newRow("marker split after garbage survives")
            << QList{hex("0102030405060708fedc"), rsp.mid(2)} << QList{0, 1} << QStringList{rspText} << 0;
        // Below 9 bytes the codec does not scan at all, so all eight stay buffered.
        QTest::newRow("fewer than 9 bytes stay untouched")
            << QList{hex("0102030405060708")} << QList{0} << QStringList{} << 8;
        // Twelve of fourteen bytes: the header is valid, so everything waits for the rest.
        QTest::newRow("incomplete frame waits") << QList{cmd.left(12)} << QList{0} << QStringList{} << 12;
        // Length 3 puts the end byte at index 10, which is 04 instead of EF; the codec gives up
        // one byte and rescans, finding the response behind it.
        QTest::newRow("wrong end byte costs one byte, then the real frame")
            << QList{hex("fedcba c0 07 0003 01 020304") + rsp} << QList{1} << QStringList{rspText} << 0;
        // The first chunk is 7 bytes and waits; with the next, its end byte would be the real
        // frame's FE, not EF, so one byte goes and the real command follows.
        QTest::newRow("false marker in garbage, real frame right behind")
            << QList{hex("fedcba c0 07 0001"), hex("00") + cmd} << QList{0, 1} << QStringList{cmdText} << 0;
        // A response needs at least status and sn, so length 1 is rejected and the scan goes on to
        // the real response.
        QTest::newRow("response of length 1 dropped")
            << QList{hex("fedcba 00 07 0001 00 ef") + rsp} << QList{1} << QStringList{rspText} << 0;
        // A command needs at least its sn, so length 0 is rejected in the same way.
        QTest::newRow("command of length 0 dropped")
            << QList{hex("fedcba c0 07 0000 ef") + cmd} << QList{1} << QStringList{cmdText} << 0;
    }
    void parseData()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, perCall);
        QFETCH(QStringList, frames);
        QFETCH(int, leftOver);

        RcspFrameCodec codec;
        QList<RcspFrame> all;
        // perCall[i] checks how many frames each chunk alone completes, not only the total.
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const QList<RcspFrame> got = codec.parseData(chunks[i]);
            QCOMPARE(got.size(), perCall[i]);
            all += got;
        }
        QCOMPARE(describe(all), frames);
        // leftOver is what the codec still holds after the last chunk.
        QCOMPARE(codec.bufferedSize(), qsizetype(leftOver));
    }

    // A long stream of built frames with marker-free garbage between them, cut at random points,
    // gives back exactly the frames that went in.
    void randomlySplitStreamRoundTrips()
    {
        // A fixed seed keeps the stream and its cuts the same on every run.
        QRandomGenerator rng(7);
        RcspFrameCodec builder;
        QList<RcspFrame> sent;
        QByteArray stream;
        for (int i = 0; i < 400; ++i) {
            RcspFrame f;
            f.opCode = rng.bounded(256);
            f.isResponse = rng.bounded(2) == 0;
            // needResponse only on commands and status only on responses, because the codec writes
            // neither otherwise and the parsed frames must compare equal to these.
            f.needResponse = !f.isResponse && rng.bounded(2) == 0;
            f.status = f.isResponse ? rng.bounded(3) : 0;
            f.sn = rng.bounded(256);
            // Payloads of 0 to 299 random bytes, which may themselves hold marker or end bytes.
            f.data = QByteArray(rng.bounded(300), Qt::Uninitialized);
            for (char &c : f.data)
                c = char(rng.bounded(256));
            if (i % 5 == 0)
                f.data += hex("fedcba"); // markers inside a payload must not confuse the parser
            // The filler 0x55 holds no marker byte and is 1 to 11 bytes long, so the parser drops
            // it by scanning alone.
            if (i % 7 == 0)
                stream += QByteArray(rng.bounded(1, 12), '\x55');
            // The sn is given explicitly, so the builder's own counter plays no part.
            stream += builder.buildFrame(f.opCode, {f.data, f.isResponse, f.needResponse, f.sn, f.status});
            sent << f;
        }

        // A fresh codec parses, so no state is shared with the builder.
        RcspFrameCodec codec;
        QList<RcspFrame> got;
        for (qsizetype at = 0; at < stream.size();) {
            // Each cut is 1 to 63 bytes, clamped to what is left of the stream.
            const qsizetype n = std::min<qsizetype>(rng.bounded(1, 64), stream.size() - at);
            got += codec.parseData(QByteArrayView(stream).sliced(at, n));
            at += n;
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        // Ending on a complete frame leaves nothing buffered.
        QCOMPARE(codec.bufferedSize(), 0);
    }

    void insideFrame_data()
    {
        QTest::addColumn<QByteArray>("fed");
        QTest::addColumn<bool>("inside");
        QTest::newRow("empty") << QByteArray() << false;
        // A marker followed by part of a header counts as being inside a frame.
        QTest::newRow("header of a frame") << hex("fedcba c0 07") << true;
        QTest::newRow("garbage then marker start") << hex("0102 fedcba") << true;
        // A trailing FE DC, or a lone FE below, could begin a marker, so it counts as inside.
        QTest::newRow("trailing FE DC") << hex("0102030405060708 fedc") << true;
        QTest::newRow("trailing FE") << hex("0102 fe") << true;
        QTest::newRow("garbage only") << hex("010203") << false;
        QTest::newRow("whole frame consumed") << hex("fedcba c0 07 0001 00 ef") << false;
        // A command declaring length 0 is rejected as soon as its header is seen, so what follows
        // does not make it inside.
        QTest::newRow("command declaring length 0, after garbage")
            << hex("0102 fedcba c0 07 0000 55") << false;
        QTest::newRow("command declaring length 0, nothing after") << hex("fedcba c0 07 0000") << false;
        QTest::newRow("response declaring length 1") << hex("fedcba 00 07 0001 00") << false;
        // Length 1 is valid for a command, so the codec still waits for the EF.
        QTest::newRow("shortest command still waits for its end") << hex("fedcba c0 07 0001 00") << true;
    }
    // The answer is the same whatever the cuts: in one piece, in any two, byte by byte.
    void insideFrame()
    {
        QFETCH(QByteArray, fed);
        QFETCH(bool, inside);
        RcspFrameCodec whole;
        whole.parseData(fed);
        QCOMPARE(whole.isInsideFrame(), inside);
        // Each cut from 1 to size - 1 splits the input into two calls on a fresh codec; the cut
        // number goes into the failure message.
        for (qsizetype cut = 1; cut < fed.size(); ++cut) {
            RcspFrameCodec codec;
            codec.parseData(fed.left(cut));
            codec.parseData(fed.mid(cut));
            QVERIFY2(codec.isInsideFrame() == inside, qPrintable(QString::number(cut)));
        }
        // The byte-by-byte run feeds one-byte views of the loop variable.
        RcspFrameCodec bytes;
        for (const char b : fed)
            bytes.parseData(QByteArrayView(&b, 1));
        QCOMPARE(bytes.isInsideFrame(), inside);
    }

    void opCodeNames_data()
    {
        QTest::addColumn<int>("opCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("01") << 0x01 << "Data";
        QTest::newRow("03") << 0x03 << "GetTargetInfo";
        QTest::newRow("07") << 0x07 << "GetSysInfo";
        QTest::newRow("09") << 0x09 << "SysInfoAutoUpdate";
        QTest::newRow("0C") << 0x0C << "StartFileBrowse";
        QTest::newRow("0D") << 0x0D << "StopFileBrowse";
        QTest::newRow("1B") << 0x1B << "StartLargeFileTransfer";
        QTest::newRow("1C") << 0x1C << "StopLargeFileTransfer";
        QTest::newRow("1D") << 0x1D << "LargeFileTransferOp";
        QTest::newRow("1E") << 0x1E << "CancelLargeFileTransfer";
        QTest::newRow("1F") << 0x1F << "FileBrowseDelete";
        QTest::newRow("20") << 0x20 << "LargeFileTransferGetName";
        QTest::newRow("21") << 0x21 << "NotifyPrepareEnv";
        QTest::newRow("22") << 0x22 << "FormatDevice";
        QTest::newRow("C2") << 0xC2 << "AdvDeviceNotify";
        QTest::newRow("FF") << 0xFF << "CustomCommand";
        // Unknown opcodes come back as 0x with upper-case hex digits and no padding.
        QTest::newRow("unknown 05") << 0x05 << "0x5";
        QTest::newRow("unknown A1") << 0xA1 << "0xA1";
        QTest::newRow("unknown 00") << 0x00 << "0x0";
    }
    void opCodeNames()
    {
        QFETCH(int, opCode);
        QFETCH(QString, name);
        QCOMPARE(RcspOpCode::getName(opCode), name);
    }

    void crc16_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        // This is the check value of the CRC-16 that the bitwise lambda further down defines:
        // polynomial 0x1021, start value 0.
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("one byte") << QByteArray("A") << 0x58E5;
        // Four rounds of 0 to 255 give 1024 bytes.
        QByteArray all;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 256; ++i)
                all.append(char(i));
        QTest::newRow("every byte value") << all << 0xC2E0;
    }
    void crc16()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(int(CRC16::calculate(bytes)), crc);
    }

    // Folding several bytes at once must give what the definition gives one bit at a time, for
    // every length around the fold's width, and a file checked piece by piece what it gives whole.
    void crc16MatchesTheBitwiseDefinition()
    {
        // Reference: each byte is XORed into the high byte, then eight shifts, each XORing in
        // 0x1021 when the top bit falls out.
        const auto bitwise = [](QByteArrayView bytes) {
            quint16 crc = 0;
            for (const char c : bytes) {
                crc ^= quint16(quint8(c) << 8);
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
            }
            return crc;
        };
        QByteArray bytes;
        quint32 seed = 12345;
        for (int i = 0; i < 1500; ++i) {
            // A fixed linear congruential sequence gives 1500 repeatable bytes, taking bits 16 to
            // 23 of each state.
            seed = seed * 1103515245u + 12345u;
            bytes.append(char(seed >> 16));
        }
        // Lengths 0 to 40 cover inputs shorter than, equal to and longer than any block the fast
        // path folds at once.
        for (int length = 0; length <= 40; ++length)
            QCOMPARE(CRC16::calculate(QByteArrayView(bytes).first(length)), bitwise(QByteArrayView(bytes).first(length)));
        const quint16 whole = CRC16::calculate(bytes);
        QCOMPARE(whole, bitwise(bytes));
        for (const int cut : {1, 7, 8, 9, 333, 1499}) {
            const QByteArrayView view(bytes);
            // update continues from a previous CRC, so the CRC of the first part updated with the
            // rest must equal the CRC of the whole, here for cuts that include a single byte on
            // either side.
            QCOMPARE(CRC16::update(CRC16::calculate(view.first(cut)), view.sliced(cut)), whole);
        }
    }
};

QTEST_GUILESS_MAIN(TestRcspCodec)
#include "test_rcsp_codec.moc"
