/*
 * Reads a user profile and its linked identities from JSON and writes them back with the same
 * keys. It also derives a display name with only the kept code-point ranges.
 */
#include "features/profile/models/user_profile.h"

namespace {
bool isShown(char32_t c)
{
    // The kept ranges are printable ASCII, CJK ideographs, CJK symbols and punctuation,
    // half/full-width forms, 0x1F000–0x1FFFF, and miscellaneous symbols with dingbats. Control
    // characters such as tab and newline fall outside all of them.
    return (c >= 0x20 && c <= 0x7E) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x1F000 && c <= 0x1FFFF) || (c >= 0x2600 && c <= 0x27BF);
}
} // namespace

QString UserProfile::displayName() const
{
    // The presence of a field, not whether it is empty, decides the source. A present but empty
    // nickName is used even when a phone number exists.
    const QString source = nickName ? *nickName : phoneNum ? *phoneNum : openId;
    QString kept;
    kept.reserve(source.size());
    // Whole code points: a character outside the basic plane is kept or dropped as one.
    for (const char32_t c : source.toUcs4()) {
        if (isShown(c))
            kept.append(QString::fromUcs4(&c, 1));
    }
    return kept.trimmed();
}

JsonRead<UserProfile> UserProfile::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("UserProfile"));
    UserProfile p;
    p.openId = r.reqString(QStringLiteral("open_id"));
    p.nickName = r.optString(QStringLiteral("nick_name"));
    p.avatar = r.optString(QStringLiteral("avatar"));
    p.phoneNum = r.optString(QStringLiteral("phone_num"));
    p.inviteCode = r.optString(QStringLiteral("invite_code"));
    // A missing count reads as 0 and a missing agency flag as false. These are defaults, not
    // errors.
    p.availableDubbings = r.optInt(QStringLiteral("available_dubbings"), 0);
    p.isAgency = r.optBool(QStringLiteral("is_agency"), false);
    // The reader collects failures as it goes, so one check after all fields is enough. A bad
    // required open_id fails the whole profile.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(p), {}};
}

OrderedJson UserProfile::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("open_id"), openId);
    json.insert(QStringLiteral("nick_name"), nickName);
    json.insert(QStringLiteral("avatar"), avatar);
    json.insert(QStringLiteral("phone_num"), phoneNum);
    json.insert(QStringLiteral("invite_code"), inviteCode);
    json.insert(QStringLiteral("available_dubbings"), availableDubbings);
    json.insert(QStringLiteral("is_agency"), isAgency);
    return json;
}

JsonRead<Identity> Identity::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("Identity"));
    // Both fields are required. If either is missing, the reader's error is returned instead of an
    // identity.
    Identity identity{r.reqString(QStringLiteral("provider")), r.reqString(QStringLiteral("identifier"))};
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(identity), {}};
}

OrderedJson Identity::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("provider"), provider);
    json.insert(QStringLiteral("identifier"), identifier);
    return json;
}
