#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class Clock;
class FakeService;

// The loudspeaker bindings of the stand-in service, per user and in creation order. Ids are
// "b1", "b2", ...; odd answers (wrong shapes, failures, delays) are scripted on the service.
class FakeDeviceBindings {
public:
    static inline const QString path = QStringLiteral("/api/v1/device-bindings");

    QHash<QString, QList<QJsonObject>> byUser; // user → {"id", "device_mac", …, "created_at"}
    int serial = 0;
    Clock *clock = nullptr; // for created_at; the wall clock when none

    // Stores a binding for `user` from the fields given (missing ones empty / 0) and gives it.
    QJsonObject add(const QString &user, QJsonObject fields);
    QList<QJsonObject> of(const QString &user) const { return byUser.value(user); }

    // Everything above as JSON, and back (kept by the dev service across restarts).
    QJsonObject toJson() const;
    void restore(const QJsonObject &saved);
};

std::shared_ptr<FakeDeviceBindings> addDeviceBindingRoutes(FakeService &service, Clock *clock = nullptr);

// The works' audio, unprotected: GET /static/works/<id>.mp3 of a work without a file of its own
// (an export's) answers `sizes[id]` bytes (2 KB when not set) with Content-Length. Faults (404,
// hang, stall, cut) are scripted on the service.
class FakeWorkAudio {
public:
    static inline const QString prefix = QStringLiteral("/static/works/");
    QHash<QString, qint64> sizes;
    // Works without a size of their own answer a short playable tone (WAV) instead.
    bool tone = false;

    static QString pathOf(const QString &id) { return prefix + id + QStringLiteral(".mp3"); }
};
std::shared_ptr<FakeWorkAudio> addWorkAudioRoutes(FakeService &service);
