#pragma once

#include <QString>

// Progress of an upload in bytes.
struct TransferProgress {
    qint64 sent = 0;
    qint64 total = 0;

    // sent / total in whole percent, halves away from zero; 0 when total < 1.
    int percent() const;

    // "TransferProgress(1/3, 33%)"
    QString toString() const;

    friend bool operator==(const TransferProgress &, const TransferProgress &) = default;
};
