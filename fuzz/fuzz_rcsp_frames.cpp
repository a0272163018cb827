// The loudspeaker's notification stream: the frame reader, whole and cut into notifications, and
// every reply parser over every frame it gives.
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "fuzz_check.h"

#include <cstdint>

namespace {
void readEveryWay(const RcspFrame &frame)
{
    (void)frame.toString();
    (void)RcspParser::parseGetTargetInfo(frame);
    (void)RcspParser::parseStorageDevices(frame);
    (void)RcspParser::parseFreeSpace(frame);
    (void)RcspParser::parseTotalSpace(frame);
    (void)RcspParser::parseFileSize(frame);
    (void)RcspParser::parseDeviceUUID(frame);
    (void)RcspParser::parseAuthenticateResponse(frame);
    (void)RcspParser::parseStopTransferReason(frame);
    (void)RcspParser::parseFormatResponse(frame);
    (void)RcspParser::parseTransferOpRequest(frame);
    (void)RcspParser::parseGetNameRequest(frame);
    const RcspSecondaryCodeParams params{QByteArray(7, '\x5a'), 3, 17, 29};
    const auto code = RcspParser::generateAuthCode(frame.data, params);
    FUZZ_CHECK(code.isOk() == (frame.data.size() == 16));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView stream(reinterpret_cast<const char *>(data), qsizetype(size));

    RcspFrameCodec whole;
    const QList<RcspFrame> frames = whole.parseData(stream);

    // Notifications of 1..32 bytes, their sizes taken from the bytes themselves.
    RcspFrameCodec cut;
    QList<RcspFrame> cutFrames;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(1 + (quint8(stream[at]) & 0x1f), stream.size() - at);
        cutFrames += cut.parseData(stream.sliced(at, n));
        FUZZ_CHECK(cut.bufferedSize() <= at + n);
        at += n;
    }
    // No cut changes what is read, nor whether the reader waits inside a frame.
    FUZZ_CHECK(frames == cutFrames);
    FUZZ_CHECK(whole.isInsideFrame() == cut.isInsideFrame());

    for (const RcspFrame &frame : frames) {
        readEveryWay(frame);
        // A frame built from what was read reads back the same.
        RcspFrameCodec builder;
        const QByteArray bytes = builder.buildFrame(
            frame.opCode, {frame.data, frame.isResponse, frame.needResponse, frame.sn, frame.status});
        RcspFrameCodec again;
        const QList<RcspFrame> reread = again.parseData(bytes);
        FUZZ_CHECK(reread.size() == 1 && reread.first() == frame);
    }
    return 0;
}
