#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// What the share and download actions need of a template or a work (`shareableWork`): the audio link, its text
// and the file name to offer.
struct ShareableDubbing {
    QString audioUrl;
    // Display text, carried for the caller; the download does not use it.
    QString text;
    QString fileName;

    // From a template parameter in its JSON form; absent values count as empty texts.
    static ShareableDubbing fromTemplateParam(const QJsonObject &param, const QString &templateId,
                                              const QDateTime &now = QDateTime::currentDateTime());

    // The name's CJK ideographs, Latin letters and digits (or "配音" when none), then "_", the
    // local time as yyyyMMddHHmmss and ".mp3". The base is cut to 64 characters.
    static QString buildDownloadFileName(const QString &name, const QDateTime &now = QDateTime::currentDateTime());

    bool operator==(const ShareableDubbing &) const = default;
};
