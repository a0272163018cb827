#pragma once

#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"
#include "devsim/sim_central.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;

// A simulated Tallibox loudspeaker: the device side of RCSP on top of one SimDevice, on the
// SimCentral's (the test's) clock. It reassembles the client's writes with its own frame parser,
// answers the raw authentication exchange, the identity, storage, browse, delete, format and
// capacity commands, drives uploads the way the firmware does (data requests, name requests,
// stop), emits AdvDeviceNotify while idle, and can misbehave in the ways the tests need.
//
// Every delay runs on the injected clock; a zero delay is a hop through the event loop
// (pumpEvents() delivers it). Knobs are public fields: set them before the client acts.
//
//   ManualClock clock;
//   SimCentral central(clock);
//   auto *speaker = SimLoudspeaker::create(central, "C4:AC:05:00:00:01");
//   speaker->addStorage(1);              // SD0, online, handle 1
//   speaker->addSampleTree(1);           // folders, 8-bit and UTF-16 names, .tmp leftovers
//   // ... connect a client with SimLoudspeaker::testSecrets() ...
//   QCOMPARE(speaker->fileBytes(1, "song.mp3"), source);

// ---- advertising ----

struct SimAdvertising {
    QString name = QStringLiteral("Tallibox-S1");
    // Manufacturer data under `companyId`: 01 02 | pid LE | 00 | mac (6) | extra; cut to `size`
    // bytes (11 = full; 4..10 = pid without mac; 0 = no manufacturer data).
    int companyId = 0x05D6;
    int size = 11;
    quint16 pid = 0x1234;
    QByteArray mac = QByteArray::fromHex("C4AC05A1B2C3");
    int rssi = -60;

    QMap<int, QByteArray> manufacturerData() const;
    // "C4:AC:05:A1:B2:C3"
    QString macText() const;
};

// ---- identity (GetTargetInfo) ----

// The attributes of the GetTargetInfo reply. Every optional one is left out when absent.
struct SimTargetInfo {
    std::optional<quint8> protocol = 0x21;                      // 0x00: V2.1
    std::optional<QByteArray> address2 = QByteArray::fromHex("C4AC05A1B2C3"); // 0x02
    std::optional<quint32> attribute4 = 0x00000001;             // 0x04
    std::optional<quint8> capabilities = 0x06;                  // byte 5 of 0x04: bit1 usb, bit2/3 sd
    std::optional<QByteArray> version = QByteArray::fromHex("1203"); // 0x05: V_1.2.0.3
    std::optional<quint8> sdkType = 2;                          // 0x06
    quint16 vid = 0x05D6;                                       // 0x0A
    quint16 pid = 0x1234;
    quint16 uid = 0x0001;
    bool shortIdForm = false;                                   // 0x0A as uid, pid (vid implied)
    bool includeIds = true;
    std::optional<QByteArray> keyBytes = QByteArray::fromHex("0102030405060708"); // 0x0B
    std::optional<quint16> maxMtu = 512;                        // 0x0D
    std::optional<bool> flag17 = true;                          // 0x11
    std::optional<QByteArray> address17 = QByteArray::fromHex("C4AC05A1B2C3");

    // The TLV list (length, type, value) as the reply payload.
    QByteArray encode() const;
};

// ---- storages and file system ----

struct SimFsEntry {
    QString name;
    bool isFile = true;
    quint32 cluster = 0;
    quint32 parent = 0; // cluster of the folder holding it (0 = root)
    // Sent as 8-bit characters (flag bit 1) instead of UTF-16LE.
    bool eightBitName = false;
    QByteArray content; // files only
    // What FF A4 reports instead of content.size().
    std::optional<qint64> reportedSize;

    qint64 size() const { return reportedSize.value_or(content.size()); }
};

struct SimStorage {
    int bit = 1;          // 0 USB, 1 SD0, 2 SD1, 3 Flash, 4 LineIn, 5 Flash2, 6 Flash3, 7 Reserved
    quint32 handle = 1;
    bool online = true;
    qint64 totalKb = 4 * 1024 * 1024;
    // Used space besides the files listed (the firmware's own).
    qint64 baseUsedKb = 0;
    QList<SimFsEntry> entries; // every entry of every folder, in creation order
    quint32 nextCluster = 100;

    // total - base - every file rounded up to whole KB, never below 0.
    qint64 freeKb() const;
};

// ---- authentication ----

