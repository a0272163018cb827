// The simulated loudspeaker checked through the client's own protocol pieces (transport,
// authenticator, builder, parser, queue), so that the end-to-end tests of the connection service
// can trust it.

#include "features/device/services/jieli_rcsp/ble/ble_command_queue.h"
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/protocol/crc16.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_authenticator.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_command_builder.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "support/await_task.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "support/clock_pump.h"
#include "devsim/sim_loudspeaker.h"
#include "utils/logger.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;


namespace {
// Id of the client's speaker, the same text the scan test expects as the MAC of a default
// advertising.
const QString speakerId = QStringLiteral("C4:AC:05:A1:B2:C3");

// Bytes that depend on their position, with i >> 8 adding a change every 256 bytes, so a chunk
// stored in the wrong place shows up in the byte comparison. For i = 1: (131 + 7) ^ 0 = 138.
QByteArray fileOf(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) ^ (i >> 8));
    return bytes;
}

// A bare client: the transport on a simulated central, the codec and builder, and (when asked)
// the answers an uploading client gives to the device's transfer commands.
struct Client {
    // MTU 23 unless given. The console sink is silenced for the client's lifetime and restored in
    // the destructor, and every notification from the transport goes to onData.
    explicit Client(int mtu = 23)
    {
        appLog().setConsoleSink([](const QString &) {});
        speaker = SimLoudspeaker::create(central, speakerId);
        speaker->device().mtu = mtu;
        speaker->addStorage(1);
        QObject::connect(&ble, &BleManager::dataReceived, &ble, [this](const QByteArray &b) { onData(b); });
    }
    ~Client() { appLog().setConsoleSink(nullptr); }

    // Returns true only if the connect task finished within the 1 s settle and reported success.
    bool connect()
    {
        auto task = ble.connect(speaker->bleDevice());
        settle(1s); // MTU 20 waits for a larger MTU that never comes
        return task.isReady() && awaitTask(task).isOk();
    }

    // Pumps before and after advancing, so work queued now runs at the current time, and timers
    // due within `by` then fire and run.
    void settle(std::chrono::milliseconds by = 0ms)
    {
        pumpEvents(200);
        clock.advance(by);
        pumpEvents(200);
    }

    // The write must finish within one pump; a QVERIFY failure only returns from this helper, and
    // the calling test goes on.
    void write(const QByteArray &bytes)
    {
        auto task = ble.write(bytes);
        pumpEvents();
        QVERIFY(task.isReady());
    }

    // Writes a command and gives the device's response to it (same opcode and sn), if any came.
    std::optional<RcspFrame> request(const QByteArray &frame, std::chrono::milliseconds wait = 0ms)
    {
        // In the frames the builder makes, byte 4 is the opcode and byte 7 the sequence number.
        const int opCode = quint8(frame[4]);
        const int sn = quint8(frame[7]);
        write(frame);
        settle(wait);
        // Searches every frame collected since frames was last cleared, so clearing it before a
        // request limits the match to that request's answers.
        for (const RcspFrame &f : std::as_const(frames)) {
            if (f.isResponse && f.opCode == opCode && f.sn == sn)
                return f;
        }
        return std::nullopt;
    }

    // Frames the device sent on its own, not responses, of one opcode and in arrival order.
    QList<RcspFrame> commands(int opCode) const
    {
        QList<RcspFrame> out;
        for (const RcspFrame &f : frames) {
            if (!f.isResponse && f.opCode == opCode)
                out.append(f);
        }
        return out;
    }

    // Every raw notification is kept in notifications before any parsing.
    void onData(const QByteArray &bytes)
    {
        notifications.append(bytes);
        // Auth messages skip the codec only while an authenticator is set and the codec is between
        // frames; a chunk that arrives in the middle of a frame goes to the codec.
        if (auth && RcspAuthenticator::isAuthMessage(bytes) && !codec.isInsideFrame()) {
            auth->handleAuthData(bytes);
            return;
        }
        // Each complete frame is recorded; during an upload the client also answers it.
        for (const RcspFrame &f : codec.parseData(bytes)) {
            frames.append(f);
            if (uploading)
                answerTransfer(f);
        }
    }

