/*
 * Simulates a Bluetooth loudspeaker peripheral on a SimDevice that speaks RCSP frames, answering
 * authentication messages, commands, file browsing, delete, format and large-file uploads from an
 * in-memory file system kept per storage bit. Incoming bytes enter through onWrite and are either
 * raw authentication messages or frames parsed by m_codec; handleFrame then routes each frame to
 * handleResponse, handleDataPacket or handleCommand. Every reply passes through reply,
 * enqueueFrame or enqueueRaw into m_outbox, and scheduleFlush queues one flush that cuts the
 * queued bytes into notifications. Timed work runs through later and is tied to m_linkScope, which
 * resetLinkState ends on every connect and disconnect so that callbacks from an older link do
 * nothing. At most one upload is open at a time: its state lives in Transfer, and its observable
 * record is the matching entry in uploads.
 */
#include "devsim/sim_loudspeaker.h"

#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/protocol/crc16.h"
#include "features/device/services/jieli_rcsp/protocol/e1_cipher.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_authenticator.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_command_builder.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "shared/services/clock.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// Sub-command codes carried in the first data byte of a CustomCommand frame; onCustom switches on
// them.
constexpr int SubUuid = 0xA1;
constexpr int SubFreeSpace = 0xA2;
constexpr int SubTotalSpace = 0xA3;
constexpr int SubFileSize = 0xA4;
constexpr int SubAuthenticate = 0xA5;

// A name request answered this often ends the transfer whatever the mode (a client that never
// gives up would otherwise keep the simulation busy for ever).
constexpr int NameRequestLimit = 1100;

// Big-endian, two bytes; any bits of v above the low 16 are lost when the shifted values are cast
// to char.
void appendU16(QByteArray &out, quint32 v)
{
    out.append(char(v >> 8)).append(char(v));
}

void appendU32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Little-endian counterpart of appendU32, used only for the name-request payload built in askName.
void appendU32Le(QByteArray &out, quint32 v)
{
    out.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
}

// No bounds check: callers must make sure that at and at + 1 are inside b, as the size tests in
// the handlers do.
quint32 readU16(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 8) | quint8(b[at + 1]);
}

quint32 readU32(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
         | quint8(b[at + 3]);
}

// Appends one attribute as length, type, value, where the length byte counts the type byte plus
// the value: a 4-byte value gets length 5. The length is cast to char, so only its low 8 bits
// survive.
void appendAttribute(QByteArray &out, int type, const QByteArray &value)
{
    out.append(char(value.size() + 1)).append(char(type)).append(value);
}

// "\U" + UTF-16LE + 00 00 → the name; none when the marker is missing.
std::optional<QString> readUtf16Name(const QByteArray &bytes, qsizetype at)
{
    if (bytes.size() < at + 2 || bytes[at] != '\\' || bytes[at + 1] != 'U')
        return std::nullopt;
    return FileInfo::decodeUtf16Le(QByteArrayView(bytes).sliced(at + 2));
}
} // namespace

// ---- records ----

QMap<int, QByteArray> SimAdvertising::manufacturerData() const
{
    // A size of zero or less means no manufacturer data. Otherwise the layout is 01 02, pid low
    // then high byte, 00, up to six MAC bytes, then zero padding; data.left(size) cuts it down
    // when size is smaller, so a size of 8 keeps the five fixed bytes and three MAC bytes.
    if (size <= 0)
        return {};
    QByteArray data;
    data.append('\x01').append('\x02').append(char(pid & 0xFF)).append(char(pid >> 8)).append('\x00');
    data.append(mac.left(6));
    while (data.size() < size)
        data.append('\x00');
    return {{companyId, data.left(size)}};
}

QString SimAdvertising::macText() const
{
    // toHex(':') puts a colon between byte pairs, and upper-casing gives text such as
    // "AA:BB:CC:DD:EE:FF".
    return QString::fromLatin1(mac.toHex(':').toUpper());
}

// Each set field becomes one attribute and unset fields are left out, always in the fixed type
// order 0x00, 0x02, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0D, 0x11.
QByteArray SimTargetInfo::encode() const
{
    QByteArray out;
    if (protocol)
        appendAttribute(out, 0x00, QByteArray(1, char(*protocol)));
    if (address2)
        appendAttribute(out, 0x02, *address2);
    if (attribute4) {
        QByteArray v;
        // Four big-endian bytes, optionally followed by a zero byte and the capabilities byte;
        // capabilities are never sent when attribute4 is unset.
        appendU32(v, *attribute4);
        if (capabilities)
            v.append('\x00').append(char(*capabilities));
        appendAttribute(out, 0x04, v);
    }
    if (version)
        appendAttribute(out, 0x05, *version);
    if (sdkType)
        appendAttribute(out, 0x06, QByteArray(1, char(*sdkType)));
    if (includeIds) {
        QByteArray v;
        // The short form is uid then pid (4 bytes); the long form is vid, pid, uid (6 bytes), all
        // big-endian.
        if (shortIdForm) {
            appendU16(v, uid);
            appendU16(v, pid);
        } else {
            appendU16(v, vid);
            appendU16(v, pid);
            appendU16(v, uid);
        }
        appendAttribute(out, 0x0A, v);
    }
    if (keyBytes)
        appendAttribute(out, 0x0B, *keyBytes);
    if (maxMtu) {
        QByteArray v;
        appendU16(v, *maxMtu);
        appendAttribute(out, 0x0D, v);
    }
    if (flag17) {
        // The flag as a single 0 or 1 byte, followed by the address bytes when they are set.
        QByteArray v(1, *flag17 ? '\x01' : '\x00');
        if (address17)
            v.append(*address17);
        appendAttribute(out, 0x11, v);
    }
    return out;
}

qint64 SimStorage::freeKb() const
{
    // Each file is rounded up to whole kilobytes (1 byte counts as 1 KB, 1024 as 1, 1025 as 2);
    // folders count for nothing, and the result never goes below zero.
    qint64 used = baseUsedKb;
    for (const SimFsEntry &e : entries) {
        if (e.isFile)
            used += (e.size() + 1023) / 1024;
    }
    return std::max<qint64>(0, totalKb - used);
}

QString enumText(SimUploadOutcome outcome)
{
    // The array is indexed by the outcome's integer value, so its order has to follow the
    // enumerator order of SimUploadOutcome.
    static const char *const names[] = {"running",    "stored",     "failed",     "deviceCancelled",
                                        "clientCancelled", "wentSilent", "linkDropped"};
    return QStringLiteral("SimUploadOutcome.") + QLatin1String(names[int(outcome)]);
}

// ---- transfer state ----

struct SimLoudspeaker::Transfer {
    // data: ranges are requested and received; naming: the device asks the client for the final
    // name; silent: no further requests go out and every data packet counts as unexpected.
    enum class Phase { data, naming, silent };

    int record = 0; // index into uploads
    // Storage bit and parent folder cluster that hold the placeholder file for this upload.
    int bit = 0;
    quint32 folder = 0;
    // Cluster of the placeholder entry; tempEntry finds it by this cluster, and endTransfer
    // removes it on failure.
    quint32 tempCluster = 0;
    Phase phase = Phase::data;
    QList<SimDataRequest> plan; // the real requests, in order
    // Index of the next plan entry to issue. After an entry is issued, planIndex - 1 is that
    // entry's index, which the duplicate checks compare against upload.duplicateRequestAt.
    int planIndex = 0;
    // Ranges received in full; issueNextRequest compares this count with the silent, cancel and
    // drop-link thresholds.
    int completedRequests = 0;
    // Makes sure the extra request at the announced size goes out at most once.
    bool beyondEofSent = false;

