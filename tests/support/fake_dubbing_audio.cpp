#include "support/fake_dubbing_audio.h"

#include "standin_codec.h"
#include "standin_speech.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_service.h"

#include <QDir>
#include <QUrl>

QString FakeDubbingAudio::defaultDataFolder()
{
    const QString fromEnv = qEnvironmentVariable("MIRAVO_STANDIN_DATA");
    // The environment variable, when set, overrides the folder under the system temp directory.
    return fromEnv.isEmpty() ? QDir::temp().filePath(QStringLiteral("miravo-standin-data")) : fromEnv;
}

FakeDubbingAudio::FakeDubbingAudio(FakeService &service, QString dataFolder)
    : music(std::move(dataFolder))
    , m_service(service)
{
    // Each library track is registered lazily; nothing is encoded until its path is requested.
    for (const standin::MusicLibrary::Track &track : standin::MusicLibrary::tracks()) {
        const QString name = track.name;
        addFile(musicPath(name), [this, name] { return music.mp3(name); });
    }
}

QString FakeDubbingAudio::musicPath(const QString &trackName)
{
    return QStringLiteral("/static/audio/%1.mp3").arg(trackName);
}

QString FakeDubbingAudio::speakerSamplePath(int speakerId)
{
    return QStringLiteral("/static/speakers/%1.mp3").arg(speakerId);
}

QString FakeDubbingAudio::workPath(const QString &workId)
{
    return QStringLiteral("/static/works/%1.mp3").arg(workId);
}

QString FakeDubbingAudio::templatePath(const QString &templateId)
{
    return QStringLiteral("/static/templates/%1.mp3").arg(templateId);
}

void FakeDubbingAudio::addMixFile(const QString &path, const QString &ssml, int speakerId, const QString &trackName,
                                  const standin::MixSettings &mix)
{
    // Inputs are captured by value and the mix is built only when its path is first requested.
    addFile(path, [this, ssml, speakerId, trackName, mix] {
        const standin::SsmlScript script = standin::parseSsml(ssml);
        const standin::SharedPcm musicPcm = trackSamples(trackName);
        // A bad SSML script, an undecodable track or silent speech yields empty bytes, which the
        // route turns into not_found_error.
        if (!script.ok() || !musicPcm)
            return QByteArray();
        auto voice = std::make_shared<const standin::Pcm>(standin::speak(script.pieces, standin::voiceStyleFor(speakerId)));
        if (voice->empty())
            return QByteArray();
        return standin::encodeMp3(standin::MixRenderer(voice, musicPcm, mix).renderAll());
    });
}

void FakeDubbingAudio::serveUserTracksOf(FakeCatalogue &catalogue)
{
    // The catalogue calls back into this object, so this object has to outlive the catalogue's use
    // of the callback.
    catalogue.addUserTrack = [this](const QString &path, std::function<QByteArray()> make) {
        addFile(path, std::move(make));
    };
}

standin::SharedPcm FakeDubbingAudio::trackSamples(const QString &trackName)
{
    if (const auto it = m_trackSamples.constFind(trackName); it != m_trackSamples.cend())
        return *it;
    // A failed decode is not cached, so the next call tries again.
    std::optional<standin::Pcm> decoded = standin::decodeMp3(music.mp3(trackName));
    if (!decoded)
        return nullptr;
    auto pcm = std::make_shared<const standin::Pcm>(std::move(*decoded));
    m_trackSamples.insert(trackName, pcm);
    return pcm;
}

void FakeDubbingAudio::addFile(const QString &path, std::function<QByteArray()> make)
{
    // Registering a path again replaces its maker and drops cached bytes, so the next GET rebuilds
    // the file.
    m_makers.insert(path, std::move(make));
    m_files.remove(path);
    m_service.route("GET", path, [this, path](const FakeRequest &request) {
        const QByteArray bytes = file(path);
        if (bytes.isEmpty())
            return FakeReply::apiError(QStringLiteral("not_found_error"), QStringLiteral("文件不存在"));
        return FakeReply::file(request, bytes, "audio/mpeg");
    });
}

QByteArray FakeDubbingAudio::file(const QString &path)
{
    if (const auto it = m_files.constFind(path); it != m_files.cend())
        return *it;
    const auto maker = m_makers.constFind(path);
    if (maker == m_makers.cend())
        return {};
    const QByteArray bytes = (*maker)();
    // Empty results are not cached, so the maker runs again on the next request.
    if (!bytes.isEmpty())
        m_files.insert(path, bytes);
    return bytes;
}

QString FakeDubbingAudio::ownPath(const QString &url) const
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return {};
    // A relative URL is taken as a path; an absolute one must match the service's scheme, host and
    // port, and a URL without a port has port -1, which fails against a base with one.
    if (!parsed.isRelative()) {
        const QUrl base = m_service.baseUrl();
        if (parsed.scheme() != base.scheme() || parsed.host() != base.host() || parsed.port() != base.port())
            return {};
    }
    const QString path = parsed.path();
    // Only paths with a registered maker count; anything else gives an empty string.
    return m_makers.contains(path) ? path : QString();
}
