/*
 * Turns the loosely typed maps that arrive from the native Bluetooth layer into typed records, and
 * turns those records back into text for logging. JieliNativeEvent::fromValue checks the outer
 * event, which needs a string "type" and an optional "data" map. Its accessors then hand that map
 * to a record's read. Each read checks its keys one by one through NATIVE_KEY, nativeCheckKey and
 * nativeKindMatches. It stops at the first bad key, returning nothing and, when a fault pointer is
 * given, a message. No state is shared between calls.
 */
#include "features/diagnostics/services/jieli_native_records.h"

#include "features/diagnostics/services/native_values.h"
#include "utils/number_format.h"

namespace {

// numToInt: an int, or a double read as its whole part, which must fit qint64.
enum class NativeKind { integer, dbl, num, numToInt, text, boolean, list, anything };

// num and numToInt accept the same values here. The range check that sets numToInt apart comes
// afterwards in nativeCheckKey. The final return false only covers a kind outside the listed
// cases.
bool nativeKindMatches(const QVariant &value, NativeKind kind)
{
    switch (kind) {
    case NativeKind::integer: return nativeIsInt(value);
    case NativeKind::dbl: return nativeIsDouble(value);
    case NativeKind::num:
    case NativeKind::numToInt: return nativeIsNum(value);
    case NativeKind::text: return nativeIsString(value);
    case NativeKind::boolean: return nativeIsBool(value);
    case NativeKind::list: return nativeIsList(value);
    case NativeKind::anything: return true;
    }
    return false;
}

// Reads one key: false (and the fault) when it is required and absent, or present with another
// type. `present` tells whether it held a non-null value.
bool nativeCheckKey(const QVariantMap &map, const char *key, NativeKind kind, bool required, QString *fault,
                    QVariant *out)
{
    const QString name = QString::fromLatin1(key);
    const QVariant value = map.value(name);
    // An optional key that is null leaves out as an empty QVariant, so the nativeOpt helpers below
    // turn it into nullopt. A required key fails with a missing-field fault.
    if (nativeIsNull(value)) {
        if (required) {
            if (fault)
                *fault = QStringLiteral("缺少字段 ") + name;
            return false;
        }
        *out = QVariant();
        return true;
    }
    // A type mismatch fails even for an optional key. The fault quotes the offending value's text.
    if (!nativeKindMatches(value, kind)) {
        if (fault)
            *fault = QStringLiteral("字段 ") + name + QStringLiteral(" 类型错误: ") + nativeValueText(value);
        return false;
    }
    // A double passes the num test, but if its whole part does not fit qint64, nativeToInt gives
    // nothing and the key fails as out of range.
    if (kind == NativeKind::numToInt && !nativeToInt(value)) {
        if (fault)
            *fault = QStringLiteral("字段 ") + name + QStringLiteral(" 超出范围: ") + nativeValueText(value);
        return false;
    }
    *out = value;
    return true;
}

std::optional<QString> nativeOptText(const QVariant &v)
{
    return nativeIsNull(v) ? std::nullopt : std::optional<QString>(v.toString());
}

// This goes through nativeToInt, so a double gives its whole part, as numToInt keys expect.
std::optional<qint64> nativeOptInt(const QVariant &v)
{
    return nativeIsNull(v) ? std::nullopt : nativeToInt(v);
}

std::optional<double> nativeOptDouble(const QVariant &v)
{
    return nativeIsNull(v) ? std::nullopt : std::optional<double>(v.toDouble());
}

// The nativeOr overloads render an absent optional as the literal "null" in the toString texts.
QString nativeOr(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("null"));
}

QString nativeOr(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString nativeOr(const std::optional<double> &v)
{
    return v ? nativeValueText(*v) : QStringLiteral("null");
}

} // namespace

// Declares a QVariant named var in the calling function and makes that function return nullopt on
// failure. It relies on the caller having locals named map and fault. Keys are checked in the
// order written, so a fault names the first bad key only.
#define NATIVE_KEY(key, kind, required, var)                                                                           \
    QVariant var;                                                                                                      \
    if (!nativeCheckKey(map, key, NativeKind::kind, required, fault, &var))                                            \
        return std::nullopt;