enum class SimAuthMode {
    normal,
    silent,                     // never answers an authentication message
    wrongResponse,              // its response differs in the last byte
    confirmationBeforeResponse, // sends its challenge and confirmation, then the (correct) response
    wrongConfirmation,          // its confirmation word differs in the last byte
    // Holds no key and relays with `relayPartner` (in relay mode too): the client's challenge to
    // either is presented to the client by the other as its own; a response the client computes
    // for one goes back through the other as that one's response; a confirmation word the client
    // sends to either is echoed by both.
    relay,
};
Q_DECLARE_METATYPE(SimAuthMode)

// ---- browsing ----

enum class SimBrowseMode {
    normal,      // Data pieces, then StopFileBrowse (reason 1 at the end of the folder, else 0)
    neverEnding, // Data pieces, never a StopFileBrowse
};

// ---- upload ----

enum class SimPacketSizeForm {
    twoBytes, // packetSize as u16 BE
    oneByte,  // packetSize as one byte
    none,     // no packet size at all
    zero,     // 00 00: a size that could never move the transfer forward
};
enum class SimRequestOrder { sequential, reverse };
enum class SimNameMode {
    once,        // one name request; an existing file of that name is replaced
    untilUnique, // asks again while the answered name exists in the folder (drives the counter)
    thousand,    // keeps asking until the client answers with a status other than 0
};

enum class SimUploadOutcome {
    running,
    stored,           // stop reason 0 sent, file stored under its final name
    failed,           // stop with a reason other than 0 sent (CRC/size mismatch, forced reason, name refused)
    deviceCancelled,  // the device sent CancelLargeFileTransfer
    clientCancelled,  // the client sent CancelLargeFileTransfer
    wentSilent,       // the device stopped driving the transfer
    linkDropped,      // the link went down during the transfer
};
Q_DECLARE_METATYPE(SimUploadOutcome)

// "SimUploadOutcome.stored"
QString enumText(SimUploadOutcome outcome);

// A failing NotifyPrepareEnv before an upload is a reply fault: failReplies(0x21, status, 1, 0).
struct SimUploadConfig {
    // StartLargeFileTransfer reply: status, and the packet size (u16 BE, one byte, or nothing).
    int startStatus = 0;
    SimPacketSizeForm packetSizeForm = SimPacketSizeForm::twoBytes;
    int packetSize = 244;

    // Data requests.
    int bufferSize = 4096;
    SimRequestOrder order = SimRequestOrder::sequential;
    // When not empty: exactly these offsets, in this order (each of bufferSize bytes).
    QList<quint32> customOffsets;
    bool requestsNeedResponse = false;
    int requestOp = 0;
    // Between requests.
    std::chrono::milliseconds requestDelay{0};
    // Pause between the StartLargeFileTransfer reply and the first request (advance the clock past
    // it). A real device needs time too; without it the first request could overtake the client's
    // reading of the packet size from the reply.
    std::chrono::milliseconds firstRequestDelay{20};
    // Request number n (0-based) is sent twice in one notification; the device takes the data once
    // and waits settleDelay after the chunk in case the client answers the duplicate too.
    int duplicateRequestAt = -1;
    // Before request number n, a request at offset = file size (nothing may come back).
    int beyondEofRequestAt = -1;
    std::chrono::milliseconds settleDelay{100};

    // Name requests.
    SimNameMode nameMode = SimNameMode::untilUnique;
    quint32 createTime = 0x5F000000;
    quint32 modifyTime = 0x5F000010;

    // Stop: nullopt gives 0 on success and crcMismatchReason when CRC or size do not match.
    std::optional<int> stopReason;
    int crcMismatchReason = 2;
    int nameRefusedReason = 3;
    bool emptyStopPayload = false; // the stop carries no reason byte at all

    // Faults, counted in completed data requests (-1 = never).
    int silentAfterRequests = -1;
    int cancelAfterRequests = -1;
    int dropLinkAfterRequests = -1;

    // The temporary file stays in the folder when a transfer does not end as stored.
    bool keepTempOnFailure = true;
    // StartFileBrowse is refused with status 1 while a transfer is open (the client's
    // CancelLargeFileTransfer or a disconnect closes it).
    bool refuseBrowseWhileOpen = true;
    // Folder the upload lands in, on the current storage.
    quint32 folder = 0;
};

struct SimDataRequest {
    quint32 offset = 0;
    int size = 0;
    bool duplicate = false;
    bool beyondEof = false;
};

