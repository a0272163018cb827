#pragma once

#include "support/fake_http.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class FakeService;

// The catalogue endpoints of the stand-in: banners, templates, background music, the user's own
// tracks with their upload (ticket, storage post, registration) and the media they link to. Links
// are stored as paths ("/static/…") and made absolute on the stand-in's own address when answered.
class FakeCatalogue {
public:
    QList<QJsonObject> banners;                     // {"image_url", "link_url"?, "action"?}
    QList<QJsonObject> templateCategories;          // {"id", "name", "image_url"?}
    QHash<QString, QList<QJsonObject>> templates;   // category id → templates in order
    QList<QJsonObject> bgmCategories;               // {"id", "name"}
    QHash<QString, QList<QJsonObject>> bgm;         // category id → tracks
    QHash<QString, QList<QJsonObject>> userBgm;     // user → tracks, newest first
    QHash<QString, QByteArray> stored;              // storage key → bytes the storage host kept
    // The upload ticket's storage host; empty: the stand-in's own "/storage/upload".
    QString storageHost;
    int serial = 0;

    // The media a path serves (made on first request and kept).
    void addMedia(const QString &path, std::function<QByteArray()> make);
    // Where the user's uploaded tracks are served; unset, as plain media. The stand-in with real
    // audio serves them from its audio table, so that its music analysis can read them too.
    std::function<void(const QString &path, std::function<QByteArray()> make)> addUserTrack;
    QByteArray media(const QString &path);
    QHash<QString, QByteArray> mediaCache;
    QHash<QString, std::function<QByteArray()>> mediaMakers;

    // Three banners, fourteen template categories (the first with 45 templates, one empty), five
    // music categories (the first with 45 tracks), with images and audio on the stand-in.
    void seedSamples();

    FakeService *service = nullptr;
};

std::shared_ptr<FakeCatalogue> addCatalogueRoutes(FakeService &service);

namespace fakecatalogue {
// A PNG painted from `seed`: gradients and shapes, no text.
QByteArray paintedPng(int width, int height, int seed);
// One of the committed short MP3 tracks: "speech_1".."speech_3", "voice_sample", "music_1".."music_3".
QByteArray audioFixture(const QString &name);
QStringList audioFixtureNames();
// A template object: name, text, voice and the path of its audio ("" for none).
QJsonObject templateObject(const QString &id, const QString &name, const QString &text, int speakerId,
                           const QString &audioPath);
} // namespace fakecatalogue