std::optional<BluetoothDeviceInfo> BluetoothDeviceInfo::read(const QVariantMap &map, QString *fault)
{
    NATIVE_KEY("id", text, true, id)
    NATIVE_KEY("name", text, false, name)
    NATIVE_KEY("rssi", integer, false, rssi)
    return BluetoothDeviceInfo{id.toString(), nativeOptText(name), nativeOptInt(rssi)};
}

QString BluetoothDeviceInfo::toString() const
{
    return QStringLiteral("BluetoothDeviceInfo{id: ") + id + QStringLiteral(", name: ") + nativeOr(name)
           + QStringLiteral(", rssi: ") + nativeOr(rssi) + QLatin1Char('}');
}

std::optional<NativeFileInfo> NativeFileInfo::read(const QVariantMap &map, QString *fault)
{
    // createTime is type-checked but dropped. A missing size, cluster or devIndex becomes 0, while
    // name and isFile are required.
    NATIVE_KEY("name", text, true, name)
    NATIVE_KEY("size", integer, false, size)
    NATIVE_KEY("isFile", boolean, true, isFile)
    NATIVE_KEY("createTime", integer, false, createTime)
    NATIVE_KEY("cluster", integer, false, cluster)
    NATIVE_KEY("devIndex", integer, false, devIndex)
    Q_UNUSED(createTime)
    return NativeFileInfo{name.toString(), nativeOptInt(size).value_or(0), isFile.toBool(),
                          nativeOptInt(cluster).value_or(0), nativeOptInt(devIndex).value_or(0)};
}

// The thresholds are binary. For example, 1536 bytes takes the KB branch as 1536/1024 = 1.5 before
// formatting, and exactly 1048576 goes to MB as 1.0.
QString NativeFileInfo::formattedSize() const
{
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size < 1048576)
        return NumberFormat::oneDecimal(double(size) / 1024) + QStringLiteral(" KB");
    return NumberFormat::oneDecimal(double(size) / 1048576) + QStringLiteral(" MB");
}

