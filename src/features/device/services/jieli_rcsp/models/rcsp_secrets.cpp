/*
 * Loads the loudspeaker authentication secrets from a JSON file in the application config folder.
 * load resolves the default path and calls loadFile. loadFile reads the file and hands its bytes
 * to fromJson. fromJson checks each member with hexMember or intMember, and builds RcspSecrets
 * only when every member passes. Each failure is an Err text naming the file or the member.
 */
#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"

#include "utils/whole_number.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cctype>
#include <optional>

namespace {
using Load = Result<RcspSecrets, QString>;

// Returns nullopt when the member is missing or not a string, when the digit count is wrong, or
// when any digit is not hex. For example, "AA:BB:CC:DD:EE:FF" with length 6 becomes 12 digits and
// then 6 bytes.
std::optional<QByteArray> hexMember(const QJsonObject &json, const char *key, int length)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    // A character outside Latin-1 cannot come out as a hex digit, so it fails the check below.
    QByteArray digits = value.toString().toLatin1();
    digits.replace(' ', QByteArray()).replace(':', QByteArray());
    if (digits.size() != 2 * length)
        return std::nullopt;
    for (char c : std::as_const(digits)) {
        // The cast to unsigned char keeps isxdigit defined for bytes above 127.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(digits);
}

// Accepts only a JSON number that is a whole value within min..max inclusive. For example, 3.5 is
// rejected, and so is 300 for the range 0..255.
std::optional<int> intMember(const QJsonObject &json, const char *key, int min, int max)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    const std::optional<int> whole = wholeNumberAs<int>(number);
    // Comparing the converted value back with the original rejects any number that is not exactly
    // that integer.
    if (!whole || double(*whole) != number || *whole < min || *whole > max)
        return std::nullopt;
    return whole;
}
} // namespace

QString RcspSecrets::defaultPath()
{
    // The folder is only named here, not created.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(fileName());
}

Load RcspSecrets::load()
{
    return loadFile(defaultPath());
}

Load RcspSecrets::loadFile(const QString &path)
{
    QFile file(path);
    // A missing file and an unreadable file get different messages, so the user can tell "not
    // configured" from "no access".
    if (!file.exists())
        return Load::err(QStringLiteral("未配置设备认证密钥 (%1 不存在)").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return Load::err(QStringLiteral("无法读取设备认证密钥文件 %1").arg(path));
    Load loaded = fromJson(file.readAll());
    if (loaded.isErr())
        return Load::err(path + QStringLiteral(": ") + loaded.error());
    return loaded;
}

Load RcspSecrets::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Malformed JSON and a valid document whose top level is not an object give the same error.
    if (!document.isObject())
        return Load::err(QStringLiteral("不是 JSON 对象"));
    const QJsonObject object = document.object();

    RcspSecrets secrets;
    // The message names only the key, never its value, so secrets cannot reach a log through an
    // error.
    const auto bad = [](const char *key) { return Load::err(QStringLiteral("字段无效: ") + QLatin1String(key)); };

    // Members are checked in this fixed order, and only the first failure is reported.
    auto linkKey = hexMember(object, "link_key", 16);
    if (!linkKey)
        return bad("link_key");
    auto address = hexMember(object, "address", 6);
    if (!address)
        return bad("address");
    auto confirmation = hexMember(object, "confirmation", 4);
    if (!confirmation)
        return bad("confirmation");
    auto constant = hexMember(object, "secondary_constant", 7);
    if (!constant)
        return bad("secondary_constant");
    auto rotation = intMember(object, "secondary_rotation", 1, 7);
    if (!rotation)
        return bad("secondary_rotation");
    auto multiplier = intMember(object, "secondary_multiplier", 0, 255);
    if (!multiplier)
        return bad("secondary_multiplier");
    auto addend = intMember(object, "secondary_addend", 0, 255);
    if (!addend)
        return bad("secondary_addend");

    // Fields are assigned only after every check has passed, so a partly filled value is never
    // returned.
    secrets.linkKey = *linkKey;
    secrets.address = *address;
    secrets.confirmation = *confirmation;
    secrets.secondary = RcspSecondaryCodeParams{*constant, *rotation, *multiplier, *addend};
    return Load::ok(std::move(secrets));
}