    // The request the next chunk answers, and how far it got.
    std::optional<SimDataRequest> current;
    // Bytes written so far for current; currentStarted turns true when a packet with sequence 0
    // opens its chunk.
    qint64 currentReceived = 0;
    bool currentStarted = false;
    // After a duplicate request: the client may answer it once more within the settle window.
    std::optional<SimDataRequest> duplicateWindow;
    // Where the chunk in progress writes (-1: nowhere, it is unexpected).
    qint64 chunkOffset = -1;
    // Bytes the chunk may still accept; anything beyond this in a packet is discarded and counted
    // as unexpected.
    qint64 chunkRoom = 0;
    // True when the chunk's bytes count toward current, false when they answer the duplicate
    // request.
    bool chunkIsCurrent = false;
    // Sum of the sizes of completed ranges, not of distinct bytes; finishData compares it with the
    // announced size.
    qint64 covered = 0;

    // Sequence number of the outstanding name request, or -1 when none is outstanding; onNameReply
    // ignores replies that carry any other number.
    int nameSn = -1;
};

// ---- construction ----

SimLoudspeaker::SimLoudspeaker(SimDevice &device, RcspSecrets secrets)
    : QObject(&device), secrets(std::move(secrets)), m_device(device), m_deviceAlive(&device)
{
    m_device.peripheral = this;
}

SimLoudspeaker::~SimLoudspeaker()
{
    // Unregisters only while the device still exists and still points at this object, so a
    // peripheral registered later stays attached.
    if (m_deviceAlive && m_device.peripheral == this)
        m_device.peripheral = nullptr;
}

// Adds a device to the central with the advertised name, manufacturer data and RSSI, then attaches
// a loudspeaker that the new device owns.
SimLoudspeaker *SimLoudspeaker::create(SimCentral &central, const QString &id, const SimAdvertising &ad,
                                       RcspSecrets secrets)
{
    SimDevice *device = central.addDevice(id, ad.name, ad.manufacturerData(), ad.rssi);
    return new SimLoudspeaker(*device, std::move(secrets));
}

// Fixed secrets for tests; testSecretsLoader wraps them in a successful Result.
RcspSecrets SimLoudspeaker::testSecrets()
{
    RcspSecrets s;
    s.linkKey = QByteArray::fromHex("5a1f0c3e77d2964b08e1c5a93f6b2d40");
    s.address = QByteArray::fromHex("3c2d1e0f4a5b");
    s.confirmation = QByteArray::fromHex("7e3a9c51");
    s.secondary = {QByteArray::fromHex("a1b2c3d4e5f607"), 3, 0x2B, 0x47};
    return s;
}

std::function<Result<RcspSecrets, QString>()> SimLoudspeaker::testSecretsLoader()
{
    return [] { return Result<RcspSecrets, QString>::ok(testSecrets()); };
}

// Only id and name are filled in; every other BleDevice field keeps its default.
BleDevice SimLoudspeaker::bleDevice() const
{
    BleDevice d;
    d.id = m_device.id;
    d.name = m_device.name;
    return d;
}

// Changes only what the device advertises; an open connection and its state are left alone.
void SimLoudspeaker::setAdvertising(const SimAdvertising &ad)
{
    m_device.name = ad.name;
    m_device.manufacturerData = ad.manufacturerData();
    m_device.rssi = ad.rssi;
}

// ---- reply faults ----

void SimLoudspeaker::dropReplies(int opCode, int times, std::optional<int> sub)
{
    // The last field is the remaining count. takeFault decrements a positive count and removes the
    // fault when it reaches zero, never decrements a negative count, so such a fault applies every
    // time, and skips a fault whose count is zero.
    faults.append(SimReplyFault{opCode, sub, SimReplyFault::Kind::drop, 0ms, 0, times});
}

void SimLoudspeaker::delayReplies(int opCode, std::chrono::milliseconds delay, int times, std::optional<int> sub)
{
    faults.append(SimReplyFault{opCode, sub, SimReplyFault::Kind::delay, delay, 0, times});
}

void SimLoudspeaker::failReplies(int opCode, int status, int times, std::optional<int> sub)
{
    faults.append(SimReplyFault{opCode, sub, SimReplyFault::Kind::status, 0ms, status, times});
}

