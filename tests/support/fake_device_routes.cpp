#include "support/fake_device_routes.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

#include "shared/services/clock.h"
#include "support/fake_service.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace {

// With a test clock set, created_at follows the faked time; otherwise it is the current UTC time.
QString fakeBindingNow(Clock *clock)
{
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTimeUtc();
    return now.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QJsonObject FakeDeviceBindings::add(const QString &user, QJsonObject fields)
{
    // The serial is bumped before use, so the first binding of a fresh store is "b1"; fields
    // missing from the request become empty strings or 0, and created_at is stamped here, not
    // taken from the caller.
    QJsonObject binding{
        {"id", QStringLiteral("b%1").arg(++serial)},
        {"device_mac", fields.value(QStringLiteral("device_mac")).toString()},
        {"device_name", fields.value(QStringLiteral("device_name")).toString()},
        {"device_uuid", fields.value(QStringLiteral("device_uuid")).toString()},
        {"vid", fields.value(QStringLiteral("vid")).toInt()},
        {"pid", fields.value(QStringLiteral("pid")).toInt()},
        {"remark", fields.value(QStringLiteral("remark")).toString()},
        {"created_at", fakeBindingNow(clock)},
    };
    // operator[] creates the user's list on first use, and appending keeps bindings in creation
    // order.
    byUser[user].append(binding);
    return binding;
}

QJsonObject FakeDeviceBindings::toJson() const
{
    QJsonObject users;
    for (auto it = byUser.cbegin(); it != byUser.cend(); ++it) {
        QJsonArray list;
        for (const QJsonObject &binding : it.value())
            list.append(binding);
        users.insert(it.key(), list);
    }
    return {{"serial", serial}, {"by_user", users}};
}

void FakeDeviceBindings::restore(const QJsonObject &saved)
{
    byUser.clear();
    const QJsonObject users = saved.value(QStringLiteral("by_user")).toObject();
    for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
        QList<QJsonObject> &list = byUser[it.key()];
        for (const QJsonValue &binding : it.value().toArray())
            list.append(binding.toObject());
    }
    // The serial only grows: restoring a save whose serial is below the current one keeps the
    // current count, so ids handed out afterwards do not restart below it.
    serial = std::max(serial, saved.value(QStringLiteral("serial")).toInt());
}

std::shared_ptr<FakeDeviceBindings> addDeviceBindingRoutes(FakeService &service, Clock *clock)
{
    auto bindings = std::make_shared<FakeDeviceBindings>();
    bindings->clock = clock;
    const QString prefix = FakeDeviceBindings::path + QLatin1Char('/');

    service.route("GET", FakeDeviceBindings::path, [bindings](const FakeRequest &request) {
        QJsonArray list;
        for (const QJsonObject &binding : bindings->of(request.user))
            list.append(binding);
        // Only the requesting user's bindings are listed; a user with none gets an empty array.
        return FakeReply::json(200, list);
    });
    service.route("POST", FakeDeviceBindings::path, [bindings](const FakeRequest &request) {
        // A body that is not a JSON object is refused with an invalid_request_error and nothing is
        // stored.
        if (!request.json.isObject())
            return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("body is required"));
        return FakeReply::json(200, bindings->add(request.user, request.json.toObject()));
    });

    // One binding's path carries its id: the handler for that exact path is put in place as the
    // request arrives, before the service decides the answer.
    auto handleOne = [bindings, prefix](const FakeRequest &request) {
        // The id is everything after the prefix, e.g. "/api/v1/device-bindings/b3" gives "b3".
        const QString id = request.path.mid(prefix.size());
        // A reference into the store, so erase and the remark update change the stored binding;
        // operator[] adds an empty list for a user without bindings, and a binding owned by
        // another user is not found.
        QList<QJsonObject> &list = bindings->byUser[request.user];
        const auto it = std::find_if(list.begin(), list.end(), [&](const QJsonObject &binding) {
            return binding.value(QStringLiteral("id")).toString() == id;
        });
        if (it == list.end())
            return FakeReply::apiError(QStringLiteral("not_found_error"), QStringLiteral("绑定不存在"));
        if (request.method == "DELETE") {
            list.erase(it);
            return FakeReply::json(200, QJsonObject{});
        }
        // Anything but DELETE updates only the remark; a body without one sets it to an empty
        // string.
        it->insert(QStringLiteral("remark"), request.json.toObject().value(QStringLiteral("remark")).toString());
        return FakeReply::json(200, *it);
    };
    QObject::connect(&service, &FakeService::requestReceived, &service,
                     [&service, handleOne, prefix](const FakeRequest &request) {
                         // Only PUT or DELETE with at least one character after the prefix gets a
                         // route for its exact path.
                         if ((request.method == "PUT" || request.method == "DELETE")
                             && request.path.startsWith(prefix) && request.path.size() > prefix.size())
                             service.route(request.method, request.path, handleOne);
                     });
    return bindings;
}

namespace {

// Two seconds of a soft 440 Hz tone, 16-bit mono at 16 kHz, as a WAV file.
QByteArray fakeWorkTone()
{
    // Two seconds at 16 kHz is 32000 samples, 64000 bytes of 16-bit PCM.
    constexpr int rate = 16000;
    constexpr int samples = rate * 2;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        // Linear ramp over the first and last 1600 samples: fade is 0 at sample 0, 0.5 at sample
        // 800, and 1 from sample 1600 until 1600 samples before the end.
        const double fade = std::min(1.0, std::min(i, samples - i) / 1600.0);
        // Peak amplitude is 6000 of the 32767 a signed 16-bit sample allows.
        const auto value = qint16(std::lround(6000.0 * fade * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    QByteArray wav;
    const auto put32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto put16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The RIFF size counts everything after this field: 36 header bytes plus 64000 data bytes
    // gives 64036.
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    // A 16-byte fmt chunk: format 1 (PCM), 1 channel, the sample rate, byte rate 32000, block
    // align 2 and 16 bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace

std::shared_ptr<FakeWorkAudio> addWorkAudioRoutes(FakeService &service)
{
    auto audio = std::make_shared<FakeWorkAudio>();
    service.requireAuthFor(FakeWorkAudio::prefix, false);
    auto handle = [audio](const FakeRequest &request) {
        // Drops the four-character ".mp3", e.g. "/static/works/w7.mp3" gives "w7".
        QString id = request.path.mid(FakeWorkAudio::prefix.size());
        id.chop(4);
        if (audio->tone && !audio->sizes.contains(id))
            return FakeReply::raw(200, fakeWorkTone(), {{"content-type", "audio/wav"}});
        // 2048 bytes by default; byte i is (i * 7) & 0xFF, e.g. byte 37 is 259 & 255 = 3, so
        // repeated requests get identical bodies.
        const qint64 size = audio->sizes.value(id, 2048);
        QByteArray body(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            body[i] = char((i * 7) & 0xFF);
        return FakeReply::raw(200, body, {{"content-type", "audio/mpeg"}});
    };
    // Only for works without a file of their own: an exported work answers its real MP3.
    QObject::connect(&service, &FakeService::requestReceived, &service, [&service, handle](const FakeRequest &request) {
        // A path that already has a route keeps it, so a file registered for that work wins over
        // this handler.
        if (request.method == "GET" && request.path.startsWith(FakeWorkAudio::prefix)
            && request.path.endsWith(QLatin1String(".mp3")) && !service.hasRoute(request.method, request.path))
            service.route(request.method, request.path, handle);
    });
    return audio;
}
