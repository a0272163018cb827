#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Records the native plugin's answers and events are read into. Each `read` checks every key's
// type explicitly and gives none (with the fault in `fault`) on a missing required key or a value
// of another type; nothing throws.

struct BluetoothDeviceInfo {
    QString id;
    std::optional<QString> name;
    std::optional<qint64> rssi;

    static std::optional<BluetoothDeviceInfo> read(const QVariantMap &map, QString *fault = nullptr);
    QString toString() const;
};

struct NativeFileInfo {
    QString name;
    qint64 size = 0; // bytes
    bool isFile = false;
    qint64 cluster = 0;
    qint64 devIndex = 0;

    static std::optional<NativeFileInfo> read(const QVariantMap &map, QString *fault = nullptr);
    // "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB"
    QString formattedSize() const;
    QString toString() const;
};

struct ProgressInfo {
    qint64 progress = 0;
    std::optional<QString> message;
    std::optional<double> fileSize;      // KB
    std::optional<double> transferTime;  // s
    std::optional<double> transferSpeed; // KB/s

    static std::optional<ProgressInfo> read(const QVariantMap &map, QString *fault = nullptr);
    QString toString() const;
};

struct FormatProgressInfo {
    static constexpr qint64 cannotFormat = 0x3008;

    qint64 progress = 0; // 100 done, -1 failed
    std::optional<QString> message;
    std::optional<qint64> resultCode;
    std::optional<qint64> errorCode;

    static std::optional<FormatProgressInfo> read(const QVariantMap &map, QString *fault = nullptr);
    QString toString() const;
};

struct ModeChangeInfo {
    qint64 mode = 0;
    std::optional<QString> modeName;

    static std::optional<ModeChangeInfo> read(const QVariantMap &map, QString *fault = nullptr);
    QString toString() const;
};

struct DeviceUUID {
    QString uuid;
    QList<qint64> uuidBytes;

    static std::optional<DeviceUUID> read(const QVariantMap &map, QString *fault = nullptr);
    QString toString() const;
};

// Free or total space: the plugin's KB, MB and GB figures, each as it came.
struct StorageSpace {
    qint64 kb = 0;
    double mb = 0;
    double gb = 0;

    // `prefix` is "freeSpace" or "totalSpace".
    static std::optional<StorageSpace> read(const QVariantMap &map, const QString &prefix, QString *fault = nullptr);
    // "1.50 GB", "512.00 MB", "800 KB"
    QString displayString() const;
};

struct FileSizeInfo {
    qint64 fileSize = 0; // bytes
    double fileSizeKB = 0;
    double fileSizeMB = 0;

    static std::optional<FileSizeInfo> read(const QVariantMap &map, QString *fault = nullptr);
    QString displayString() const;
    QString toString() const { return QStringLiteral("FileSizeInfo{") + displayString() + QLatin1Char('}'); }
};

// One event of the plugin: a type and optional data.
struct JieliNativeEvent {
    QString type;
    std::optional<QVariantMap> data;

    // None (with the fault) when the value is no map, has no text "type", or "data" is present
    // and no map.
    static std::optional<JieliNativeEvent> fromValue(const QVariant &value, QString *fault = nullptr);

    bool isDeviceFound() const { return type == QLatin1String("onDeviceFound"); }
    bool isScanComplete() const { return type == QLatin1String("onScanComplete"); }
    bool isConnected() const { return type == QLatin1String("onConnected"); }
    bool isDisconnected() const { return type == QLatin1String("onDisconnected"); }
    bool isConnectionFailed() const { return type == QLatin1String("onConnectionFailed"); }
    bool isProgress() const { return type == QLatin1String("onProgress"); }
    bool isFormatProgress() const { return type == QLatin1String("onFormatProgress"); }
    bool isModeChanged() const { return type == QLatin1String("onModeChanged"); }

    std::optional<BluetoothDeviceInfo> deviceInfo() const;
    std::optional<ProgressInfo> progressInfo() const;
    std::optional<FormatProgressInfo> formatProgressInfo() const;
    std::optional<ModeChangeInfo> modeChangeInfo() const;

    QString toString() const;
};

struct DeviceMode {
    // "BT(蓝牙)", "MUSIC(音乐/U盘)", …, "Unknown(5)"
    static QString getName(qint64 mode);
};
Q_DECLARE_METATYPE(JieliNativeEvent)