std::optional<SimReplyFault> SimLoudspeaker::takeFault(const RcspFrame &command)
{
    // The first matching fault in insertion order wins. A fault with a sub only matches frames
    // whose first data byte equals it, so frames with empty data never match. The copy is made
    // before the decrement, so it is returned intact.
    for (qsizetype i = 0; i < faults.size(); ++i) {
        SimReplyFault &f = faults[i];
        if (f.opCode != command.opCode || f.remaining == 0)
            continue;
        if (f.sub && (command.data.isEmpty() || quint8(command.data[0]) != *f.sub))
            continue;
        const SimReplyFault taken = f;
        if (f.remaining > 0 && --f.remaining == 0)
            faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// ---- storages and file system ----

SimStorage &SimLoudspeaker::addStorage(int bit, std::optional<quint32> handle, bool online, qint64 totalKb,
                                       qint64 baseUsedKb)
{
    // Adding a bit that already exists replaces that storage. The handle defaults to the bit, and
    // clusters start at 100 + bit × 10000, so bit 0 starts at 100 and bit 1 at 10100. The list is
    // kept sorted by bit; later additions may move elements, so references returned earlier should
    // not be kept.
    m_storages.erase(std::remove_if(m_storages.begin(), m_storages.end(),
                                    [bit](const SimStorage &s) { return s.bit == bit; }),
                     m_storages.end());
    SimStorage s;
    s.bit = bit;
    s.handle = handle.value_or(quint32(bit));
    s.online = online;
    s.totalKb = totalKb;
    s.baseUsedKb = baseUsedKb;
    s.nextCluster = 100 + quint32(bit) * 10000;
    m_storages.append(s);
    std::sort(m_storages.begin(), m_storages.end(), [](const SimStorage &a, const SimStorage &b) { return a.bit < b.bit; });
    return *storage(bit);
}

SimStorage *SimLoudspeaker::storage(int bit)
{
    for (SimStorage &s : m_storages) {
        if (s.bit == bit)
            return &s;
    }
    return nullptr;
}

const SimStorage *SimLoudspeaker::storage(int bit) const
{
    for (const SimStorage &s : m_storages) {
        if (s.bit == bit)
            return &s;
    }
    return nullptr;
}

// Unknown bits are ignored. Taking the selected storage offline clears the selection. With notify,
// a SysInfoAutoUpdate carrying only the storage attribute is sent, and only while connected and
// powered on.
void SimLoudspeaker::setStorageOnline(int bit, bool online, bool notify)
{
    SimStorage *s = storage(bit);
    if (!s)
        return;
    s->online = online;
    if (m_currentBit == bit && !online)
        m_currentBit.reset();
    if (notify && m_device.isConnected() && !m_poweredOff) {
        QByteArray payload;
        payload.append(storageAttribute(false));
        enqueueFrame(m_codec.buildFrame(RcspOpCode::SysInfoAutoUpdate, {.data = payload, .needResponse = false}));
    }
}

// The storage chosen by the last successful browse, delete or format if it is still online;
// otherwise the lowest-bit online storage, since the list is sorted; otherwise -1.
int SimLoudspeaker::currentStorageBit() const
{
    if (m_currentBit) {
        const SimStorage *s = storage(*m_currentBit);
        if (s && s->online)
            return *m_currentBit;
    }
    for (const SimStorage &s : m_storages) {
        if (s.online)
            return s.bit;
    }
    return -1;
}

quint32 SimLoudspeaker::addFolder(int bit, const QString &name, quint32 parent, bool eightBitName)
{
    SimStorage *s = storage(bit);
    if (!s)
        s = &addStorage(bit);
    // Folders advance the cluster counter by 3 and files by 7, so on a fresh storage 0 a first
    // folder gets 103 and a following file gets 110. The returned cluster is what callers pass as
    // parent.
    s->nextCluster += 3;
    s->entries.append(SimFsEntry{name, false, s->nextCluster, parent, eightBitName, {}, std::nullopt});
    return s->nextCluster;
}

quint32 SimLoudspeaker::addFile(int bit, const QString &name, const QByteArray &content, quint32 parent,
                                bool eightBitName)
{
    SimStorage *s = storage(bit);
    if (!s)
        s = &addStorage(bit);
    s->nextCluster += 7;
    s->entries.append(SimFsEntry{name, true, s->nextCluster, parent, eightBitName, content, std::nullopt});
    return s->nextCluster;
}

void SimLoudspeaker::addSampleTree(int bit)
{
    // A folder holding a UTF-16-named file and an eight-bit-named file, two root folders, four
    // root files with .tmp or .TMP names, a UTF-16-named root file, and twenty songs named song01
    // to song20 with sizes 1025 to 1044 and fill letters 'B' to 'U'.
    const quint32 recordings = addFolder(bit, QStringLiteral("录音"));
    addFile(bit, QStringLiteral("会议记录.mp3"), QByteArray(3000, 'r'), recordings);
    addFile(bit, QStringLiteral("memo.mp3"), QByteArray(1500, 'm'), recordings, true);
    addFolder(bit, QStringLiteral("MUSIC"), 0, true);
    addFolder(bit, QStringLiteral(".tmp"), 0, true);
    addFile(bit, QStringLiteral("1a2b3c4d.tmp"), QByteArray(512, 't'), 0, true);
    addFile(bit, QStringLiteral("a.tmp"), QByteArray(256, 'a'), 0, true);
    addFile(bit, QStringLiteral("b.TMP"), QByteArray(256, 'b'), 0, true);
    addFile(bit, QStringLiteral("notes.tmp"), QByteArray(128, 'n'), 0, true);
    addFile(bit, QStringLiteral("欢迎光临.mp3"), QByteArray(4096, 'w'));
    for (int i = 1; i <= 20; ++i)
        addFile(bit, QStringLiteral("song%1.mp3").arg(i, 2, 10, QLatin1Char('0')), QByteArray(1024 + i, char('A' + i)), 0,
                true);
}

// Direct children of folder only, in insertion order; an unknown storage gives an empty list.
QList<SimFsEntry> SimLoudspeaker::entries(int bit, quint32 folder) const
{
    QList<SimFsEntry> out;
    if (const SimStorage *s = storage(bit)) {
        for (const SimFsEntry &e : s->entries) {
            if (e.parent == folder)
                out.append(e);
        }
    }
    return out;
}

QStringList SimLoudspeaker::names(int bit, quint32 folder) const
{
    QStringList out;
    for (const SimFsEntry &e : entries(bit, folder))
        out.append(e.name);
    return out;
}

// Returns the first entry in that folder with exactly this name; case is not ignored.
std::optional<SimFsEntry> SimLoudspeaker::entry(int bit, const QString &name, quint32 folder) const
{
    for (const SimFsEntry &e : entries(bit, folder)) {
        if (e.name == name)
            return e;
    }
    return std::nullopt;
}

// Empty for a folder or a missing name, which cannot be told apart from an empty file.
QByteArray SimLoudspeaker::fileBytes(int bit, const QString &name, quint32 folder) const
{
    const auto e = entry(bit, name, folder);
    return e && e->isFile ? e->content : QByteArray();
}

bool SimLoudspeaker::hasEntry(int bit, const QString &name, quint32 folder) const
{
    return entry(bit, name, folder).has_value();
}

// ---- records ----

int SimLoudspeaker::count(int opCode, std::optional<int> sub) const
{
    // Counts every received frame with the opcode, including responses and Data frames; with a
    // sub, only frames whose first data byte equals it.
    return int(std::count_if(received.begin(), received.end(), [&](const RcspFrame &f) {
        return f.opCode == opCode && (!sub || (!f.data.isEmpty() && quint8(f.data[0]) == *sub));
    }));
}

QList<int> SimLoudspeaker::commandOpCodes() const
{
    QList<int> out;
    for (const RcspFrame &f : received) {
        // Lists only commands: responses and Data frames are skipped.
        if (!f.isResponse && f.opCode != RcspOpCode::Data)
            out.append(f.opCode);
    }
    return out;
}

bool SimLoudspeaker::isTransferOpen() const
{
    return m_transfer != nullptr;
}

void SimLoudspeaker::clearRecords()
{
    // Clears only the logs; uploads, counters and the file system stay as they are.
    received.clear();
    authMessagesReceived.clear();
    sent.clear();
}

// ---- live actions ----

void SimLoudspeaker::powerOff()
{
    // While powered off, queued output is dropped, enqueueFrame and enqueueRaw discard everything,
    // and onWrite still logs input but does not handle it.
    m_poweredOff = true;
    m_outbox.clear();
}

void SimLoudspeaker::powerOn()
{
    m_poweredOff = false;
}

void SimLoudspeaker::dropLink()
{
    m_device.dropLink();
}

void SimLoudspeaker::sendAdvNotify()
{
    enqueueFrame(m_codec.buildFrame(RcspOpCode::AdvDeviceNotify, {.data = advNotifyPayload, .needResponse = false}));
}

void SimLoudspeaker::cancelUpload()
{
    if (!m_transfer)
        return;
    // Tells the client first, then records deviceCancelled; the placeholder file is removed unless
    // upload.keepTempOnFailure is set.
    enqueueFrame(m_codec.buildFrame(RcspOpCode::CancelLargeFileTransfer, {.needResponse = false}));
    endTransfer(SimUploadOutcome::deviceCancelled);
}

void SimLoudspeaker::sendCommand(int opCode, const QByteArray &payload, bool needResponse)
{
    enqueueFrame(m_codec.buildFrame(opCode, {.data = payload, .needResponse = needResponse}));
}

void SimLoudspeaker::sendResponse(int opCode, int sn, int status, const QByteArray &payload)
{
    enqueueFrame(m_codec.buildFrame(opCode, {.data = payload, .isResponse = true, .opCodeSn = sn, .status = status}));
}

void SimLoudspeaker::sendRaw(const QByteArray &bytes)
{
    enqueueRaw(bytes);
}

// ---- link ----

void SimLoudspeaker::onConnected(SimDevice &)
{
    // A new link starts from clean link state, bumps the connection count and restarts the
    // advertising-notify timer.
    resetLinkState();
    ++connections;
    startAdvTimer();
}

void SimLoudspeaker::onDisconnected(SimDevice &)
{
    // The outcome is recorded as linkDropped before resetLinkState throws the transfer away.
    if (m_transfer)
        endTransfer(SimUploadOutcome::linkDropped);
    stopAdvTimer();
    resetLinkState();
}

void SimLoudspeaker::resetLinkState()
{
    // Ending the old scope makes every pending later and flush callback that captured it return
    // without acting; work for the new link captures the fresh scope.
    std::exchange(m_linkScope, WorkScope::create(QStringLiteral("sim loudspeaker link")))->end();
    m_codec.reset();
    m_outbox.clear();
    m_flushScheduled = false;
    m_pendingLate.clear();
    m_transfer.reset();
    m_clientChallenge.clear();
}

void SimLoudspeaker::onWrite(SimDevice &, const QByteArray &bytes)
{
    // The client's raw authentication messages are single writes that cannot be a frame's
    // continuation while no frame is being received.
    if (RcspAuthenticator::isAuthMessage(bytes) && !m_codec.isInsideFrame()) {
        // Authentication messages are logged and passed to authHook even while powered off; only
        // the answer is suppressed.
        authMessagesReceived.append(bytes);
        if (authHook)
            authHook(*this, bytes);
        if (!m_poweredOff)
            handleAuth(bytes);
        return;
    }
    // A write can hold part of a frame, one frame or several; the codec keeps an unfinished frame
    // until later writes complete it, which is what isInsideFrame reports.
    const QList<RcspFrame> frames = m_codec.parseData(bytes);
    for (const RcspFrame &frame : frames) {
        received.append(frame);
        if (!m_poweredOff)
            handleFrame(frame);
    }
}

// ---- authentication ----

void SimLoudspeaker::handleAuth(const QByteArray &message)
{
    // silent answers nothing and relay forwards to relayPartner; every other mode computes answers
    // locally from the secrets.
    if (authMode == SimAuthMode::silent)
        return;
    if (authMode == SimAuthMode::relay) {
        relayAuth(message);
        return;
    }
    const auto type = quint8(message[0]);
    const QByteArray body = message.mid(1);
    QByteArray confirmation = secrets.confirmation;
    // wrongConfirmation XORs the last byte with 0x5A, so the confirmation sent no longer matches
    // the secret.
    if (authMode == SimAuthMode::wrongConfirmation && !confirmation.isEmpty())
        confirmation[confirmation.size() - 1] = char(confirmation.back() ^ 0x5A);

    // Type 0 is the client's challenge: the answer is e1(linkKey, challenge, address), sent as
    // type 1. wrongResponse flips the low bit of its last byte.
    if (type == 0x00) {
        QByteArray response = E1Cipher::e1(secrets.linkKey, body, secrets.address);
        if (authMode == SimAuthMode::wrongResponse && !response.isEmpty())
            response[response.size() - 1] = char(response.back() ^ 0x01);
        // In this mode the device's own challenge (if sent) and the confirmation go out before the
        // response, breaking the usual order of response, then challenge.
        if (authMode == SimAuthMode::confirmationBeforeResponse) {
            if (sendOwnChallenge)
                enqueueRaw(QByteArray(1, '\x00') + deviceChallenge);
            enqueueRaw(QByteArray(1, '\x02') + confirmation);
            enqueueRaw(QByteArray(1, '\x01') + response);
            return;
        }
        enqueueRaw(QByteArray(1, '\x01') + response);
        if (sendOwnChallenge)
            enqueueRaw(QByteArray(1, '\x00') + deviceChallenge);
        return;
    }
    // Type 1 is the client's answer to deviceChallenge. The confirmation follows only when the
    // answer verifies, and not in confirmationBeforeResponse mode, which has already sent it.
    if (type == 0x01) {
        clientResponseVerified = body == E1Cipher::e1(secrets.linkKey, deviceChallenge, secrets.address);
        if (clientResponseVerified && authMode != SimAuthMode::confirmationBeforeResponse)
            enqueueRaw(QByteArray(1, '\x02') + confirmation);
        return;
    }
    // Type 2 is always compared with the unaltered secret confirmation, whatever the mode.
    if (type == 0x02)
        clientConfirmed = body == secrets.confirmation;
}

// Two relay-mode loudspeakers cross-wire their clients' authentication exchanges; forwarding only
// happens while the partner is also in relay mode and connected.
void SimLoudspeaker::relayAuth(const QByteArray &message)
{
    SimLoudspeaker *partner = relayPartner;
    const bool partnerLinked = partner && partner->authMode == SimAuthMode::relay && partner->m_device.isConnected();
    const auto type = quint8(message[0]);
    const QByteArray body = message.mid(1);
    if (type == 0x00) {
        // Stored even when the partner is not linked, so that once the partner's own client
        // challenge arrives, the partner can forward this one back.
        m_clientChallenge = body;
        if (!partnerLinked)
            return;
        // Each presents the other's challenge as its own (whichever exchange takes it).
        partner->enqueueRaw(QByteArray(1, '\x00') + body);
        if (!partner->m_clientChallenge.isEmpty())
            enqueueRaw(QByteArray(1, '\x00') + partner->m_clientChallenge);
        return;
    }
    if (type == 0x01) {
        // The client's answer to a challenge that was the partner's client challenge: the
        // response the partner owes.
        if (partnerLinked)
            partner->enqueueRaw(QByteArray(1, '\x01') + body);
        return;
    }
    if (type == 0x02) {
        // Type 2 is echoed to this client and also forwarded to the partner's client.
        enqueueRaw(message);
        if (partnerLinked)
            partner->enqueueRaw(message);
    }
}

// ---- frames ----

void SimLoudspeaker::handleFrame(const RcspFrame &frame)
{
    // Data frames whose first byte is LargeFileTransferOp carry upload bytes. A Data frame with
    // any other first byte falls through to handleCommand, where it gets status 1 if it wants a
    // response.
    if (frame.isResponse) {
        handleResponse(frame);
        return;
    }
    if (frame.opCode == RcspOpCode::Data && !frame.data.isEmpty() && quint8(frame.data[0]) == RcspOpCode::LargeFileTransferOp) {
        handleDataPacket(frame);
        return;
    }
    handleCommand(frame);
}

void SimLoudspeaker::handleResponse(const RcspFrame &frame)
{
    if (frame.opCode == RcspOpCode::LargeFileTransferGetName) {
        onNameReply(frame);
        return;
    }
    if (frame.opCode == RcspOpCode::StopLargeFileTransfer) {
        // Scans from the newest upload and stops at the first one with a stop reason that is not
        // yet answered; only status 0 marks it answered, and either way the scan ends there.
        for (auto it = uploads.rbegin(); it != uploads.rend(); ++it) {
            if (it->stopReason && !it->stopAnswered) {
                it->stopAnswered = frame.status == 0;
                break;
            }
        }
    }
}

void SimLoudspeaker::handleCommand(const RcspFrame &frame)
{
    // A hook that returns true consumes the command completely, before the late-reply and fault
    // checks; the frame has already been logged in received.
    if (commandHook && commandHook(*this, frame))
        return;
    // Keyed by opcode and sequence number, so a resend with the same sn is ignored while its
    // delayed reply is still pending and the client gets only one reply.
    const QString key = QStringLiteral("%1-%2").arg(frame.opCode).arg(frame.sn);
    if (m_pendingLate.contains(key))
        return; // a resend of a command whose reply is on its way
    // Each command consumes at most one fault. drop sends nothing, status replies with that status
    // and an empty payload without running the handler, and delay sets m_replyDelay for every
    // reply the handler sends.
    const std::optional<SimReplyFault> fault = takeFault(frame);
    if (fault && fault->kind == SimReplyFault::Kind::drop)
        return;
    if (fault && fault->kind == SimReplyFault::Kind::status) {
        reply(frame, fault->status);
        return;
    }
    m_replyDelay = fault ? fault->delay : 0ms;

    switch (frame.opCode) {
    case RcspOpCode::GetTargetInfo:
        onGetTargetInfo(frame);
        break;
    case RcspOpCode::GetSysInfo:
        onGetSysInfo(frame);
        break;
    case RcspOpCode::CustomCommand:
        onCustom(frame);
        break;
    case RcspOpCode::StartFileBrowse:
        onStartFileBrowse(frame);
        break;
    case RcspOpCode::FileBrowseDelete:
        onDelete(frame);
        break;
    case RcspOpCode::FormatDevice:
        onFormat(frame);
        break;
    case RcspOpCode::NotifyPrepareEnv:
        onPrepareEnv(frame);
        break;
    case RcspOpCode::StartLargeFileTransfer:
        onStartTransfer(frame);
        break;
    case RcspOpCode::CancelLargeFileTransfer:
        onClientCancel(frame);
        break;
    default:
        // Unknown opcodes get status 1, but only when the command asks for a response.
        if (frame.needResponse)
            reply(frame, 1);
        break;
    }
    m_replyDelay = 0ms;
}

// Commands that want no response get nothing, not even a delayed reply. A delayed reply holds its
// key in m_pendingLate until it fires, is dropped if the device is powered off by then, and never
// fires once the link has been reset, because later is tied to the link scope.
void SimLoudspeaker::reply(const RcspFrame &command, int status, const QByteArray &payload)
{
    if (!command.needResponse)
        return;
    const QByteArray bytes = m_codec.buildFrame(command.opCode, {.data = payload, .isResponse = true,
                                                                 .opCodeSn = command.sn, .status = status});
    if (m_replyDelay <= 0ms) {
        enqueueFrame(bytes);
        return;
    }
    const QString key = QStringLiteral("%1-%2").arg(command.opCode).arg(command.sn);
    m_pendingLate.insert(key);
    later(m_replyDelay, [this, key, bytes] {
        m_pendingLate.remove(key);
        if (!m_poweredOff)
            enqueueFrame(bytes);
    });
}

void SimLoudspeaker::onGetTargetInfo(const RcspFrame &frame)
{
    // An explicit targetInfoPayload is sent verbatim instead of the encoded attributes.
    reply(frame, 0, targetInfoPayload.value_or(targetInfo.encode()));
}

// Attribute 0x02: a mask byte with bit (bit & 7) set for each online storage, so online bits 0 and
// 2 give 0x05. With sysInfoWithHandles, four big-endian handles for bits 0 to 3 follow, 0 where a
// storage is absent, making a 17-byte value. The empty form is a zero mask with no handles.
QByteArray SimLoudspeaker::storageAttribute(bool empty) const
{
    quint8 mask = 0;
    if (!empty) {
        for (const SimStorage &s : m_storages) {
            if (s.online)
                mask |= quint8(1u << (s.bit & 7));
        }
    }
    QByteArray value(1, char(mask));
    if (sysInfoWithHandles && !empty) {
        for (int bit = 0; bit < 4; ++bit) {
            const SimStorage *s = storage(bit);
            appendU32(value, s ? s->handle : 0);
        }
    }
    QByteArray out;
    appendAttribute(out, 0x02, value);
    return out;
}

void SimLoudspeaker::onGetSysInfo(const RcspFrame &frame)
{
    // The first emptySysInfoReplies requests get an empty mask, counting down once per request.
    // The payload starts with a 0xFF byte ahead of the attribute.
    ++sysInfoRequests;
    const bool empty = emptySysInfoReplies > 0;
    if (empty)
        --emptySysInfoReplies;
    QByteArray payload(1, '\xFF');
    payload.append(storageAttribute(empty));
    reply(frame, 0, payload);
}

// Decimal text padded with NUL bytes up to numberFieldWidth, so 2048 at width 8 becomes "2048"
// plus four NULs; longer text is sent whole, not cut.
QByteArray SimLoudspeaker::numberField(qint64 value) const
{
    QByteArray text = QByteArray::number(value);
    while (text.size() < numberFieldWidth)
        text.append('\0');
    return text;
}

void SimLoudspeaker::onCustom(const RcspFrame &frame)
{
    if (frame.data.isEmpty()) {
        reply(frame, 1);
        return;
    }
    const int sub = quint8(frame.data[0]);
    // Null when no storage is online; only the capacity sub-commands use it.
    const SimStorage *current = storage(currentStorageBit());
    switch (sub) {
    case SubUuid:
        reply(frame, 0, uuid);
        return;
    case SubFreeSpace:
    case SubTotalSpace:
        // One override answers both the free-space and the total-space request.
        if (capacityReplyOverride) {
            reply(frame, 0, *capacityReplyOverride);
            return;
        }
        if (!current) {
            reply(frame, 1);
            return;
        }
        reply(frame, 0, numberField(sub == SubFreeSpace ? current->freeKb() : current->totalKb));
        return;
    case SubFileSize: {
        // Layout: sub byte, handle in bytes 1 to 4, byte 5 unused, cluster in bytes 6 to 9. Any
        // storage with that handle is searched, online or not, and only files match.
        if (frame.data.size() < 10) {
            reply(frame, 1);
            return;
        }
        const quint32 handle = readU32(frame.data, 1);
        const quint32 cluster = readU32(frame.data, 6);
        for (const SimStorage &s : m_storages) {
            if (s.handle != handle)
                continue;
            for (const SimFsEntry &e : s.entries) {
                if (e.cluster == cluster && e.isFile) {
                    reply(frame, 0, numberField(e.size()));
                    return;
                }
            }
        }
        reply(frame, 1);
        return;
    }
    case SubAuthenticate: {
        ++secondaryAuthRequests;
        // A failed code generation and a code mismatch both leave the code invalid. The frame
        // status is always 0: the verdict is the second payload byte, which secondaryAuthResult
        // can force.
        const auto expected = RcspParser::generateAuthCode(uuid, secrets.secondary);
        lastSecondaryCodeValid = expected.isOk() && frame.data.mid(1) == expected.value();
        const int result = secondaryAuthResult.value_or(lastSecondaryCodeValid ? 0 : 1);
        QByteArray payload;
        payload.append(char(SubAuthenticate)).append(char(result));
        reply(frame, 0, payload);
        return;
    }
    default:
        reply(frame, 1);
        return;
    }
}

// ---- browsing ----

QByteArray SimLoudspeaker::encodeEntry(const SimStorage &storage, const SimFsEntry &e) const
{
    // Entry layout: flags, big-endian cluster, two zero bytes, name length, name. Flags are bit 0
    // for a file, bit 1 for an eight-bit name and bits 2 to 6 for the storage bit, so a file with
    // an eight-bit name on storage 1 gives 0x07. The name is cut to 254 bytes so its length fits
    // one byte.
    QByteArray name = e.eightBitName ? e.name.toLatin1() : RcspCommandBuilder::stringToUtf16Le(e.name);
    name = name.left(254);
    QByteArray out;
    const quint8 flags = quint8((e.isFile ? 0x01 : 0x00) | (e.eightBitName ? 0x02 : 0x00) | ((storage.bit & 0x1F) << 2));
    out.append(char(flags));
    appendU32(out, e.cluster);
    out.append('\0').append('\0');
    out.append(char(name.size()));
    out.append(name);
    return out;
}

void SimLoudspeaker::onStartFileBrowse(const RcspFrame &frame)
{
    // Layout: count in byte 1, 1-based offset in bytes 2 and 3, handle in bytes 4 to 7, path
    // length in bytes 8 and 9, then 4-byte folder clusters; the last cluster is the folder listed,
    // and an empty path means the root. Path parsing also stops at the end of the data.
    const QByteArray &d = frame.data;
    if (d.size() < 10) {
        reply(frame, 2);
        return;
    }
    const int count = quint8(d[1]);
    const int offset = int(readU16(d, 2));
    const quint32 handle = readU32(d, 4);
    const int pathBytes = int(readU16(d, 8));
    QList<quint32> path;
    for (int at = 10; at + 4 <= d.size() && at < 10 + pathBytes; at += 4)
        path.append(readU32(d, at));
    const SimStorage *target = nullptr;
    // No loop exit: when several online storages share the handle, the last one wins.
    for (const SimStorage &s : m_storages) {
        if (s.handle == handle && s.online)
            target = &s;
    }
    if (!target) {
        reply(frame, 2);
        return;
    }
    // The handle is validated first, so an unknown handle gets status 2 without using up a
    // refusal.
    if (refuseBrowses > 0) {
        --refuseBrowses;
        reply(frame, browseRefusalStatus);
        return;
    }
    if (upload.refuseBrowseWhileOpen && m_transfer) {
        reply(frame, 1);
        return;
    }
    // A successful browse selects the storage that later capacity and upload requests use.
    m_currentBit = target->bit;
    reply(frame, 0);
    const int bit = target->bit;
    const quint32 folder = path.isEmpty() ? 0 : path.last();
    // The listing follows its reply after the reply's own delay and the device's pause.
    later(m_replyDelay + browseDelay, [this, bit, folder, offset, count] { sendBrowsePage(bit, folder, offset, count); });
}

void SimLoudspeaker::sendBrowsePage(int bit, quint32 folder, int offset, int count)
{
    const SimStorage *s = storage(bit);
    if (!s)
        return;
    const QList<SimFsEntry> all = entries(bit, folder);
    // The offset is 1-based, with 0 treated like 1. With 25 entries, offset 11 and count 10 list
    // indices 10 to 19 and end with 0; offset 21 lists indices 20 to 24 and ends with 1. The page
    // is built when the timer fires, so changes made in the meantime show up.
    const int first = std::max(0, offset - 1);
    const int end = int(std::min<qsizetype>(all.size(), qsizetype(first) + count));
    QByteArray piece;
    int inPiece = 0;
    // Each Data frame starts with the StartFileBrowse opcode byte and holds up to
    // entriesPerDataFrame entries, at least one; an empty page sends no Data frame.
    const auto flushPiece = [&] {
        if (inPiece == 0)
            return;
        enqueueFrame(m_codec.buildFrame(RcspOpCode::Data,
                                        {.data = QByteArray(1, char(RcspOpCode::StartFileBrowse)) + piece,
                                         .needResponse = false}));
        piece.clear();
        inPiece = 0;
    };
    for (int i = first; i < end; ++i) {
        piece.append(encodeEntry(*s, all[i]));
        if (++inPiece >= std::max(1, entriesPerDataFrame))
            flushPiece();
    }
    flushPiece();
    if (browseMode == SimBrowseMode::neverEnding)
        return;
    const bool atEnd = end >= all.size();
    enqueueFrame(m_codec.buildFrame(RcspOpCode::StopFileBrowse,
                                    {.data = QByteArray(1, atEnd ? '\x01' : '\x00'), .needResponse = false}));
}

// ---- delete, format, prepare ----

void SimLoudspeaker::onPrepareEnv(const RcspFrame &frame)
{
    // The prepare step always succeeds and carries no payload.
    reply(frame, 0);
}

void SimLoudspeaker::onDelete(const RcspFrame &frame)
{
    // Layout as for the file-size query: handle in bytes 1 to 4, cluster in bytes 6 to 9.
    // Too-short data gets status 2. A missing cluster on the first online storage with the handle
    // ends the search with status 1.
    const QByteArray &d = frame.data;
    if (d.size() < 10) {
        reply(frame, 2);
        return;
    }
    const quint32 handle = readU32(d, 1);
    const quint32 cluster = readU32(d, 6);
    for (SimStorage &s : m_storages) {
        if (s.handle != handle || !s.online)
            continue;
        if (!deleteByCluster(s.bit, cluster))
            break;
        m_currentBit = s.bit;
        reply(frame, 0);
        return;
    }
    reply(frame, 1);
}

bool SimLoudspeaker::deleteByCluster(int bit, quint32 cluster)
{
    SimStorage *s = storage(bit);
    if (!s)
        return false;
    const auto it = std::find_if(s->entries.begin(), s->entries.end(),
                                 [cluster](const SimFsEntry &e) { return e.cluster == cluster; });
    if (it == s->entries.end())
        return false;
    // A folder goes with everything below it.
    QSet<quint32> gone{cluster};
    // Repeats full passes until one adds nothing, so descendants at any depth are collected
    // whatever their order in the list; a child listed before its parent is picked up in a later
    // pass.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const SimFsEntry &e : s->entries) {
            if (gone.contains(e.parent) && !gone.contains(e.cluster)) {
                gone.insert(e.cluster);
                grew = true;
            }
        }
    }
    s->entries.erase(std::remove_if(s->entries.begin(), s->entries.end(),
                                    [&gone](const SimFsEntry &e) { return gone.contains(e.cluster); }),
                     s->entries.end());
    return true;
}