struct SimUploadRecord {
    int storageBit = -1;
    quint32 announcedSize = 0;
    quint16 announcedCrc = 0;
    QString tempName;
    QList<SimDataRequest> requests; // as sent, duplicates and beyond-EOF requests included
    int dataPackets = 0;
    qint64 dataBytes = 0;
    int maxPacketPayload = 0;  // largest file-data part of one packet
    int unexpectedPackets = 0; // data packets that no request asked for
    QByteArray received;       // the file as assembled from the data packets
    bool crcOk = false;
    bool sizeOk = false;
    int nameRequests = 0;
    QStringList answeredNames; // names the client gave, in order
    QList<int> nameReplyStatuses;
    QString finalName;
    std::optional<int> stopReason; // as sent; empty payload counts as 0
    bool stopAnswered = false;     // the client's StopLargeFileTransfer response came
    SimUploadOutcome outcome = SimUploadOutcome::running;
};

// ---- response faults ----

struct SimReplyFault {
    enum class Kind { drop, delay, status };
    int opCode = 0;
    std::optional<int> sub; // first payload byte (custom sub-command, NotifyPrepareEnv type …)
    Kind kind = Kind::drop;
    std::chrono::milliseconds delay{0};
    int status = 1;
    int remaining = 1; // -1 = every time
};

class SimLoudspeaker : public QObject, public SimPeripheral {
    Q_OBJECT
public:
    // Plays the device side of `device` (sets device.peripheral); lives as long as the device.
    explicit SimLoudspeaker(SimDevice &device, RcspSecrets secrets = testSecrets());
    ~SimLoudspeaker() override;

    // Adds a device to the central, sets its advertisement and returns its loudspeaker.
    static SimLoudspeaker *create(SimCentral &central, const QString &id, const SimAdvertising &ad = {},
                                  RcspSecrets secrets = testSecrets());

    // Key material of the simulator (not any real firmware's); give the client the same.
    static RcspSecrets testSecrets();
    // A client's key loader that hands out testSecrets().
    static std::function<Result<RcspSecrets, QString>()> testSecretsLoader();

    SimDevice &device() const { return m_device; }
    // What a client connects to: the device's id and advertised name.
    BleDevice bleDevice() const;
    // Sets name, manufacturer data and RSSI of the device's advertisement.
    void setAdvertising(const SimAdvertising &ad);

    // ---- configuration ----
    RcspSecrets secrets;
    SimAuthMode authMode = SimAuthMode::normal;
    QByteArray deviceChallenge = QByteArray::fromHex("8d3f1b2c4e5a69788796a5b4c3d2e1f0");
    bool sendOwnChallenge = true;
    // The other loudspeaker of a relay (SimAuthMode::relay).
    QPointer<SimLoudspeaker> relayPartner;
    // nullopt: A5 00 when the code matches the UUID, else A5 01.
    std::optional<int> secondaryAuthResult;

    SimTargetInfo targetInfo;
    // Replaces targetInfo.encode() when set.
    std::optional<QByteArray> targetInfoPayload;
    QByteArray uuid = QByteArray::fromHex("0123456789ABCDEF0F1E2D3C4B5A6978"); // a short one for the variant

    // GetSysInfo: the next N replies (from when it is set) carry an empty online mask; counts down.
    int emptySysInfoReplies = 0;
    // Storage attribute as mask + four handles (the handle form lists bits 0..3 only); false: the
    // mask alone (every handle = its bit).
    bool sysInfoWithHandles = true;
    // Capacity and size replies are ASCII decimal padded with NULs to this width.
    int numberFieldWidth = 16;
    // Raw payload of the capacity replies instead of the number (e.g. letters).
    std::optional<QByteArray> capacityReplyOverride;

    SimBrowseMode browseMode = SimBrowseMode::normal;
    // The next N StartFileBrowse are refused with browseRefusalStatus.
    int refuseBrowses = 0;
    int browseRefusalStatus = 1;
    int entriesPerDataFrame = 4;
    // Pause between the StartFileBrowse reply and the listing (advance the clock past it). A real
    // device needs time too; without it the listing could overtake the client's reading of the reply.
    std::chrono::milliseconds browseDelay{20};

    // The format reply's status: anything but 0 refuses the format (the storage keeps its files).
    // The result byte it carries says nothing about the outcome.
    int formatStatus = 0;
    int formatResult = 0;

    SimUploadConfig upload;