QString NativeFileInfo::toString() const
{
    return QStringLiteral("FileInfo{name: ") + name + QStringLiteral(", size: ") + formattedSize()
           + QStringLiteral(", isFile: ") + (isFile ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('}');
}

std::optional<ProgressInfo> ProgressInfo::read(const QVariantMap &map, QString *fault)
{
    NATIVE_KEY("progress", integer, true, progress)
    NATIVE_KEY("message", text, false, message)
    NATIVE_KEY("fileSize", dbl, false, fileSize)
    NATIVE_KEY("transferTime", dbl, false, transferTime)
    NATIVE_KEY("transferSpeed", dbl, false, transferSpeed)
    return ProgressInfo{nativeOptInt(progress).value_or(0), nativeOptText(message), nativeOptDouble(fileSize),
                        nativeOptDouble(transferTime), nativeOptDouble(transferSpeed)};
}

QString ProgressInfo::toString() const
{
    // The units are appended even when the value is absent, giving text such as "fileSize: null
    // KB".
    return QStringLiteral("ProgressInfo{progress: ") + QString::number(progress) + QStringLiteral("%, message: ")
           + nativeOr(message) + QStringLiteral(", fileSize: ") + nativeOr(fileSize) + QStringLiteral(" KB, transferTime: ")
           + nativeOr(transferTime) + QStringLiteral(" s, transferSpeed: ") + nativeOr(transferSpeed) + QStringLiteral(" KB/s}");
}

std::optional<FormatProgressInfo> FormatProgressInfo::read(const QVariantMap &map, QString *fault)
{
    NATIVE_KEY("progress", integer, true, progress)
    NATIVE_KEY("message", text, false, message)
    NATIVE_KEY("resultCode", integer, false, resultCode)
    NATIVE_KEY("errorCode", integer, false, errorCode)
    return FormatProgressInfo{nativeOptInt(progress).value_or(0), nativeOptText(message), nativeOptInt(resultCode),
                              nativeOptInt(errorCode)};
}

QString FormatProgressInfo::toString() const
{
    return QStringLiteral("FormatProgressInfo{progress: ") + QString::number(progress) + QStringLiteral("%, message: ")
           + nativeOr(message) + QStringLiteral(", resultCode: ") + nativeOr(resultCode) + QStringLiteral(", errorCode: ")
           + nativeOr(errorCode) + QLatin1Char('}');
}

std::optional<ModeChangeInfo> ModeChangeInfo::read(const QVariantMap &map, QString *fault)
{
    NATIVE_KEY("mode", integer, true, mode)
    NATIVE_KEY("modeName", text, false, modeName)
    return ModeChangeInfo{nativeOptInt(mode).value_or(0), nativeOptText(modeName)};
}

QString ModeChangeInfo::toString() const
{
    return QStringLiteral("ModeChangeInfo{mode: ") + QString::number(mode) + QStringLiteral(", modeName: ")
           + nativeOr(modeName) + QLatin1Char('}');
}

// Both keys are optional. A missing uuid becomes an empty string through QVariant::toString on an
// empty value.
std::optional<DeviceUUID> DeviceUUID::read(const QVariantMap &map, QString *fault)
{
    NATIVE_KEY("uuid", text, false, uuid)
    NATIVE_KEY("uuidBytes", list, false, bytes)
    DeviceUUID out{uuid.toString(), {}};
    // An absent uuidBytes yields an empty list here, so bytes stays empty. A single non-integer
    // element fails the whole read.
    for (const QVariant &b : bytes.toList()) {
        if (!nativeIsInt(b)) {
            if (fault)
                *fault = QStringLiteral("字段 uuidBytes 类型错误: ") + nativeValueText(b);
            return std::nullopt;
        }
        out.uuidBytes << b.toLongLong();
    }
    return out;
}

QString DeviceUUID::toString() const
{
    return QStringLiteral("DeviceUUID{uuid: ") + uuid + QLatin1Char('}');
}

// The three size keys are built from prefix plus a unit suffix; a prefix "free" would look up
// freeKB, freeMB and freeGB. The QByteArrays hold the Latin-1 key text alive while NATIVE_KEY uses
// constData.
std::optional<StorageSpace> StorageSpace::read(const QVariantMap &map, const QString &prefix, QString *fault)
{
    const QByteArray kbKey = (prefix + QStringLiteral("KB")).toLatin1();
    const QByteArray mbKey = (prefix + QStringLiteral("MB")).toLatin1();
    const QByteArray gbKey = (prefix + QStringLiteral("GB")).toLatin1();
    // KB must fit an integer, while MB and GB stay fractional. rawString is checked for type only.
    NATIVE_KEY(kbKey.constData(), numToInt, false, kb)
    NATIVE_KEY(mbKey.constData(), num, false, mb)
    NATIVE_KEY(gbKey.constData(), num, false, gb)
    NATIVE_KEY("rawString", text, false, raw)
    Q_UNUSED(raw)
    return StorageSpace{nativeOptInt(kb).value_or(0), nativeOptDouble(mb).value_or(0), nativeOptDouble(gb).value_or(0)};
}

// This picks the largest unit whose reported value is at least 1, using the values as sent rather
// than deriving them from kb. For example, gb 0.5 with mb 512 shows MB.
QString StorageSpace::displayString() const
{
    if (gb >= 1)
        return NumberFormat::twoDecimals(gb) + QStringLiteral(" GB");
    if (mb >= 1)
        return NumberFormat::twoDecimals(mb) + QStringLiteral(" MB");
    return QString::number(kb) + QStringLiteral(" KB");
}

std::optional<FileSizeInfo> FileSizeInfo::read(const QVariantMap &map, QString *fault)
{
    // The byte count accepts a double cut to its whole part. rawString and cluster are
    // type-checked, then discarded.
    NATIVE_KEY("fileSize", numToInt, false, size)
    NATIVE_KEY("fileSizeKB", num, false, kb)
    NATIVE_KEY("fileSizeMB", num, false, mb)
    NATIVE_KEY("rawString", text, false, raw)
    NATIVE_KEY("cluster", num, false, cluster)
    Q_UNUSED(raw)
    Q_UNUSED(cluster)
    return FileSizeInfo{nativeOptInt(size).value_or(0), nativeOptDouble(kb).value_or(0), nativeOptDouble(mb).value_or(0)};
}

// For example, fileSizeMB 0.8 with fileSizeKB 800 shows KB with one decimal. Only values below 1
// KB fall back to the raw byte count.
QString FileSizeInfo::displayString() const
{
    if (fileSizeMB >= 1)
        return NumberFormat::twoDecimals(fileSizeMB) + QStringLiteral(" MB");
    if (fileSizeKB >= 1)
        return NumberFormat::oneDecimal(fileSizeKB) + QStringLiteral(" KB");
    return QString::number(fileSize) + QStringLiteral(" B");
}

#undef NATIVE_KEY

std::optional<JieliNativeEvent> JieliNativeEvent::fromValue(const QVariant &value, QString *fault)
{
    if (!nativeIsMap(value)) {
        if (fault)
            *fault = QStringLiteral("事件不是映射: ") + nativeValueText(value);
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    // A missing type and a non-string type are refused alike. The fault then quotes the whole
    // event.
    const QVariant type = map.value(QStringLiteral("type"));
    if (!nativeIsString(type)) {
        if (fault)
            *fault = QStringLiteral("事件缺少类型: ") + nativeValueText(value);
        return std::nullopt;
    }
    JieliNativeEvent event{type.toString(), std::nullopt};
    const QVariant data = map.value(QStringLiteral("data"));
    // An absent data leaves event.data as nullopt, which the accessors below turn into nothing.
    // Data present but not a map fails the event.
    if (!nativeIsNull(data)) {
        if (!nativeIsMap(data)) {
            if (fault)
                *fault = QStringLiteral("事件数据不是映射: ") + nativeValueText(value);
            return std::nullopt;
        }
        event.data = data.toMap();
    }
    return event;
}

std::optional<BluetoothDeviceInfo> JieliNativeEvent::deviceInfo() const
{
    // read gets no fault pointer here, so a missing data map and a malformed one both give nullopt
    // with no message.
    return data ? BluetoothDeviceInfo::read(*data) : std::nullopt;
}

std::optional<ProgressInfo> JieliNativeEvent::progressInfo() const
{
    return data ? ProgressInfo::read(*data) : std::nullopt;
}

std::optional<FormatProgressInfo> JieliNativeEvent::formatProgressInfo() const
{
    return data ? FormatProgressInfo::read(*data) : std::nullopt;
}

std::optional<ModeChangeInfo> JieliNativeEvent::modeChangeInfo() const
{
    return data ? ModeChangeInfo::read(*data) : std::nullopt;
}

QString JieliNativeEvent::toString() const
{
    return QStringLiteral("JieliNativeEvent{type: ") + type + QStringLiteral(", data: ")
           + (data ? nativeValueText(*data) : QStringLiteral("null")) + QLatin1Char('}');
}

QString DeviceMode::getName(qint64 mode)
{
    // Only the listed numbers have names. Gaps such as 5 to 7, and anything above 9, give
    // "Unknown(n)"; for example, getName(6) returns "Unknown(6)".
    switch (mode) {
    case 0: return QStringLiteral("BT(蓝牙)");
    case 1: return QStringLiteral("MUSIC(音乐/U盘)");
    case 2: return QStringLiteral("RTC");
    case 3: return QStringLiteral("AUX");
    case 4: return QStringLiteral("FM");
    case 8: return QStringLiteral("SPDIF");
    case 9: return QStringLiteral("PC Slave");
    default: break;
    }
    return QStringLiteral("Unknown(") + QString::number(mode) + QLatin1Char(')');
}