    // Plays the uploading side. It reads the packet size from the start response, sends each
    // requested range as packets, answers name requests with a counter, records and answers the
    // stop, and notes a cancel from the device.
    void answerTransfer(const RcspFrame &f)
    {
        if (f.isResponse) {
            if (f.opCode == RcspOpCode::StartLargeFileTransfer)
                packetSize = f.data.size() >= 2 ? (quint8(f.data[0]) << 8 | quint8(f.data[1])) : 265;
            return;
        }
        if (f.opCode == RcspOpCode::LargeFileTransferOp) {
            const auto r = RcspParser::parseTransferOpRequest(f);
            // Unparsable requests and requests at or past the end of the file get no data.
            if (!r || r->offset >= quint32(file.size()))
                return;
            const QByteArray range = file.mid(r->offset, r->bufferSize);
            // Splits the range into packets of packetSize, numbered from 0 within each request.
            // For example, 1000 bytes at 265 give 265, 265, 265 and 205 with seq 0 to 3.
            for (int at = 0, seq = 0; at < range.size(); at += packetSize, ++seq) {
                QByteArray part = range.mid(at, packetSize);
                // With corruptData, only the first byte of the packet at offset 0 is flipped, so
                // the stored bytes no longer match the announced CRC.
                if (corruptData && at == 0 && r->offset == 0)
                    part[0] = char(part[0] ^ 0xFF);
                pending.push_back(ble.write(builder.buildFileTransferDataPacket(seq, part)));
            }
        } else if (f.opCode == RcspOpCode::LargeFileTransferGetName) {
            // The first 999 name requests get status 0 and the counter advances; the thousandth
            // gets status 1 with counter 999, and the counter stops there.
            const int status = renames > 998 ? 1 : 0;
            pending.push_back(ble.write(builder.buildLargeFileTransferGetNameResponse(remoteName, f.sn, renames, status)));
            if (status == 0)
                ++renames;
        } else if (f.opCode == RcspOpCode::StopLargeFileTransfer) {
            stopReason = RcspParser::parseStopTransferReason(f);
            pending.push_back(ble.write(builder.buildStopLargeFileTransferResponse(f.sn)));
        } else if (f.opCode == RcspOpCode::CancelLargeFileTransfer) {
            // A cancel from the device is only noted; the client sends no answer to it.
            deviceCancelled = true;
        }
    }

    // Announces `file` as a client does and lets the device drive the transfer.
    void startUpload(const QByteArray &bytes, const QString &name)
    {
        file = bytes;
        remoteName = name;
        uploading = true;
        const auto reply = request(builder.buildStartLargeFileTransfer(CRC16::calculate(bytes), "0a1b2c3d.tmp",
                                                                        quint32(bytes.size())));
        QVERIFY(reply);
    }

    // Initialised in declaration order: the clock, then the central on it, then the transport on
    // both, then the codec and the builder on the codec, so this order must stay.
    ManualClock clock;
    SimCentral central{clock};
    SimLoudspeaker *speaker = nullptr;
    PlatformBleImpl ble{central, clock};
    RcspFrameCodec codec;
    RcspCommandBuilder builder{codec};
    // Set only by tests that authenticate; while it is null, every notification goes through the
    // codec.
    std::unique_ptr<RcspAuthenticator> auth;
    QList<QByteArray> notifications;
    QList<RcspFrame> frames;

    bool uploading = false;
    bool corruptData = false;
    QByteArray file;
    QString remoteName;
    // Used until a start response sets it.
    int packetSize = 265;
    // Name-answer counter, sent in each name response; tests that start another upload reset it.
    int renames = 0;
    // -1 until the device sends a stop command.
    int stopReason = -1;
    bool deviceCancelled = false;
    // Write tasks started from handlers, which nothing awaits.
    std::vector<QCoro::Task<BleResult>> pending;
};
} // namespace