    // AdvDeviceNotify while connected and idle (no transfer open); nullopt = never.
    std::optional<std::chrono::milliseconds> advNotifyInterval = std::chrono::milliseconds(1000);
    QByteArray advNotifyPayload = QByteArray::fromHex("0164");

    // Outgoing frames: false splits each frame on its own into notifications of MTU - 3 bytes;
    // true packs consecutive frames into shared notifications (two frames in one notification,
    // a frame's tail with the next one's head).
    bool coalesceFrames = false;
    // Notification size instead of MTU - 3 (0 = MTU - 3).
    int notificationSize = 0;

    // Any command first goes here; return true when handled (then nothing else happens).
    std::function<bool(SimLoudspeaker &, const RcspFrame &)> commandHook;
    // Sees every authentication message of the client as it arrives.
    std::function<void(SimLoudspeaker &, const QByteArray &)> authHook;

    // ---- response faults ----
    void dropReplies(int opCode, int times = 1, std::optional<int> sub = std::nullopt);
    // The reply comes `delay` later with the same sn; the command takes effect at once, and a
    // resend of it while the reply is pending is ignored.
    void delayReplies(int opCode, std::chrono::milliseconds delay, int times = 1, std::optional<int> sub = std::nullopt);
    // The reply carries `status`; the command takes no effect.
    void failReplies(int opCode, int status, int times = 1, std::optional<int> sub = std::nullopt);
    QList<SimReplyFault> faults;

    // ---- storages and file system ----
    // Default handle: the bit number. Replaces a storage of the same bit.
    SimStorage &addStorage(int bit, std::optional<quint32> handle = std::nullopt, bool online = true,
                           qint64 totalKb = 4 * 1024 * 1024, qint64 baseUsedKb = 0);
    SimStorage *storage(int bit);
    const SimStorage *storage(int bit) const;
    QList<SimStorage> &storages() { return m_storages; }
    // Changes the online flag; a connected client gets a SysInfoAutoUpdate when `notify`.
    void setStorageOnline(int bit, bool online, bool notify = true);
    // The storage the device answers capacity for and uploads into: the last one a command
    // addressed by handle, else the first online.
    int currentStorageBit() const;

    quint32 addFolder(int bit, const QString &name, quint32 parent = 0, bool eightBitName = false);
    quint32 addFile(int bit, const QString &name, const QByteArray &content = {}, quint32 parent = 0,
                    bool eightBitName = false);
    // Root of `bit`: folders "录音" (UTF-16, with 2 files) and "MUSIC" (8-bit), a ".tmp" folder,
    // leftovers "1a2b3c4d.tmp" (the client's temp form), "a.tmp", "b.TMP", "notes.tmp" (user file),
    // "欢迎光临.mp3" (UTF-16) and "song01.mp3" … "song20.mp3" (8-bit): 28 root entries, in this order.
    void addSampleTree(int bit);

    // The file-system operations the RCSP handlers perform, for other ways into the same model
    // (the simulated vendor plugin). Delete takes a folder's contents with it; format follows
    // `formatStatus` (0 empties the storage).
    bool deleteByCluster(int bit, quint32 cluster);
    bool formatStorage(int bit);

    QList<SimFsEntry> entries(int bit, quint32 folder = 0) const;
    QStringList names(int bit, quint32 folder = 0) const;
    std::optional<SimFsEntry> entry(int bit, const QString &name, quint32 folder = 0) const;
    // The bytes of a stored file; empty when there is no such file.
    QByteArray fileBytes(int bit, const QString &name, quint32 folder = 0) const;
    bool hasEntry(int bit, const QString &name, quint32 folder = 0) const;

    // ---- live actions ----
    // Silence: no answer to anything, no AdvDeviceNotify; the link stays.
    void powerOff();
    void powerOn();
    bool isPoweredOff() const { return m_poweredOff; }
    // The device drops the link (its state resets as on any disconnect).
    void dropLink();
    void sendAdvNotify();
    // The device cancels the running transfer now (CancelLargeFileTransfer).
    void cancelUpload();
    // Scripting: one frame from the device.
    void sendCommand(int opCode, const QByteArray &payload = {}, bool needResponse = false);
    void sendResponse(int opCode, int sn, int status, const QByteArray &payload = {});
    // Raw bytes, one notification, outside the frame flow.
    void sendRaw(const QByteArray &bytes);

