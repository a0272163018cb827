/*
 * Builds the developer-build Bluetooth simulation. DevKeyFile creates and loads the key material
 * shared by both simulated loudspeakers, and DevWorld fills a SimCentral with two SimLoudspeakers,
 * their storage and their files. DevWorld follows the central's scanningChanged signal, starting a
 * clock timer that advertises the loudspeakers after advertisingDelay. As an event filter, it maps
 * Ctrl+Alt key presses on a window to shortcuts that drop links, power a loudspeaker off and on,
 * switch the adapter, silence S1's advertising, make connects hang or make disconnect
 * confirmations slow. The hang and slow-disconnect toggles read their state from S1 and write it
 * to both loudspeakers.
 */
#include "devsim/dev_world.h"

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "shared/services/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

// Returns `bytes` random bytes from the system generator as lowercase hex, so the text is twice as
// long: 16 bytes give 32 characters.
QString devRandomHex(int bytes)
{
    // Leaving the buffer uninitialized is harmless because generate overwrites every byte before
    // it is read.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

// Some bytes standing in for an audio file's content.
QByteArray devSampleAudio(int kb, char seed)
{
    // Deterministic pattern: byte i is (i*31 + seed) mod 256. With seed 1 the bytes run 1, 32, 63,
    // …, so each seed gives a file with different content.
    QByteArray bytes(kb * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed) & 0xFF);
    return bytes;
}

} // namespace

QString DevKeyFile::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("dev/simulated-device-link.json"));
}

// Every call draws fresh values. The rotation comes from 1..7 because bounded's upper limit is
// exclusive, and the multiplier and addend come from 0..255.
QByteArray DevKeyFile::randomJson()
{
    QRandomGenerator *random = QRandomGenerator::system();
    const QJsonObject object{
        {QStringLiteral("link_key"), devRandomHex(16)},
        {QStringLiteral("address"), devRandomHex(6)},
        {QStringLiteral("confirmation"), devRandomHex(4)},
        {QStringLiteral("secondary_constant"), devRandomHex(7)},
        {QStringLiteral("secondary_rotation"), int(random->bounded(1, 8))},
        {QStringLiteral("secondary_multiplier"), int(random->bounded(256))},
        {QStringLiteral("secondary_addend"), int(random->bounded(256))},
    };
    return QJsonDocument(object).toJson();
}

// A file already at `path` is read as it is and never overwritten; only a missing one is created.
// Either way the result comes from RcspSecrets::loadFile, so an existing but malformed file yields
// that loader's error.
Result<RcspSecrets, QString> DevKeyFile::ensure(const QString &path)
{
    using Load = Result<RcspSecrets, QString>;
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath also succeeds when the folder already exists, so only a real failure to create it
        // returns here.
        if (!QDir().mkpath(folder))
            return Load::err(QStringLiteral("无法创建文件夹 %1").arg(folder));
        // NewOnly makes open fail if a file appeared since the existence check, instead of
        // truncating it.
        QFile file(path);
        // Owner-only before the first byte is written.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return Load::err(QStringLiteral("无法写入模拟设备密钥文件 %1").arg(path));
        const QByteArray json = randomJson();
        if (file.write(json) != json.size() || !file.flush()) {
            // A short write or a failed flush removes the partial file, so the next run creates a
            // fresh one instead of loading truncated JSON.
            file.remove();
            return Load::err(QStringLiteral("无法写入模拟设备密钥文件 %1").arg(path));
        }
    }
    return RcspSecrets::loadFile(path);
}