class TestSimLoudspeaker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Of four advertisers, the scan filter passes three, and the one with the empty name is not
    // among them. The default advertising gives this MAC and pid, the one with size 6 gives its
    // pid but no MAC, and the one with another company id gives no vid.
    void advertisingVariantsReachTheScan()
    {
        ManualClock clock;
        SimCentral central(clock);
        PlatformBleImpl ble(central, clock);
        appLog().setConsoleSink([](const QString &) {});
        SimLoudspeaker::create(central, "a", SimAdvertising{});
        SimLoudspeaker::create(central, "b", SimAdvertising{.name = "My Tallibox", .size = 6, .pid = 0x0301});
        SimLoudspeaker::create(central, "c", SimAdvertising{.name = "Tallibox-C", .companyId = 0x004C});
        SimLoudspeaker::create(central, "d", SimAdvertising{.name = ""});
        QList<BleDevice> found;
        BleScanStreamPtr stream = ble.startScan({"Tallibox"});
        QObject::connect(stream.get(), &BleScanStream::deviceFound, stream.get(),
                         [&](const BleDevice &d) { found.append(d); });
        pumpEvents();
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].mac, std::optional<QString>("C4:AC:05:A1:B2:C3"));
        QCOMPARE(found[0].pid, std::optional<int>(0x1234));
        QCOMPARE(found[1].mac, std::nullopt);
        QCOMPARE(found[1].pid, std::optional<int>(0x0301));
        QCOMPARE(found[2].vid, std::nullopt);
        appLog().setConsoleSink(nullptr);
    }

    // Normal authentication at the smallest and a large MTU, a device that confirms before it
    // responds, a wrong response, a wrong confirmation, and a device that never answers.
    void authenticationAgainstTheClient_data()
    {
        QTest::addColumn<SimAuthMode>("mode");
        QTest::addColumn<int>("mtu");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("normal, MTU 20") << SimAuthMode::normal << 20 << true;
        QTest::newRow("normal, MTU 247") << SimAuthMode::normal << 247 << true;
        QTest::newRow("confirmation first") << SimAuthMode::confirmationBeforeResponse << 23 << true;
        QTest::newRow("wrong response") << SimAuthMode::wrongResponse << 23 << false;
        QTest::newRow("wrong confirmation") << SimAuthMode::wrongConfirmation << 23 << false;
        QTest::newRow("silent") << SimAuthMode::silent << 23 << false;
    }
    // The authenticator is created only after connecting; setting c.auth is what routes the auth
    // messages in onData to it, and it writes its own messages through the transport.
    void authenticationAgainstTheClient()
    {
        QFETCH(SimAuthMode, mode);
        QFETCH(int, mtu);
        QFETCH(bool, succeeds);
        Client c(mtu);
        c.speaker->authMode = mode;
        QVERIFY(c.connect());
        int successes = 0;
        int failures = 0;
        c.auth = std::make_unique<RcspAuthenticator>(
            SimLoudspeaker::testSecrets(), c.clock, [&c](const QByteArray &m) { c.pending.push_back(c.ble.write(m)); },
            [&] { ++successes; }, [&] { ++failures; });
        c.auth->startAuth();
        c.settle();
        // A silent device gives no outcome at first; after 5 s more the authenticator has reported
        // one failure.
        if (mode == SimAuthMode::silent) {
            QCOMPARE(successes + failures, 0);
            c.settle(5s);
        }
        QCOMPARE(successes, succeeds ? 1 : 0);
        QCOMPARE(failures, succeeds ? 0 : 1);
        // The client answered the device's own challenge and confirmed the device.
        if (succeeds) {
            QVERIFY(c.speaker->clientResponseVerified);
            QVERIFY(c.speaker->clientConfirmed);
        }
    }

    // Target info in its full and its short id form, the UUID as spaced hex, and the secondary
    // authentication with a right and a wrong code.
    void identityAndSecondaryAuthentication()
    {
        Client c;
        QVERIFY(c.connect());
        const auto info = RcspParser::parseGetTargetInfo(*c.request(c.builder.buildGetTargetInfo()));
        QVERIFY(info);
        QCOMPARE(info->vid, 0x05D6);
        QCOMPARE(info->pid, 0x1234);
        QCOMPARE(info->maxMtu, 512);
        QCOMPARE(info->version, std::optional<QString>("V_1.2.0.3"));
        QCOMPARE(info->address17, std::optional<QString>("C4:AC:05:A1:B2:C3"));
        QVERIFY(info->capabilities.usb && info->capabilities.sd);

        // In the short id form with uid 7, the parser reports that uid, and the vid stays the
        // same.
        c.speaker->targetInfo.shortIdForm = true;
        c.speaker->targetInfo.uid = 7;
        const auto shortForm = RcspParser::parseGetTargetInfo(*c.request(c.builder.buildGetTargetInfo()));
        QCOMPARE(shortForm->uid, 7);
        QCOMPARE(shortForm->vid, 0x05D6);

        const auto uuidText = RcspParser::parseDeviceUUID(*c.request(c.builder.buildGetDeviceUUID()));
        QCOMPARE(uuidText, std::optional<QString>("01 23 45 67 89 AB CD EF 0F 1E 2D 3C 4B 5A 69 78"));

        // The code is derived from the sim's UUID and the secondary secret; the wrong code flips
        // the lowest bit of byte 3.
        const QByteArray code =
            RcspParser::generateAuthCode(c.speaker->uuid, SimLoudspeaker::testSecrets().secondary).value();
        const auto accepted = c.request(c.builder.buildAuthenticate(code).value());
        QCOMPARE(RcspParser::parseAuthenticateResponse(*accepted), AuthenticateResult::success);
        QByteArray wrong = code;
        wrong[3] = char(wrong[3] ^ 1);
        const auto refused = c.request(c.builder.buildAuthenticate(wrong).value());
        QCOMPARE(RcspParser::parseAuthenticateResponse(*refused), AuthenticateResult::failed);
        // The device counts both attempts, the accepted one and the refused one.
        QCOMPARE(c.speaker->secondaryAuthRequests, 2);
    }

    // Storage 0 starts offline and storage 1 online with 8000 in total and 100 used, so only
    // storage 1 is listed until storage 0 comes online.
    void storagesCapacityAndAutoUpdate()
    {
        Client c;
        c.speaker->addStorage(0, 0x11223344, false, 1000);
        c.speaker->addStorage(1, 0x0A, true, 8000, 100);
        // The next GetSysInfo answer lists no storage.
        c.speaker->emptySysInfoReplies = 1;
        QVERIFY(c.connect());
        QVERIFY(RcspParser::parseStorageDevices(*c.request(c.builder.buildGetSysInfo())).isEmpty());
        const QList<StorageDevice> storages = RcspParser::parseStorageDevices(*c.request(c.builder.buildGetSysInfo()));
        QCOMPARE(storages.size(), 1);
        QCOMPARE(storages[0].name, "SD0");
        QCOMPARE(storages[0].handle, 0x0Au);
        // Counted from when it is set, not from the first GetSysInfo.
        c.speaker->emptySysInfoReplies = 1;
        QVERIFY(RcspParser::parseStorageDevices(*c.request(c.builder.buildGetSysInfo())).isEmpty());
        QCOMPARE(RcspParser::parseStorageDevices(*c.request(c.builder.buildGetSysInfo())).size(), 1);

        // A file of 10 × 1024 + 1 = 10241 bytes takes 11 from the free space, so the count is in
        // KiB rounded up.
        c.speaker->addFile(1, "big.mp3", QByteArray(10 * 1024 + 1, 'x'));
        const auto free = c.request(c.builder.buildGetFreeSpace());
        QCOMPARE(free->data.size(), 16); // NUL-padded ASCII
        QCOMPARE(RcspParser::parseFreeSpace(*free), std::optional<qint64>(8000 - 100 - 11));
        QCOMPARE(RcspParser::parseTotalSpace(*c.request(c.builder.buildGetTotalSpace())), std::optional<qint64>(8000));
        const quint32 cluster = c.speaker->entry(1, "big.mp3")->cluster;
        QCOMPARE(RcspParser::parseFileSize(*c.request(c.builder.buildGetFileSize(cluster, 0x0A))),
                 std::optional<qint64>(10 * 1024 + 1));

        // Bringing storage 0 online makes the device push one auto-update that lists both
        // storages, storage 0 first.
        c.speaker->setStorageOnline(0, true);
        c.settle();
        const QList<RcspFrame> updates = c.commands(RcspOpCode::SysInfoAutoUpdate);
        QCOMPARE(updates.size(), 1);
        const QList<StorageDevice> updated = RcspParser::parseStorageDevices(updates[0]);
        QCOMPARE(updated.size(), 2);
        QCOMPARE(updated[0].handle, 0x11223344u);
    }

    void browsePagesThroughTheParser_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<bool>("coalesce");
        QTest::newRow("MTU 20, split") << 20 << false;
        QTest::newRow("MTU 20, coalesced") << 20 << true;
        QTest::newRow("MTU 247, coalesced") << 247 << true;
    }
    // The sample tree's root is browsed in pages and one folder is browsed into, at each MTU, with
    // frames split or coalesced.
    void browsePagesThroughTheParser()
    {
        QFETCH(int, mtu);
        QFETCH(bool, coalesce);
        Client c(mtu);
        c.speaker->coalesceFrames = coalesce;
        c.speaker->addSampleTree(1);
        QVERIFY(c.connect());
        const QStringList all = c.speaker->names(1);
        QCOMPARE(all.size(), 28);

        // Asks for `count` entries from the 1-based `offset` under `path`. Entries come from Data
        // frames whose payload starts with 0x0C, and the reason from the device's StopFileBrowse,
        // 0 when it has no payload; the status is -1 when no response came.
        const auto page = [&c](int offset, int count, const QList<quint32> &path) {
            c.frames.clear();
            const auto reply = c.request(c.builder.buildStartFileBrowse(count, 1, offset, path), 100ms);
            QList<FileInfo> files;
            int reason = -1;
            for (const RcspFrame &f : std::as_const(c.frames)) {
                if (!f.isResponse && f.opCode == RcspOpCode::Data && f.data.startsWith('\x0C'))
                    files += FileInfo::parseAll(QByteArrayView(f.data).sliced(1));
                if (!f.isResponse && f.opCode == RcspOpCode::StopFileBrowse)
                    reason = f.data.isEmpty() ? 0 : quint8(f.data[0]);
            }
            return std::make_tuple(reply ? reply->status : -1, files, reason);
        };

        const auto [status1, first, reason1] = page(1, 10, {0});
        QCOMPARE(status1, 0);
        QCOMPARE(reason1, 0);
        QCOMPARE(first.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(first[i].name, all[i]);
            QCOMPARE(first[i].devIndex, 1);
        }
        QVERIFY(!first[0].isFile); // 录音, a UTF-16 folder
        // Offset 21 of 28 leaves only 8 entries, and reason 1 marks the end of the listing, where
        // the first page had 0.
        const auto [status3, last, reason3] = page(21, 10, {0});
        QCOMPARE(status3, 0);
        QCOMPARE(reason3, 1);
        QCOMPARE(last.size(), 8);
        QCOMPARE(last.last().name, "song20.mp3");
        // The path {0, cluster} browses into the first folder of the root.
        const auto [statusSub, inFolder, reasonSub] = page(1, 10, {0, first[0].cluster});
        QCOMPARE(statusSub, 0);
        QCOMPARE(inFolder.size(), 2);
        QCOMPARE(inFolder[0].name, "会议记录.mp3");
        QCOMPARE(reasonSub, 1);
    }

    void browseRefusalAndNeverEndingListing()
    {
        Client c;
        c.speaker->addSampleTree(1);
        // Exactly one browse is refused with status 1 and gets no data; the next one goes through.
        c.speaker->refuseBrowses = 1;
        QVERIFY(c.connect());
        QCOMPARE(c.request(c.builder.buildStartFileBrowse(10, 1, 1, {0}), 100ms)->status, 1);
        QVERIFY(c.commands(RcspOpCode::Data).isEmpty());
        QCOMPARE(c.request(c.builder.buildStartFileBrowse(10, 1, 1, {0}), 100ms)->status, 0);
        QCOMPARE(c.commands(RcspOpCode::StopFileBrowse).size(), 1);

        // A listing that never ends sends no stop within 20 s, so the stop count stays at the one
        // from the earlier browse. The Data count also includes that browse's frames.
        c.speaker->browseMode = SimBrowseMode::neverEnding;
        c.request(c.builder.buildStartFileBrowse(10, 1, 11, {0}), 20s);
        QCOMPARE(c.commands(RcspOpCode::StopFileBrowse).size(), 1);
        QCOMPARE(c.commands(RcspOpCode::Data).size(), 6);
    }

    void deleteAndFormatChangeTheFileSystem()
    {
        Client c;
        c.speaker->addSampleTree(1);
        QVERIFY(c.connect());
        const quint32 folder = c.speaker->entry(1, "录音")->cluster;
        // The environment is prepared before any delete, as the opcode list at the end records.
        QCOMPARE(c.request(c.builder.buildNotifyPrepareEnv(1))->status, 0);
        QCOMPARE(c.request(c.builder.buildDeleteFileByCluster(folder, 1, false))->status, 0);
        QVERIFY(!c.speaker->hasEntry(1, "录音"));
        QVERIFY(c.speaker->entries(1, folder).isEmpty()); // its files went with it
        // Deleting a cluster that is already gone gives status 1.
        QCOMPARE(c.request(c.builder.buildDeleteFileByCluster(folder, 1, false))->status, 1);

        // The next FileBrowseDelete reply carries status 4, and the file stays.
        c.speaker->failReplies(RcspOpCode::FileBrowseDelete, 4);
        const quint32 song = c.speaker->entry(1, "song01.mp3")->cluster;
        QCOMPARE(c.request(c.builder.buildDeleteFileByCluster(song, 1, true))->status, 4);
        QVERIFY(c.speaker->hasEntry(1, "song01.mp3"));

        const auto formatted = RcspParser::parseFormatResponse(*c.request(c.builder.buildFormatDevice(1)));
        QCOMPARE(formatted, std::optional<FormatResponse>(FormatResponse{0, 0}));
        QVERIFY(c.speaker->entries(1).isEmpty());
        // One opcode per command, in the order sent: the prepare, three deletes (the failed ones
        // included) and the format.
        QCOMPARE(c.speaker->commandOpCodes(),
                 (QList<int>{0x21, 0x1F, 0x1F, 0x1F, 0x22}));
    }

    // order 0 is sequential and 1 reverse; form chooses a 2-byte, 1-byte or absent packet size, as
    // the row names say. duplicateAt and beyondEofAt are request indices, with -1 for none.
    void uploadStoresTheSameBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("duplicateAt");
        QTest::addColumn<int>("beyondEofAt");
        QTest::newRow("sequential, 2-byte packet size") << 10000 << 4096 << 0 << 0 << -1 << -1;
        QTest::newRow("reverse, 1-byte form") << 10000 << 1000 << 1 << 1 << -1 << -1;
        QTest::newRow("no packet size, odd buffer") << 777 << 100 << 0 << 2 << -1 << -1;
        QTest::newRow("duplicate request") << 5000 << 2000 << 0 << 0 << 1 << -1;
        QTest::newRow("request beyond the end") << 5000 << 2000 << 0 << 0 << -1 << 2;
        QTest::newRow("empty file") << 0 << 4096 << 0 << 0 << -1 << -1;
    }
    void uploadStoresTheSameBytes()
    {
        QFETCH(int, size);
        QFETCH(int, bufferSize);
        QFETCH(int, order);
        QFETCH(int, form);
        QFETCH(int, duplicateAt);
        QFETCH(int, beyondEofAt);
        Client c(247);
        c.speaker->upload.bufferSize = bufferSize;
        c.speaker->upload.order = SimRequestOrder(order);
        c.speaker->upload.packetSizeForm = SimPacketSizeForm(form);
        c.speaker->upload.duplicateRequestAt = duplicateAt;
        c.speaker->upload.beyondEofRequestAt = beyondEofAt;
        c.speaker->upload.requestDelay = 10ms;
        QVERIFY(c.connect());
        const QByteArray source = fileOf(size);
        // The device stores "a/b:c.mp3" as "abc.mp3", without the slash and the colon.
        c.startUpload(source, "a/b:c.mp3");
        QVERIFY(c.speaker->isTransferOpen());
        QVERIFY(c.speaker->hasEntry(1, "0a1b2c3d.tmp")); // under its temporary name meanwhile
        c.settle(1s);

        const SimUploadRecord *record = c.speaker->lastUpload();
        QCOMPARE(record->outcome, SimUploadOutcome::stored);
        QVERIFY(record->crcOk && record->sizeOk);
        QCOMPARE(record->unexpectedPackets, 0);
        QCOMPARE(record->finalName, "abc.mp3");
        QCOMPARE(c.speaker->fileBytes(1, "abc.mp3"), source);
        QVERIFY(!c.speaker->hasEntry(1, "0a1b2c3d.tmp"));
        QCOMPARE(c.stopReason, 0);
        QVERIFY(record->stopAnswered);
        QVERIFY(!c.speaker->isTransferOpen());
        // The largest packet is bounded by the file, the buffer and the packet size. For example,
        // 777 bytes, a buffer of 100 and the 265 kept by the client give 100, and the empty file
        // gives 0.
        QCOMPARE(record->maxPacketPayload, std::min({size, bufferSize, c.packetSize}));
        // The client's answer to the stop is a response: recorded, but not among its commands.
        QCOMPARE(c.speaker->count(RcspOpCode::StopLargeFileTransfer), 1);
        QVERIFY(!c.speaker->commandOpCodes().contains(RcspOpCode::StopLargeFileTransfer));
        // This client answers a duplicate request too; the device takes that chunk in its window.
        QCOMPARE(record->dataBytes, qint64(size) + (duplicateAt >= 0 ? bufferSize : 0));
    }

    // song.mp3 and song001.mp3 already exist, so the device asks three names, keeps the third,
    // song002.mp3, and leaves the old file alone.
    void uploadNameCollisionsDriveTheCounter()
    {
        Client c(247);
        c.speaker->addFile(1, "song.mp3", "old");
        c.speaker->addFile(1, "song001.mp3", "older");
        QVERIFY(c.connect());
        c.startUpload(fileOf(300), "song.mp3");
        c.settle(1s);
        QCOMPARE(c.speaker->lastUpload()->answeredNames, (QStringList{"song.mp3", "song001.mp3", "song002.mp3"}));
        QCOMPARE(c.speaker->fileBytes(1, "song002.mp3"), fileOf(300));
        QCOMPARE(c.speaker->fileBytes(1, "song.mp3"), QByteArray("old"));

        // In this mode the device asks for names until it is refused: 1000 requests, the last one
        // answered x999.mp3 with status 1, and the upload fails.
        c.speaker->upload.nameMode = SimNameMode::thousand;
        // Reset so the counter in the answers starts from 0 for this upload.
        c.renames = 0;
        c.startUpload(fileOf(50), "x.mp3");
        // Waits until the device closes the transfer, up to 5 s.
        QVERIFY(advanceUntil(c.clock, [&c] { return !c.speaker->isTransferOpen(); }, 5s));
        const SimUploadRecord *record = c.speaker->lastUpload();
        QCOMPARE(record->nameRequests, 1000);
        QCOMPARE(record->nameReplyStatuses.last(), 1);
        QCOMPARE(record->answeredNames.last(), "x999.mp3");
        QCOMPARE(record->outcome, SimUploadOutcome::failed);
    }

    // A stopReason of -1 means the client never received a stop command.
    void uploadFaultModes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<SimUploadOutcome>("outcome");
        QTest::addColumn<int>("stopReason");
        QTest::newRow("device cancels") << "cancel" << SimUploadOutcome::deviceCancelled << -1;
        QTest::newRow("link drops") << "drop" << SimUploadOutcome::linkDropped << -1;
        QTest::newRow("goes silent") << "silent" << SimUploadOutcome::wentSilent << -1;
        QTest::newRow("stop reason 5") << "reason" << SimUploadOutcome::failed << 5;
        QTest::newRow("stop without payload") << "empty" << SimUploadOutcome::stored << 0;
        QTest::newRow("corrupt data") << "corrupt" << SimUploadOutcome::failed << 2;
        QTest::newRow("client cancels") << "clientCancel" << SimUploadOutcome::clientCancelled << -1;
    }
    void uploadFaultModes()
    {
        QFETCH(QString, fault);
        QFETCH(SimUploadOutcome, outcome);
        QFETCH(int, stopReason);
        Client c(247);
        SimUploadConfig &u = c.speaker->upload;
        // A 1000-byte buffer splits the 3000-byte file into several requests, so the request
        // counts below take effect inside the transfer.
        u.bufferSize = 1000;
        if (fault == "cancel")
            u.cancelAfterRequests = 1;
        if (fault == "drop")
            u.dropLinkAfterRequests = 2;
        if (fault == "silent")
            u.silentAfterRequests = 0;
        if (fault == "reason")
            u.stopReason = 5;
        if (fault == "empty")
            u.emptyStopPayload = true;
        c.corruptData = fault == "corrupt";
        if (fault == "clientCancel")
            u.requestDelay = 50ms; // the cancel comes before the first request
        QVERIFY(c.connect());
        c.startUpload(fileOf(3000), "s.mp3");
        if (fault == "clientCancel")
            c.write(c.builder.buildCancelLargeFileTransfer());
        c.settle(1s);
        const SimUploadRecord *record = c.speaker->lastUpload();
        QCOMPARE(record->outcome, outcome);
        QCOMPARE(c.stopReason, stopReason);
        QCOMPARE(c.deviceCancelled, fault == "cancel");
        // Only the dropped link leaves the device disconnected.
        QCOMPARE(c.speaker->device().isConnected(), fault != "drop");
        // A stored file appears under its final name; in every other outcome the temporary file
        // remains.
        QCOMPARE(c.speaker->hasEntry(1, "s.mp3"), outcome == SimUploadOutcome::stored);
        QCOMPARE(c.speaker->hasEntry(1, "0a1b2c3d.tmp"), outcome != SimUploadOutcome::stored);
        if (fault == "silent") {
            // An open transfer keeps the file system busy until the client cancels it.
            QCOMPARE(c.request(c.builder.buildStartFileBrowse(10, 1, 1, {0}))->status, 1);
            c.write(c.builder.buildCancelLargeFileTransfer());
            QCOMPARE(c.request(c.builder.buildStartFileBrowse(10, 1, 1, {0}))->status, 0);
            QCOMPARE(c.speaker->lastUpload()->outcome, SimUploadOutcome::wentSilent);
        }
    }

    // The command queue is run against replies that are dropped, delayed and failed.
    void replyFaultsMeetTheQueue()
    {
        Client c;
        QVERIFY(c.connect());
        BleCommandQueue queue(c.ble, c.clock, [](const QString &) {});
        // Client::onData, connected earlier, has already appended the new frames, so each
        // notification passes every response collected so far to the queue.
        QObject::connect(&c.ble, &BleManager::dataReceived, &queue, [&c, &queue](const QByteArray &) {
            for (const RcspFrame &f : std::as_const(c.frames)) {
                if (f.isResponse)
                    queue.completeWaiter(f);
            }
        });
        // Sends through the queue, settles in 500 ms steps until the result is ready or `allow`
        // has passed, then settles once more.
        const auto run = [&](QByteArray frame, int opCode, std::chrono::milliseconds allow) {
            auto task = queue.sendWithResult(frame, opCode);
            for (auto t = 0ms; t < allow && !task.isReady(); t += 500ms)
                c.settle(500ms);
            c.settle();
            return awaitTask(task);
        };

        // Dropped once: the resend after 15 s gets the answer.
        c.speaker->dropReplies(RcspOpCode::GetSysInfo);
        CommandResult dropped = run(c.builder.buildGetSysInfo(), RcspOpCode::GetSysInfo, 20s);
        QVERIFY(dropped.value);
        QCOMPARE(c.speaker->count(RcspOpCode::GetSysInfo), 2);
        QCOMPARE(c.speaker->sysInfoRequests, 1);

        // Late: the first transmission's answer comes during the resend's wait, the resend is ignored.
        c.speaker->delayReplies(RcspOpCode::CustomCommand, 16s, 1, 0xA2);
        // Only frames the device sends from here on are counted for free-space replies.
        const int sentBefore = int(c.speaker->sent.size());
        CommandResult late = run(c.builder.buildGetFreeSpace(), RcspOpCode::CustomCommand, 20s);
        QVERIFY(late.value);
        QCOMPARE(c.speaker->count(RcspOpCode::CustomCommand, 0xA2), 2);
        int freeReplies = 0;
        for (qsizetype i = sentBefore; i < c.speaker->sent.size(); ++i)
            freeReplies += c.speaker->sent[i].isResponse && c.speaker->sent[i].opCode == RcspOpCode::CustomCommand;
        // Two transmissions of the command, but the device sends only one reply.
        QCOMPARE(freeReplies, 1);

        // The next GetTargetInfo reply carries status 3. The queue still returns the frame, and
        // the parser rejects it.
        c.speaker->failReplies(RcspOpCode::GetTargetInfo, 3);
        CommandResult failed = run(c.builder.buildGetTargetInfo(), RcspOpCode::GetTargetInfo, 1s);
        QCOMPARE(failed.value->status, 3);
        QVERIFY(!RcspParser::parseGetTargetInfo(*failed.value));
    }

    void advNotifyWhileIdleAndSilenceWhenPoweredOff()
    {
        Client c;
        QVERIFY(c.connect());
        c.frames.clear();
        // 3 notifications in 3.5 s of idling.
        c.settle(3500ms);
        QCOMPARE(c.commands(RcspOpCode::AdvDeviceNotify).size(), 3);

        c.speaker->upload.silentAfterRequests = 0; // the transfer stays open
        c.startUpload(fileOf(100), "x.mp3");
        c.settle(3s);
        // Still 3 after 3 s more, so no notification came while the transfer was open.
        QCOMPARE(c.commands(RcspOpCode::AdvDeviceNotify).size(), 3);
        c.write(c.builder.buildCancelLargeFileTransfer());

        // Powered off, the device stays connected but sends nothing, not even the reply to a
        // request, until it is powered on again.
        c.speaker->powerOff();
        c.frames.clear();
        QVERIFY(!c.request(c.builder.buildGetSysInfo(), 3s));
        QVERIFY(c.frames.isEmpty());
        QVERIFY(c.speaker->device().isConnected());
        c.speaker->powerOn();
        QVERIFY(c.request(c.builder.buildGetSysInfo()));
    }
};

QTEST_GUILESS_MAIN(TestSimLoudspeaker)
#include "test_sim_loudspeaker.moc"