bool SimLoudspeaker::formatStorage(int bit)
{
    SimStorage *s = storage(bit);
    // A non-zero formatStatus makes formatting fail and keeps the entries. baseUsedKb is not
    // reset, so after a format freeKb equals totalKb minus baseUsedKb.
    if (!s || formatStatus != 0)
        return false;
    s->entries.clear();
    return true;
}

void SimLoudspeaker::onFormat(const RcspFrame &frame)
{
    if (frame.data.size() < 4) {
        reply(frame, 2);
        return;
    }
    const quint32 handle = readU32(frame.data, 0);
    for (SimStorage &s : m_storages) {
        if (s.handle == handle && s.online) {
            const bool formatted = formatStorage(s.bit);
            m_currentBit = s.bit;
            // Status 0 on success, otherwise formatStatus; the payload is always the formatResult
            // byte. An unknown or offline handle gets status 1 with payload 01.
            reply(frame, formatted ? 0 : formatStatus, QByteArray(1, char(formatResult)));
            return;
        }
    }
    reply(frame, 1, QByteArray(1, '\x01'));
}

// ---- upload ----

void SimLoudspeaker::onStartTransfer(const RcspFrame &frame)
{
    const QByteArray &d = frame.data;
    // Layout: big-endian size in bytes 0 to 3, CRC in bytes 4 and 5, then "\U" and a UTF-16LE name
    // from byte 6. A missing name or no online storage gets status 2, and a non-zero startStatus
    // refuses before any state changes.
    const std::optional<QString> name = d.size() >= 8 ? readUtf16Name(d, 6) : std::nullopt;
    const int bit = currentStorageBit();
    if (!name || bit < 0) {
        reply(frame, 2);
        return;
    }
    if (upload.startStatus != 0) {
        reply(frame, upload.startStatus);
        return;
    }
    // A new start while an upload is open ends the old one as clientCancelled.
    if (m_transfer)
        endTransfer(SimUploadOutcome::clientCancelled);

    SimUploadRecord record;
    record.storageBit = bit;
    record.announcedSize = readU32(d, 0);
    record.announcedCrc = quint16(readU16(d, 4));
    record.tempName = *name;
    // Room only: the bytes are zero-filled as far as the packets reach, so announcing a large file
    // is not one long fill of memory.
    record.received.reserve(qsizetype(record.announcedSize));
    uploads.append(record);

    m_transfer = std::make_unique<Transfer>();
    Transfer &t = *m_transfer;
    t.record = int(uploads.size() - 1);
    t.bit = bit;
    t.folder = upload.folder;
    // An empty placeholder file with a UTF-16 name under upload.folder; it becomes the stored file
    // when the upload succeeds.
    t.tempCluster = addFile(bit, *name, {}, upload.folder, false);

    const quint32 size = record.announcedSize;
    // The buffer is clamped to 1–65535. By default the plan holds consecutive ranges: 10000 bytes
    // with a buffer of 4096 give offsets 0, 4096, 8192 with sizes 4096, 4096, 1808. An announced
    // size of 0 gives an empty plan, so the first issue goes straight to finishData.
    const int buffer = std::clamp(upload.bufferSize, 1, 0xFFFF);
    if (!upload.customOffsets.isEmpty()) {
        for (quint32 offset : upload.customOffsets) {
            // Each custom offset asks for min(buffer, size − offset); an offset at or past the end
            // becomes a zero-sized request past end of file.
            const int part = offset < size ? int(std::min<qint64>(buffer, qint64(size) - offset)) : 0;
            t.plan.append(SimDataRequest{offset, part, false, part == 0});
        }
    } else {
        for (quint32 offset = 0; offset < size; offset += quint32(buffer))
            t.plan.append(SimDataRequest{offset, int(std::min<qint64>(buffer, qint64(size) - offset)), false, false});
        if (upload.order == SimRequestOrder::reverse)
            std::reverse(t.plan.begin(), t.plan.end());
    }

    // Any other packet-size form leaves the reply payload empty.
    QByteArray payload;
    if (upload.packetSizeForm == SimPacketSizeForm::twoBytes)
        appendU16(payload, quint32(upload.packetSize));
    else if (upload.packetSizeForm == SimPacketSizeForm::oneByte)
        payload.append(char(upload.packetSize));
    else if (upload.packetSizeForm == SimPacketSizeForm::zero)
        appendU16(payload, 0);
    // The first request is timed from the end of this reply's own delay, plus firstRequestDelay.
    const std::chrono::milliseconds replyDelay = m_replyDelay;
    reply(frame, 0, payload);
    scheduleNextRequest(replyDelay + upload.firstRequestDelay);
}