// Parented to the central and destroyed with it. Both loudspeakers are built from the same
// `secrets`, and each is created with its MAC's text from macText as its id.
DevWorld::DevWorld(SimCentral &central, const RcspSecrets &secrets)
    : QObject(&central), m_central(central)
{
    SimAdvertising s1Ad;
    s1Ad.name = QStringLiteral("Tallibox-S1");
    s1Ad.pid = 0x03E8;
    s1Ad.mac = QByteArray::fromHex("C4AC05D60001");
    m_s1 = SimLoudspeaker::create(central, s1Ad.macText(), s1Ad, secrets);
    m_s1->targetInfo.pid = 0x03E8;
    m_s1->targetInfo.address2 = s1Ad.mac;
    m_s1->targetInfo.address17 = s1Ad.mac;
    m_s1->uuid = QByteArray::fromHex("5441cc11b0e94f27a3d8000000000001");
    SimStorage &card = m_s1->addStorage(1);
    // totalKb counts kilobytes: 4 × 1024 × 1024 KB is 4 GB, and the LL keeps the product in 64
    // bits.
    card.totalKb = 4LL * 1024 * 1024;
    m_s1->addFile(1, QStringLiteral("欢迎光临.mp3"), devSampleAudio(96, 1));
    m_s1->addFile(1, QStringLiteral("早安问候.mp3"), devSampleAudio(64, 2));
    m_s1->addFile(1, QStringLiteral("促销广播.mp3"), devSampleAudio(128, 3));
    const quint32 recordings = m_s1->addFolder(1, QStringLiteral("录音"));
    m_s1->addFile(1, QStringLiteral("录音001.wav"), devSampleAudio(32, 4), recordings);
    m_s1->addFile(1, QStringLiteral("1a2b3c4d.tmp"), devSampleAudio(8, 5));

    SimAdvertising s2Ad;
    s2Ad.name = QStringLiteral("Tallibox-S2");
    s2Ad.pid = 0x0002;
    s2Ad.mac = QByteArray::fromHex("C4AC05D60002");
    m_s2 = SimLoudspeaker::create(central, s2Ad.macText(), s2Ad, secrets);
    m_s2->targetInfo.pid = 0x0002;
    m_s2->targetInfo.address2 = s2Ad.mac;
    m_s2->targetInfo.address17 = s2Ad.mac;
    m_s2->uuid = QByteArray::fromHex("5441cc11b0e94f27a3d8000000000002");
    m_s2->addStorage(1, std::nullopt, true, 8 * 1024, 6 * 1024);

    // Clearing advertising keeps both loudspeakers out of startScan's immediate first batch, so
    // they appear only through advertise() when the timer fires.
    for (SimLoudspeaker *speaker : {m_s1, m_s2}) {
        // Seen only after the advertising delay, not in the scan's first batch.
        speaker->device().advertising = false;
        // About 200 KB/s: one 4 KB data request every 20 ms.
        speaker->upload.bufferSize = 4096;
        speaker->upload.requestDelay = std::chrono::milliseconds(20);
        // With MTU 247 a notification carries up to 244 bytes (MTU - 3).
        speaker->device().mtu = 247;
    }
    connect(&m_central, &BleCentral::scanningChanged, this, &DevWorld::onScanningChanged);
}

// Every change discards the pending timer first. A stop therefore cancels advertising, and a
// restart begins a fresh advertisingDelay instead of stacking timers.
void DevWorld::onScanningChanged(bool scanning)
{
    if (m_advertisingTimer)
        m_advertisingTimer->deleteLater();
    m_advertisingTimer.clear();
    if (!scanning)
        return;
    m_advertisingTimer = m_central.clock().startTimer(advertisingDelay, false, this);
    // When the timer fires, silent suppresses both loudspeakers; S1 advertises only while its
    // toggle is on, and S2 otherwise always does. advertise() still drops the report if the
    // central stopped scanning or the name misses the filter.
    connect(m_advertisingTimer.data(), &ClockTimer::timeout, this, [this] {
        if (silent)
            return;
        if (m_s1Advertising)
            m_s1->device().advertise();
        m_s2->device().advertise();
    });
}

// S1 is checked first, so it wins when both are linked. Returns null when neither is.
SimLoudspeaker *DevWorld::connectedLoudspeaker() const
{
    for (SimLoudspeaker *speaker : {m_s1, m_s2}) {
        if (speaker->device().isConnected())
            return speaker;
    }
    return nullptr;
}

// linkDropped is emitted whether or not a loudspeaker was connected.
void DevWorld::dropLink()
{
    if (SimLoudspeaker *speaker = connectedLoudspeaker()) {
        qInfo().noquote() << "[devsim]" << speaker->device().name << "drops the link";
        speaker->dropLink();
    }
    Q_EMIT linkDropped();
}

