/*
 * Reads and writes the user's dubbing packages and their consumption records as JSON, and builds
 * their display texts. Each fromJson fills a record field by field through one JsonReader and
 * returns it only when the reader holds no error. Each toJson writes the same keys back in a fixed
 * order. The two list responses hand every row to the matching record's fromJson through
 * readCursorPage.
 */
#include "features/orders/models/dubbing_package.h"

#include "utils/string_utils.h"

QString UserDubbingPackage::displayName() const
{
    // The test is price < 1, so a price of 0 and any negative price both get the gift prefix,
    // while 9900 fen for 50 dubbings reads "购买配音包50条".
    const QString prefix = price < 1 ? QStringLiteral("赠送配音包") : QStringLiteral("购买配音包");
    return prefix + QString::number(totalCount) + QStringLiteral("条");
}

QString UserDubbingPackage::expireAtFormatted() const
{
    return expireAt ? StringUtils::timeFormatOrRaw(*expireAt) : QString();
}

QString DubbingConsumption::createdAtFormatted() const
{
    return StringUtils::timeFormatOrRaw(createdAt);
}

JsonRead<UserDubbingPackage> UserDubbingPackage::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("UserDubbingPackage"));
    UserDubbingPackage p;
    p.id = r.reqString(QStringLiteral("id"));
    p.price = r.optInt(QStringLiteral("price"), 0);
    p.totalCount = r.optInt(QStringLiteral("total_count"), 0);
    p.remainCount = r.optInt(QStringLiteral("remain_count"), 0);
    // start_at and expire_at stay empty optionals when their keys are absent, and status falls
    // back to "active" just as the struct default does.
    p.startAt = r.optString(QStringLiteral("start_at"));
    p.expireAt = r.optString(QStringLiteral("expire_at"));
    p.status = r.optString(QStringLiteral("status"), QStringLiteral("active"));
    // The reader is checked once, after every field has been read, so a failure in any required
    // key rejects the whole record and returns only the reader's error.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(p), {}};
}

OrderedJson UserDubbingPackage::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("price"), price);
    json.insert(QStringLiteral("total_count"), totalCount);
    json.insert(QStringLiteral("remain_count"), remainCount);
    json.insert(QStringLiteral("start_at"), startAt);
    json.insert(QStringLiteral("expire_at"), expireAt);
    json.insert(QStringLiteral("status"), status);
    return json;
}

JsonRead<UserDubbingPackageListResponse> UserDubbingPackageListResponse::fromJson(const QJsonObject &json)
{
    return readCursorPage<UserDubbingPackageListResponse>(json, QStringLiteral("UserDubbingPackageListResponse"),
                                                          &UserDubbingPackage::fromJson, PagingBlock::optional);
}

JsonRead<DubbingConsumption> DubbingConsumption::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("DubbingConsumption"));
    DubbingConsumption c;
    // Four keys are required here (id, work_id, source_type and created_at); package_id may be
    // absent and the two counts default to 0.
    c.id = r.reqString(QStringLiteral("id"));
    c.workId = r.reqString(QStringLiteral("work_id"));
    c.sourceType = r.reqString(QStringLiteral("source_type"));
    c.packageId = r.optString(QStringLiteral("package_id"));
    c.textLength = r.optInt(QStringLiteral("text_length"), 0);
    c.deductedCount = r.optInt(QStringLiteral("deducted_count"), 0);
    c.createdAt = r.reqString(QStringLiteral("created_at"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(c), {}};
}

OrderedJson DubbingConsumption::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("work_id"), workId);
    json.insert(QStringLiteral("source_type"), sourceType);
    json.insert(QStringLiteral("package_id"), packageId);
    json.insert(QStringLiteral("text_length"), textLength);
    json.insert(QStringLiteral("deducted_count"), deductedCount);
    json.insert(QStringLiteral("created_at"), createdAt);
    return json;
}

JsonRead<DubbingConsumptionListResponse> DubbingConsumptionListResponse::fromJson(const QJsonObject &json)
{
    // Uses the same optional paging block as the package list, with each row read by
    // DubbingConsumption::fromJson.
    return readCursorPage<DubbingConsumptionListResponse>(json, QStringLiteral("DubbingConsumptionListResponse"),
                                                          &DubbingConsumption::fromJson, PagingBlock::optional);
}