void SimLoudspeaker::scheduleNextRequest(std::chrono::milliseconds delay)
{
    if (!m_transfer)
        return;
    const int record = m_transfer->record;
    // The record index guard keeps a timer left over from an earlier transfer from driving a newer
    // one.
    later(delay, [this, record] {
        if (m_transfer && m_transfer->record == record)
            issueNextRequest();
    });
}

void SimLoudspeaker::issueNextRequest()
{
    // Only reached through scheduleNextRequest, which checks that a transfer exists. It does
    // nothing outside the data phase or while a request is still open.
    Transfer &t = *m_transfer;
    if (t.phase != Transfer::Phase::data || t.current)
        return;
    SimUploadRecord &record = uploads[t.record];
    // Checked in order against completed ranges: with silentAfterRequests of 2, the device stops
    // asking after two ranges and records wentSilent, but the transfer stays open.
    if (t.completedRequests == upload.silentAfterRequests) {
        t.phase = Transfer::Phase::silent;
        record.outcome = SimUploadOutcome::wentSilent;
        return;
    }
    if (t.completedRequests == upload.cancelAfterRequests) {
        cancelUpload();
        return;
    }
    if (t.completedRequests == upload.dropLinkAfterRequests) {
        dropLink();
        return;
    }
    // Request payload: the requestOp byte, the clamped buffer size as two big-endian bytes, and
    // the offset as four.
    const auto requestFrame = [this](const SimDataRequest &r) {
        QByteArray payload;
        payload.append(char(upload.requestOp));
        appendU16(payload, quint32(std::clamp(upload.bufferSize, 1, 0xFFFF)));
        appendU32(payload, r.offset);
        return m_codec.buildFrame(RcspOpCode::LargeFileTransferOp,
                                  {.data = payload, .needResponse = upload.requestsNeedResponse});
    };
    // A request at the announced size is slipped in once, just before plan entry
    // beyondEofRequestAt is issued. Like planned past-end requests, no data is awaited for it: the
    // next request follows after settleDelay, and completedRequests does not grow.
    if (!t.beyondEofSent && upload.beyondEofRequestAt >= 0 && t.planIndex == upload.beyondEofRequestAt) {
        t.beyondEofSent = true;
        const SimDataRequest r{record.announcedSize, 0, false, true};
        record.requests.append(r);
        enqueueFrame(requestFrame(r));
        scheduleNextRequest(upload.settleDelay);
        return;
    }
    if (t.planIndex >= t.plan.size()) {
        finishData();
        return;
    }
    SimDataRequest r = t.plan[t.planIndex++];
    record.requests.append(r);
    if (r.beyondEof) {
        enqueueFrame(requestFrame(r));
        scheduleNextRequest(upload.settleDelay);
        return;
    }
    t.current = r;
    t.currentReceived = 0;
    t.currentStarted = false;
    QByteArray bytes = requestFrame(r);
    // The same request frame is queued twice in one buffer and logged twice, the second copy
    // marked duplicate; the client's second answer is accepted only through duplicateWindow.
    if (upload.duplicateRequestAt == t.planIndex - 1) {
        SimDataRequest dup = r;
        dup.duplicate = true;
        record.requests.append(dup);
        bytes += requestFrame(r); // both in one notification: the client sees them back to back
    }
    enqueueFrame(bytes);
}

