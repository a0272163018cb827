#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"

#include <cstring>

namespace {
constexpr quint8 Marker0 = 0xFE;
constexpr quint8 Marker1 = 0xDC;
constexpr quint8 Marker2 = 0xBA;
constexpr quint8 EndMarker = 0xEF;

// Index of the first complete start marker at or after `from`, or -1.
qsizetype findMarker(const quint8 *d, qsizetype from, qsizetype size)
{
    qsizetype i = from;
    while (i + 3 <= size) {
        const void *hit = std::memchr(d + i, Marker0, size_t(size - 2 - i));
        if (!hit)
            return -1;
        i = static_cast<const quint8 *>(hit) - d;
        if (d[i + 1] == Marker1 && d[i + 2] == Marker2)
            return i;
        ++i;
    }
    return -1;
}
} // namespace

QByteArray RcspFrameCodec::buildFrame(int opCode, const RcspFrameOptions &options)
{
    const int sn = options.opCodeSn ? *options.opCodeSn : nextOpCodeSn();
    const qsizetype payloadSize = options.data.size();
    const qsizetype length = payloadSize + 1 + (options.isResponse ? 1 : 0);

    QByteArray frame(length + 8, Qt::Uninitialized);
    auto *d = reinterpret_cast<quint8 *>(frame.data());
    d[0] = Marker0;
    d[1] = Marker1;
    d[2] = Marker2;
    d[3] = options.isResponse ? 0x00 : (options.needResponse ? 0xC0 : 0x80);
    d[4] = quint8(opCode);
    d[5] = quint8(length >> 8);
    d[6] = quint8(length);
    qsizetype at = 7;
    if (options.isResponse)
        d[at++] = quint8(options.status);
    d[at++] = quint8(sn);
    if (payloadSize > 0)
        std::memcpy(d + at, options.data.constData(), size_t(payloadSize));
    d[length + 7] = EndMarker;
    return frame;
}

int RcspFrameCodec::nextOpCodeSn()
{
    const int sn = m_sn;
    m_sn = (m_sn + 1) & 0xFF;
    return sn;
}

void RcspFrameCodec::resetOpCodeSn()
{
    m_sn = 0;
}

void RcspFrameCodec::reset()
{
    m_buffer.clear();
    resetOpCodeSn();
}

QList<RcspFrame> RcspFrameCodec::parseData(QByteArrayView bytes)
{
    QList<RcspFrame> frames;
    if (m_buffer.isEmpty()) {
        // Common case: nothing pending, so frames are read straight from the notification and
        // only an unfinished tail is kept.
        const auto *d = reinterpret_cast<const quint8 *>(bytes.data());
        const qsizetype consumed = parseFrames(d, bytes.size(), frames);
        if (consumed < bytes.size())
            m_buffer = bytes.sliced(consumed).toByteArray();
        return frames;
    }
    m_buffer.append(bytes);
    const qsizetype consumed =
        parseFrames(reinterpret_cast<const quint8 *>(m_buffer.constData()), m_buffer.size(), frames);
    if (consumed >= m_buffer.size())
        m_buffer.clear();
    else if (consumed > 0)
        m_buffer.remove(0, consumed);
    return frames;
}

qsizetype RcspFrameCodec::parseFrames(const quint8 *d, qsizetype size, QList<RcspFrame> &frames)
{
    // Every candidate is decided as soon as the bytes that decide it are there, so the frames and
    // what stays buffered never depend on how the stream was cut into notifications.
    qsizetype head = 0;
    while (true) {
        const qsizetype at = findMarker(d, head, size);
        if (at < 0) {
            // Keep the last two bytes: they may be the first two of a marker split across
            // notifications. Fewer bytes than a frame are kept as they are.
            return size - head >= MinFrameSize ? size - 2 : head;
        }
        head = at;
        if (size - head < 7)
            break; // the length has not arrived
        const qsizetype length = (qsizetype(d[head + 5]) << 8) | d[head + 6];
        const quint8 flags = d[head + 3];
        const bool isResponse = (flags & 0x80) == 0;
        // Status and sequence number of a response, the sequence number alone of a command.
        const qsizetype fixed = isResponse ? 2 : 1;
        if (length < fixed) {
            ++head; // no frame of its kind is that short: a false marker, decided now
            continue;
        }
        if (size - head < length + 8)
            break;
        if (d[head + 7 + length] != EndMarker) {
            ++head; // a false marker: search again from the next byte
            continue;
        }
        RcspFrame &frame = frames.emplace_back();
        frame.opCode = d[head + 4];
        frame.isResponse = isResponse;
        frame.needResponse = (flags & 0x40) != 0;
        frame.status = isResponse ? d[head + 7] : 0;
        frame.sn = d[head + 6 + fixed];
        frame.data = QByteArray(reinterpret_cast<const char *>(d + head + 7 + fixed), length - fixed);
        head += length + 8;
    }
    return head;
}

bool RcspFrameCodec::isInsideFrame() const
{
    const auto *d = reinterpret_cast<const quint8 *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    if (findMarker(d, 0, size) >= 0)
        return true;
    if (size >= 2 && d[size - 2] == Marker0 && d[size - 1] == Marker1)
        return true;
    return size >= 1 && d[size - 1] == Marker0;
}
