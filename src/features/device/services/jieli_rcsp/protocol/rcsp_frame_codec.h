#pragma once

#include "features/device/services/jieli_rcsp/protocol/rcsp_frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// How buildFrame lays out one frame. Defaults: a command that expects a response, empty payload,
// next sequence number. Used with designated initializers:
//   codec.buildFrame(RcspOpCode::Data, {.data = payload, .needResponse = false});
struct RcspFrameOptions {
    QByteArray data = {};
    bool isResponse = false;
    bool needResponse = true;
    // Given: that sequence number is written (a response echoes the device's) and the counter
    // stays put. Absent: the codec's next number.
    std::optional<int> opCodeSn = std::nullopt;
    int status = 0;
};

// Builds outgoing frames and cuts incoming ones out of the notification byte stream. One per
// connection: every frame of the connection draws its sequence number from this counter, and the
// receive buffer keeps a frame that is split over several notifications.
class RcspFrameCodec {
public:
    static constexpr int MinFrameSize = 9;

    QByteArray buildFrame(int opCode, const RcspFrameOptions &options = {});

    // Gives the counter and advances it (wrapping 255 -> 0).
    int nextOpCodeSn();
    void resetOpCodeSn();
    // Empties the receive buffer, then resets the counter (cleanup after a disconnection).
    void reset();

    // Appends the bytes to the receive buffer and gives every complete frame it now holds, in
    // stream order. Never fails: garbage is skipped, incomplete frames wait for more bytes.
    QList<RcspFrame> parseData(QByteArrayView bytes);

    // Bytes waiting in the receive buffer.
    qsizetype bufferedSize() const { return m_buffer.size(); }
    // True when the buffer holds the start (or a possible start) of a frame, so the next
    // notification may be its continuation rather than a message of its own.
    bool isInsideFrame() const;

private:
    // Appends the complete frames of d[0, size) and gives the number of bytes used up.
    static qsizetype parseFrames(const quint8 *d, qsizetype size, QList<RcspFrame> &frames);

    int m_sn = 0;
    QByteArray m_buffer;
};