void SimLoudspeaker::handleDataPacket(const RcspFrame &frame)
{
    // Packets arriving with no open transfer are counted against the most recent upload, if there
    // is one.
    if (!m_transfer) {
        if (!uploads.isEmpty())
            ++uploads.last().unexpectedPackets;
        return;
    }
    Transfer &t = *m_transfer;
    SimUploadRecord &record = uploads[t.record];
    // Layout: byte 0 is the opcode, byte 1 the sequence number (-1 when absent), and the rest is
    // payload. Sequence 0 opens a new chunk.
    const int seq = frame.data.size() > 1 ? quint8(frame.data[1]) : -1;
    const QByteArray part = frame.data.mid(2);
    ++record.dataPackets;
    record.dataBytes += part.size();
    record.maxPacketPayload = std::max(record.maxPacketPayload, int(part.size()));

    if (seq == 0) {
        // A new chunk: it answers the open request, else the duplicate within its window.
        if (t.current && !t.currentStarted) {
            t.currentStarted = true;
            t.chunkIsCurrent = true;
            t.chunkOffset = t.current->offset;
            t.chunkRoom = t.current->size;
        } else if (t.duplicateWindow) {
            t.chunkIsCurrent = false;
            t.chunkOffset = t.duplicateWindow->offset;
            t.chunkRoom = t.duplicateWindow->size;
            t.duplicateWindow.reset();
        } else {
            t.chunkOffset = -1;
        }
    }
    // Packets in the naming or silent phase are unexpected too, but they still count toward
    // dataPackets and dataBytes.
    if (t.chunkOffset < 0 || t.phase != Transfer::Phase::data) {
        ++record.unexpectedPackets;
        return;
    }
    // Bytes past chunkRoom are discarded and counted as unexpected once per packet. Bytes are
    // written only when their whole span lies inside the announced size; received grows with zero
    // fill, so with reverse order the first range at 8192 of 10000 grows it to 10000 at once.
    const qint64 take = std::min<qint64>(part.size(), t.chunkRoom);
    if (take < part.size())
        ++record.unexpectedPackets;
    if (take > 0 && t.chunkOffset + take <= qint64(record.announcedSize)) {
        if (record.received.size() < t.chunkOffset + take)
            record.received.resize(t.chunkOffset + take, '\0');
        std::memcpy(record.received.data() + t.chunkOffset, part.constData(), size_t(take));
    }
    t.chunkOffset += take;
    t.chunkRoom -= take;
    // Only bytes from the current chunk advance currentReceived; a duplicate answer rewrites the
    // same range without completing anything.
    if (t.chunkIsCurrent) {
        t.currentReceived += take;
        if (t.current && t.currentReceived >= t.current->size)
            onRangeComplete();
    }
}