// A remembered powered-off loudspeaker takes precedence: the press powers it on and forgets it.
// Otherwise the connected one (S1 first) powers off and is remembered, and with none connected
// nothing happens. The QPointer reads null if that loudspeaker is destroyed.
void DevWorld::togglePower()
{
    if (m_poweredOff) {
        qInfo().noquote() << "[devsim]" << m_poweredOff->device().name << "powers on";
        m_poweredOff->powerOn();
        m_poweredOff.clear();
        return;
    }
    if (SimLoudspeaker *speaker = connectedLoudspeaker()) {
        qInfo().noquote() << "[devsim]" << speaker->device().name << "powers off";
        speaker->powerOff();
        m_poweredOff = speaker;
    }
}

void DevWorld::toggleAdapter()
{
    // Any state other than on counts as off, so from such a state the press turns the adapter on.
    const bool on = m_central.adapterState() == BleCentralAdapterState::on;
    qInfo().noquote() << "[devsim] Bluetooth" << (on ? "off" : "on");
    m_central.setAdapterState(on ? BleCentralAdapterState::off : BleCentralAdapterState::on);
}

void DevWorld::toggleS1Advertising()
{
    // Turning it on advertises at once instead of waiting for the timer, though the report only
    // goes through during a matching scan. Turning it off only stops later advertisements.
    m_s1Advertising = !m_s1Advertising;
    qInfo().noquote() << "[devsim] Tallibox-S1" << (m_s1Advertising ? "advertises again" : "stops advertising");
    if (m_s1Advertising)
        m_s1->device().advertise();
}

void DevWorld::toggleHangingConnect()
{
    // The hang is a one-entry script that the first connect consumes, so the connect after it
    // succeeds. Once it is consumed, connectHangs reads false and the next press arms it again.
    const bool hang = !connectHangs();
    qInfo().noquote() << "[devsim]" << (hang ? "the next connect hangs" : "connects link at once");
    for (SimLoudspeaker *speaker : {m_s1, m_s2})
        speaker->device().connectScript = hang ? QList<SimConnectOutcome>{SimConnectOutcome::hang} : QList<SimConnectOutcome>{};
}

bool DevWorld::connectHangs() const
{
    return m_s1->device().connectScript.contains(SimConnectOutcome::hang);
}

void DevWorld::toggleSlowDisconnect()
{
    // Read from S1 and set on both loudspeakers, to slowDisconnect (5000 ms) or zero.
    const bool slow = !disconnectIsSlow();
    qInfo().noquote() << "[devsim]" << (slow ? "disconnects are confirmed 5 s late" : "disconnects are confirmed at once");
    for (SimLoudspeaker *speaker : {m_s1, m_s2})
        speaker->device().disconnectLatency = slow ? slowDisconnect : std::chrono::milliseconds(0);
}

bool DevWorld::disconnectIsSlow() const
{
    return m_s1->device().disconnectLatency > std::chrono::milliseconds(0);
}

QString DevWorld::consoleLine(const QString &keyFile)
{
    return QStringLiteral("[devsim] Simulated loudspeakers Tallibox-S1 and Tallibox-S2, key file %1. Shortcuts: "
                          "Ctrl+Alt+L drops the link, Ctrl+Alt+P powers the connected loudspeaker off/on, "
                          "Ctrl+Alt+B turns Bluetooth off/on, Ctrl+Alt+H stops/restarts Tallibox-S1's advertising, "
                          "Ctrl+Alt+J makes the next connect hang (a phone holds the loudspeaker), "
                          "Ctrl+Alt+D makes the platform confirm disconnects 5 s late.")
        .arg(keyFile);
}

// Consumes (returns true) only a non-repeating key press for one of six letters, on a window
// object, with exactly Ctrl and Alt among Ctrl, Alt, Shift and Meta. For example, Ctrl+Alt+Shift+L
// is passed on because Shift is in the mask. Every other event goes to the base filter.
bool DevWorld::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers wanted = Qt::ControlModifier | Qt::AltModifier;
    if ((key->modifiers() & (wanted | Qt::ShiftModifier | Qt::MetaModifier)) != wanted || key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    // A key press reaches the filter once per receiver on its way; act on the window only.
    if (!watched->isWindowType())
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_L: dropLink(); return true;
    case Qt::Key_P: togglePower(); return true;
    case Qt::Key_B: toggleAdapter(); return true;
    case Qt::Key_H: toggleS1Advertising(); return true;
    case Qt::Key_J: toggleHangingConnect(); return true;
    case Qt::Key_D: toggleSlowDisconnect(); return true;
    default: return QObject::eventFilter(watched, event);
    }
}
