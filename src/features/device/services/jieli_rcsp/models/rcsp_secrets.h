#pragma once

#include "shared/core/result.h"

#include <QByteArray>
#include <QString>

// Parameters of the secondary authentication code derived from the device UUID.
struct RcspSecondaryCodeParams {
    QByteArray constant; // 7 bytes
    int rotation = 1;    // left rotation within a byte, 1..7
    int multiplier = 0;  // 0..255
    int addend = 0;      // 0..255
};

// The values that prove a loudspeaker genuine. They must match its firmware, are never part of
// the source, and are never logged: this type has no text form on purpose.
//
// They are read from device-link.json in the user's configuration folder:
//   {
//     "link_key": "<16 bytes as 32 hex digits>",
//     "address": "<6 bytes as 12 hex digits>",
//     "confirmation": "<4 bytes as 8 hex digits>",
//     "secondary_constant": "<7 bytes as 14 hex digits>",
//     "secondary_rotation": 1..7, "secondary_multiplier": 0..255, "secondary_addend": 0..255
//   }
// Hex digits may be separated by blanks or colons. A missing or invalid file means no key is
// configured, and the device link then refuses to connect.
struct RcspSecrets {
    QByteArray linkKey;      // 16 bytes
    QByteArray address;      // 6 bytes, stands in for the device address of the cipher
    QByteArray confirmation; // 4 bytes
    RcspSecondaryCodeParams secondary;

    static QString fileName() { return QStringLiteral("device-link.json"); }
    // <AppConfigLocation>/device-link.json
    static QString defaultPath();

    // The error texts name the file and the faulty member, never a value.
    static Result<RcspSecrets, QString> load();
    static Result<RcspSecrets, QString> loadFile(const QString &path);
    static Result<RcspSecrets, QString> fromJson(const QByteArray &json);
};