void SimLoudspeaker::onRangeComplete()
{
    Transfer &t = *m_transfer;
    const SimDataRequest done = *t.current;
    // Completed sizes are summed and duplicate answers never add to it, so covered equals the
    // announced size only when every planned range completed once.
    t.covered += done.size;
    t.current.reset();
    t.chunkIsCurrent = false;
    ++t.completedRequests;
    // planIndex has not moved yet, so this tests whether the range just completed was the
    // duplicated one; if so, the duplicate window opens and the next request waits settleDelay
    // instead of requestDelay.
    const bool wasDuplicated = upload.duplicateRequestAt == t.planIndex - 1;
    if (wasDuplicated) {
        t.duplicateWindow = done;
        scheduleNextRequest(upload.settleDelay);
    } else {
        scheduleNextRequest(upload.requestDelay);
    }
}

void SimLoudspeaker::finishData()
{
    Transfer &t = *m_transfer;
    // Closing the window makes any late duplicate chunk count as unexpected.
    t.duplicateWindow.reset();
    SimUploadRecord &record = uploads[t.record];
    record.sizeOk = t.covered == qint64(record.announcedSize);
    // Padding to the announced size makes the CRC cover the full length, with unwritten gaps read
    // as zeros; a size or CRC mismatch ends the upload as failed with crcMismatchReason.
    if (record.received.size() < qsizetype(record.announcedSize))
        record.received.resize(qsizetype(record.announcedSize), '\0');
    record.crcOk = CRC16::calculate(record.received) == record.announcedCrc;
    if (!record.sizeOk || !record.crcOk) {
        sendStop(upload.crcMismatchReason);
        endTransfer(SimUploadOutcome::failed);
        return;
    }
    t.phase = Transfer::Phase::naming;
    askName();
}

void SimLoudspeaker::askName()
{
    Transfer &t = *m_transfer;
    SimUploadRecord &record = uploads[t.record];
    ++record.nameRequests;
    QByteArray payload;
    // Name request payload: size, createTime and modifyTime as little-endian 32-bit values, then
    // the temporary name in UTF-16LE without the "\U" marker.
    appendU32Le(payload, record.announcedSize);
    appendU32Le(payload, upload.createTime);
    appendU32Le(payload, upload.modifyTime);
    payload.append(RcspCommandBuilder::stringToUtf16Le(record.tempName));
    // The sequence number is stored so onNameReply can match the reply to this request.
    const int sn = m_codec.nextOpCodeSn();
    t.nameSn = sn;
    enqueueFrame(m_codec.buildFrame(RcspOpCode::LargeFileTransferGetName,
                                    {.data = payload, .needResponse = true, .opCodeSn = sn}));
}

