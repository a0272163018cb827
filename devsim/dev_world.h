#pragma once

#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "shared/core/result.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class ClockTimer;
class SimCentral;
class SimLoudspeaker;

// The key file of the simulated loudspeakers, in the format of device-link.json. The real
// device-link.json is never touched while the simulation runs.
namespace DevKeyFile {
// <AppDataLocation>/dev/simulated-device-link.json
QString defaultPath();
// Fresh random key material as the file's JSON.
QByteArray randomJson();
// Writes a fresh file (owner-only) when none exists at `path`, then reads it. The error names
// the file and what is wrong with it, never a value.
Result<RcspSecrets, QString> ensure(const QString &path);
} // namespace DevKeyFile

// Two simulated Tallibox loudspeakers around a SimCentral, for trying the device pages on a
// machine without a Bluetooth adapter:
// - "Tallibox-S1" (vid 0x05D6, pid 0x03E8): 4 GB SD card with a few audio files, the folder
//   "录音" and one leftover of an interrupted upload;
// - "Tallibox-S2" (another pid): 8 MB SD card of which 6 MB are used.
// Both advertise about 1 s after a scan starts; uploads run at about 200 KB/s. Lives with the
// central (its child).
class DevWorld : public QObject {
    Q_OBJECT
public:
    DevWorld(SimCentral &central, const RcspSecrets &secrets);

    static constexpr std::chrono::milliseconds advertisingDelay{1000};

    SimLoudspeaker &s1() const { return *m_s1; }
    SimLoudspeaker &s2() const { return *m_s2; }

    // The developer shortcuts.
    void dropLink();           // Ctrl+Alt+L: the connected loudspeaker drops the link
    void togglePower();        // Ctrl+Alt+P: the connected loudspeaker goes silent / comes back
    void toggleAdapter();      // Ctrl+Alt+B: the adapter goes off / on
    void toggleS1Advertising(); // Ctrl+Alt+H: S1 stops / restarts advertising
    // Ctrl+Alt+J: the next connect to either loudspeaker goes unanswered until the central's
    // time-out, as when a phone holds it; the one after links. Again: they link at once.
    void toggleHangingConnect();
    bool connectHangs() const;
    // Ctrl+Alt+D: the platform confirms every disconnect of either loudspeaker `slowDisconnect`
    // late (the link itself goes at once), as real adapters may. Again: at once.
    void toggleSlowDisconnect();
    bool disconnectIsSlow() const;
    static constexpr std::chrono::milliseconds slowDisconnect{5000};

    bool s1Advertising() const { return m_s1Advertising; }
    // Whether `speaker` answers a scan now (not silent; S1 only while its advertising is on).
    bool answersScan(const SimLoudspeaker &speaker) const { return !silent && (&speaker != m_s1 || m_s1Advertising); }
    // Neither loudspeaker advertises (the screenshot of a scan that finds nothing).
    bool silent = false;

    // One line for the console: the key file and the shortcuts.
    static QString consoleLine(const QString &keyFile);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The drop-link shortcut was used on a connected loudspeaker.
    void linkDropped();

private:
    void onScanningChanged(bool scanning);
    SimLoudspeaker *connectedLoudspeaker() const;

    SimCentral &m_central;
    SimLoudspeaker *m_s1 = nullptr;
    SimLoudspeaker *m_s2 = nullptr;
    bool m_s1Advertising = true;
    QPointer<SimLoudspeaker> m_poweredOff;
    QPointer<ClockTimer> m_advertisingTimer;
};
