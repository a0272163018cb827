// The record readers of the service's JSON answers. Every reader reads every object; a record that
// reads and can be written must read back equal from what it writes.
#include "features/auth/models/auth_response.h"
#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/models/event_data.h"
#include "features/dubbing/models/template.h"
#include "features/orders/models/dubbing_package.h"
#include "features/profile/models/user_profile.h"
#include "features/speaker/models/speaker.h"
#include "features/works/models/work.h"
#include "fuzz_check.h"
#include "qt_json_reference.h"
#include "shared/core/api_error.h"
#include "shared/core/cursor_pagination.h"
#include "shared/core/json_writer.h"
#include "shared/models/app_setting.h"
#include "shared/models/token_pair.h"

#include <QJsonDocument>

#include <cstdint>

namespace {
QJsonObject reparse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    return document.object();
}

QJsonObject written(const OrderedJson &json)
{
    return reparse(json.toJson());
}

QJsonObject written(const QJsonObject &json)
{
    return reparse(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

template<typename T>
void readRecord(const QJsonObject &json)
{
    const JsonRead<T> read = T::fromJson(json);
    // A refusal always says why.
    FUZZ_CHECK(read.value.has_value() || !read.error.isEmpty());
    if constexpr (requires(const T &t) { written(t.toJson()); t == t; }) {
        if (read) {
            const JsonRead<T> again = T::fromJson(written(read.value->toJson()));
            FUZZ_CHECK(again.value.has_value());
            FUZZ_CHECK(*again.value == *read.value);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The event-stream reader's own JSON reader reads objects as Qt's reader does, but for a
    // number too small for a double, which it reads as 0 where Qt refuses the text.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The stream reader refuses what is not UTF-8 before the event reader sees it.
    const std::optional<EventData> event =
        bytes.isValidUtf8() ? EventData::parseObject(bytes) : std::nullopt;
    if (event) {
        QJsonParseError referenceError;
        const QJsonDocument reference = fuzzref::readAsQtWithUnderflowsAsZero(bytes, &referenceError);
        FUZZ_CHECK(referenceError.error == QJsonParseError::NoError && reference.isObject());
        FUZZ_CHECK(event->toObject() == reference.object());
    }
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonObject json = document.object();

    // What was read is written back unchanged.
    FUZZ_CHECK(written(OrderedJson::fromJsonValue(json)) == json);

    readRecord<AppSetting>(json);
    readRecord<CursorPagination>(json);
    readRecord<TokenPair>(json);
    readRecord<AuthResponse>(json);
    readRecord<BindPhoneResponse>(json);
    readRecord<SendCodeResponse>(json);
    readRecord<TemplateParam>(json);
    readRecord<Template>(json);
    readRecord<TtsResponse>(json);
    readRecord<BgmParseResponse>(json);
    readRecord<ExportProgressDetail>(json);
    readRecord<ExportProgressEvent>(json);
    readRecord<ExportDoneEvent>(json);
    readRecord<UserProfile>(json);
    readRecord<Identity>(json);
    readRecord<UserDubbingPackage>(json);
    readRecord<UserDubbingPackageListResponse>(json);
    readRecord<DubbingConsumption>(json);
    readRecord<DubbingConsumptionListResponse>(json);
    readRecord<Work>(json);
    readRecord<WorkListResponse>(json);
    readRecord<SpeakerTag>(json);
    readRecord<Speaker>(json);
    readRecord<SpeakerCategory>(json);
    readRecord<SpeakerListResponse>(json);

    QString why;
    (void)ApiError::fromJson(json, &why);
    if (json.value(QLatin1String("error")).isObject())
        (void)ApiError::fromJson(json.value(QLatin1String("error")).toObject(), &why);
    return 0;
}