void SimLoudspeaker::onNameReply(const RcspFrame &frame)
{
    // Replies outside the naming phase, or to an earlier name request, are ignored.
    if (!m_transfer || m_transfer->phase != Transfer::Phase::naming || frame.sn != m_transfer->nameSn)
        return;
    Transfer &t = *m_transfer;
    SimUploadRecord &record = uploads[t.record];
    t.nameSn = -1;
    // A reply without the "\U" marker yields an empty name and is refused; the name and status are
    // logged before the check.
    const QString name = readUtf16Name(frame.data, 0).value_or(QString());
    record.answeredNames.append(name);
    record.nameReplyStatuses.append(frame.status);
    if (frame.status != 0 || name.isEmpty()) {
        sendStop(upload.nameRefusedReason);
        endTransfer(SimUploadOutcome::failed);
        return;
    }
    // True when another entry in the target folder, not the placeholder, already has this name.
    const auto taken = [&] {
        const SimStorage *s = storage(t.bit);
        return s && std::any_of(s->entries.begin(), s->entries.end(), [&](const SimFsEntry &e) {
                   return e.parent == t.folder && e.cluster != t.tempCluster && e.name == name;
               });
    };
    // untilUnique asks again while the name is taken. thousand always asks again, so it ends only
    // when nameRequests reaches NameRequestLimit (1100 requests sent), as a failure.
    const bool again = (upload.nameMode == SimNameMode::untilUnique && taken())
                    || upload.nameMode == SimNameMode::thousand;
    if (again) {
        if (record.nameRequests >= NameRequestLimit) {
            sendStop(upload.nameRefusedReason);
            endTransfer(SimUploadOutcome::failed);
            return;
        }
        askName();
        return;
    }
    // A configured stopReason fails the upload after naming, even with an acceptable name.
    const int reason = upload.stopReason.value_or(0);
    if (reason != 0) {
        sendStop(reason);
        endTransfer(SimUploadOutcome::failed);
        return;
    }
    // Any same-named entries in the folder are removed, then the placeholder takes the name, the
    // received bytes and UTF-16 naming; stop reason 0 then reports success.
    if (SimStorage *s = storage(t.bit)) {
        s->entries.erase(std::remove_if(s->entries.begin(), s->entries.end(),
                                        [&](const SimFsEntry &e) {
                                            return e.parent == t.folder && e.cluster != t.tempCluster
                                                && e.name == name;
                                        }),
                         s->entries.end());
        if (SimFsEntry *temp = tempEntry()) {
            temp->name = name;
            temp->content = record.received;
            temp->eightBitName = false;
        }
    }
    record.finalName = name;
    sendStop(0);
    endTransfer(SimUploadOutcome::stored);
}

// Null when there is no transfer, its storage is gone, or the placeholder was deleted, for example
// by a delete command.
SimFsEntry *SimLoudspeaker::tempEntry()
{
    if (!m_transfer)
        return nullptr;
    SimStorage *s = storage(m_transfer->bit);
    if (!s)
        return nullptr;
    for (SimFsEntry &e : s->entries) {
        if (e.cluster == m_transfer->tempCluster)
            return &e;
    }
    return nullptr;
}

void SimLoudspeaker::sendStop(int reason)
{
    if (!m_transfer)
        return;
    SimUploadRecord &record = uploads[m_transfer->record];
    // With emptyStopPayload the stop carries no byte and the record stores 0 whatever the reason.
    record.stopReason = upload.emptyStopPayload ? 0 : reason;
    const QByteArray payload = upload.emptyStopPayload ? QByteArray() : QByteArray(1, char(reason));
    enqueueFrame(m_codec.buildFrame(RcspOpCode::StopLargeFileTransfer, {.data = payload, .needResponse = true}));
}

void SimLoudspeaker::endTransfer(SimUploadOutcome outcome)
{
    if (!m_transfer)
        return;
    SimUploadRecord &record = uploads[m_transfer->record];
    // A transfer that went silent keeps that outcome when the client gives up on it.
    if (!(record.outcome == SimUploadOutcome::wentSilent && outcome == SimUploadOutcome::clientCancelled))
        record.outcome = outcome;
    // Failed, cancelled and dropped uploads lose their placeholder unless keepTempOnFailure is
    // set.
    if (outcome != SimUploadOutcome::stored && !upload.keepTempOnFailure) {
        if (SimStorage *s = storage(m_transfer->bit)) {
            const quint32 cluster = m_transfer->tempCluster;
            s->entries.erase(std::remove_if(s->entries.begin(), s->entries.end(),
                                            [cluster](const SimFsEntry &e) { return e.cluster == cluster; }),
                             s->entries.end());
        }
    }
    m_transfer.reset();
}

void SimLoudspeaker::onClientCancel(const RcspFrame &frame)
{
    // The cancel is acknowledged with status 0 even when no transfer is open.
    if (m_transfer)
        endTransfer(SimUploadOutcome::clientCancelled);
    reply(frame, 0);
}

// ---- output ----

void SimLoudspeaker::enqueueFrame(const QByteArray &frame)
{
    // Output is silently dropped while powered off or disconnected. The sent log is filled by
    // parsing with a fresh codec, leaving the link codec's state untouched; raw messages are never
    // added to it.
    if (m_poweredOff || !m_device.isConnected())
        return;
    RcspFrameCodec reader;
    for (const RcspFrame &f : reader.parseData(frame))
        sent.append(f);
    m_outbox.append(Outgoing{frame, false});
    scheduleFlush();
}

void SimLoudspeaker::enqueueRaw(const QByteArray &bytes)
{
    if (m_poweredOff || !m_device.isConnected())
        return;
    m_outbox.append(Outgoing{bytes, true});
    scheduleFlush();
}

void SimLoudspeaker::scheduleFlush()
{
    // Only one flush is queued per event-loop turn, so everything enqueued before it runs goes out
    // together.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    const WorkScopePtr link = m_linkScope;
    QMetaObject::invokeMethod(
        this,
        [this, link] {
            // A flush queued for an ended link does nothing; resetLinkState has already cleared
            // m_flushScheduled and the outbox.
            if (link->isEnded())
                return;
            m_flushScheduled = false;
            flush();
        },
        Qt::QueuedConnection);
}

void SimLoudspeaker::flush()
{
    const QList<Outgoing> out = std::exchange(m_outbox, {});
    // Notifications are at most notificationSize bytes when it is set, otherwise the device
    // maximum, and never less than 1. A raw message first flushes any coalesced stream, to keep
    // the order, and then goes out unsplit as one notification.
    const int size = std::max(1, notificationSize > 0 ? notificationSize : m_device.maxNotificationSize());
    QByteArray stream; // coalesced frames waiting to be cut
    const auto cut = [&](QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += size)
            m_device.notify(bytes.mid(at, size));
        bytes.clear();
    };
    for (const Outgoing &o : out) {
        if (o.raw) {
            cut(stream);
            m_device.notify(o.bytes);
        } else if (coalesceFrames) {
            stream.append(o.bytes);
        } else {
            QByteArray one = o.bytes;
            cut(one);
        }
    }
    cut(stream);
}

void SimLoudspeaker::later(std::chrono::milliseconds delay, std::function<void()> fn)
{
    const WorkScopePtr link = m_linkScope;
    auto guarded = [link, fn = std::move(fn)] {
        if (!link->isEnded())
            fn();
    };
    // A zero or negative delay queues the call on the event loop; otherwise the device clock fires
    // it. Both paths check the link scope captured here when they run.
    if (delay <= 0ms)
        QMetaObject::invokeMethod(this, guarded, Qt::QueuedConnection);
    else
        m_device.clock().singleShot(delay, this, guarded);
}

void SimLoudspeaker::startAdvTimer()
{
    stopAdvTimer();
    if (!advNotifyInterval || *advNotifyInterval <= 0ms)
        return;
    m_advTimer = m_device.clock().startTimer(*advNotifyInterval, true, this);
    // Each timeout sends an advertising notify only when no upload is open, the link is up with
    // notifications enabled, and the device is powered on.
    connect(m_advTimer, &ClockTimer::timeout, this, [this] {
        if (!m_transfer && m_device.isConnected() && m_device.notificationsEnabled() && !m_poweredOff)
            sendAdvNotify();
    });
}

void SimLoudspeaker::stopAdvTimer()
{
    // The timer is stopped and released with deleteLater; leaving m_advTimer null makes repeated
    // calls harmless.
    if (m_advTimer) {
        m_advTimer->stop();
        m_advTimer->deleteLater();
    }
    m_advTimer = nullptr;
}