    // ---- what happened ----
    QList<RcspFrame> received;            // every frame of the client, data packets included
    QList<QByteArray> authMessagesReceived;
    QList<RcspFrame> sent;                // every frame the device sent
    QList<SimUploadRecord> uploads;
    bool clientResponseVerified = false;  // the client answered the device's challenge correctly
    bool clientConfirmed = false;         // the client's confirmation carried the right word
    int secondaryAuthRequests = 0;
    bool lastSecondaryCodeValid = false;
    int sysInfoRequests = 0;
    int connections = 0;

    // Frames of the client with this opcode (and first payload byte).
    int count(int opCode, std::optional<int> sub = std::nullopt) const;
    // The client's commands by opcode in order (e.g. {0x21, 0x1B, 0x07} for an upload and its
    // refresh). Data packets and the client's responses (its answers to the device's name
    // requests 0x20 and stop 0x1C) are left out: see count() and the upload record for those.
    QList<int> commandOpCodes() const;
    const SimUploadRecord *lastUpload() const { return uploads.isEmpty() ? nullptr : &uploads.last(); }
    bool isTransferOpen() const;
    // Forgets received/sent/auth records (not the file system or the knobs).
    void clearRecords();

    // SimPeripheral
    void onConnected(SimDevice &device) override;
    void onWrite(SimDevice &device, const QByteArray &bytes) override;
    void onDisconnected(SimDevice &device) override;

private:
    struct Transfer;
    struct Outgoing {
        QByteArray bytes;
        bool raw = false;
    };

    void handleAuth(const QByteArray &message);
    void relayAuth(const QByteArray &message);
    void handleFrame(const RcspFrame &frame);
    void handleCommand(const RcspFrame &frame);
    void handleResponse(const RcspFrame &frame);
    void handleDataPacket(const RcspFrame &frame);
    // Answers one command (status, payload), through the reply faults.
    void reply(const RcspFrame &command, int status, const QByteArray &payload = {});
    std::optional<SimReplyFault> takeFault(const RcspFrame &command);

    void onGetTargetInfo(const RcspFrame &frame);
    void onGetSysInfo(const RcspFrame &frame);
    void onCustom(const RcspFrame &frame);
    void onStartFileBrowse(const RcspFrame &frame);
    void onDelete(const RcspFrame &frame);
    void onFormat(const RcspFrame &frame);
    void onPrepareEnv(const RcspFrame &frame);
    void onStartTransfer(const RcspFrame &frame);
    void onClientCancel(const RcspFrame &frame);

    void sendBrowsePage(int bit, quint32 folder, int offset, int count);
    QByteArray encodeEntry(const SimStorage &storage, const SimFsEntry &entry) const;
    QByteArray storageAttribute(bool empty) const;
    QByteArray numberField(qint64 value) const;

    void scheduleNextRequest(std::chrono::milliseconds delay);
    void issueNextRequest();
    void onRangeComplete();
    void finishData();
    void askName();
    void onNameReply(const RcspFrame &frame);
    void sendStop(int reason);
    void endTransfer(SimUploadOutcome outcome);
    SimFsEntry *tempEntry();

    void enqueueFrame(const QByteArray &frame);
    void enqueueRaw(const QByteArray &bytes);
    void scheduleFlush();
    void flush();
    // Calls fn after `delay` on the clock (zero: next event-loop turn) unless the link changed.
    void later(std::chrono::milliseconds delay, std::function<void()> fn);
    void startAdvTimer();
    void stopAdvTimer();
    void resetLinkState();

    SimDevice &m_device;
    QPointer<SimDevice> m_deviceAlive; // cleared when the device starts to go
    RcspFrameCodec m_codec;
    QList<SimStorage> m_storages;
    std::optional<int> m_currentBit;
    QList<Outgoing> m_outbox;
    bool m_flushScheduled = false;
    bool m_poweredOff = false;
    // The device side of the current link: ended when it goes down, so replies and timers of
    // that link never reach the next one.
    WorkScopePtr m_linkScope = WorkScope::create(QStringLiteral("sim loudspeaker link"));
    // Delay of the reply being made (a delay fault of the command in hand).
    std::chrono::milliseconds m_replyDelay{0};
    QPointer<ClockTimer> m_advTimer;
    // Commands whose delayed reply is pending: "opcode-sn".
    QSet<QString> m_pendingLate;
    std::unique_ptr<Transfer> m_transfer;
    // Relay: the challenge the client sent on this link.
    QByteArray m_clientChallenge;
};
