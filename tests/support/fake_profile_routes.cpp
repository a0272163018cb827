#include "support/fake_profile_routes.h"

#include "support/fake_auth_routes.h"
#include "support/fake_service.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

namespace {

// Page and event joined by a slash form the key shared by `m_popups` and `m_popupReplies`; home
// and enter give "home/enter".
QString popupKey(const QString &page, const QString &event)
{
    return page + u'/' + event;
}

// A small picture drawn on demand: a coloured card with a lighter band, as PNG bytes.
QByteArray fakePicturePng(const QString &name)
{
    // The avatar is a 120×120 square and every other name a 420×560 card; the hue is the name's
    // hash modulo 360, so within a run one name always draws the same colour.
    const bool avatar = name == QLatin1String("avatar");
    QImage image(avatar ? 120 : 420, avatar ? 120 : 560, QImage::Format_ARGB32);
    const uint hash = qHash(name);
    const QColor base = QColor::fromHsv(int(hash % 360), 150, 220);
    image.fill(base);
    QPainter painter(&image);
    // The band starts at two thirds of the height and is one sixth tall; on a 560-pixel card that
    // is rows 373 up to 466.
    painter.fillRect(QRect(0, image.height() * 2 / 3, image.width(), image.height() / 6), base.lighter(130));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

FakeProfileRoutes *FakeProfileRoutes::install(FakeService &service)
{
    // A second install returns the first object, so the routes are not registered twice on one
    // service.
    if (FakeProfileRoutes *existing = of(service))
        return existing;
    auto *routes = new FakeProfileRoutes(service);
    routes->registerRoutes();
    return routes;
}

FakeProfileRoutes *FakeProfileRoutes::of(FakeService &service)
{
    return service.findChild<FakeProfileRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

FakeProfileRoutes::FakeProfileRoutes(FakeService &service) : QObject(&service), m_service(service) {}

QByteArray FakeProfileRoutes::installerBytes(const QString &name, qint64 size)
{
    // Every byte is written, as the top eight bits of a state seeded from the name's hash and
    // advanced by a multiply-and-add step. The same name and size always yield the same bytes,
    // which lets the advertised checksum match the download. A size of zero gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 0x9e3779b9u ^ quint32(qHash(name));
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QString FakeProfileRoutes::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonObject FakeProfileRoutes::installerUpgrade(const QString &name, bool forced, qint64 size)
{
    // Recording the size makes the installer route serve exactly the bytes that `file_size` and
    // `sha256` describe.
    m_installerSizes.insert(name, size);
    const QByteArray bytes = installerBytes(name, size);
    return QJsonObject{
        {"has_update", true},
        {"force_update", forced},
        {"latest_version", "2.0.0"},
        {"download_url", m_service.url(QStringLiteral("/static/installer/%1.exe?sig=secret").arg(name)).toString()},
        {"description", "1. 新增作品播放页\n2. 修复已知问题"},
        {"sha256", sha256Hex(bytes)},
        {"file_size", size},
    };
}

void FakeProfileRoutes::setPopups(const QString &page, const QString &event, const QJsonArray &popups)
{
    // Dropping any scripted reply for the key lets this list be served; otherwise that reply would
    // keep winning.
    m_popupReplies.remove(popupKey(page, event));
    m_popups.insert(popupKey(page, event), popups);
}

void FakeProfileRoutes::setPopupsReply(const QString &page, const QString &event, FakeReply reply)
{
    m_popupReplies.insert(popupKey(page, event), std::move(reply));
}

FakeReply FakeProfileRoutes::popups(const FakeRequest &request) const
{
    const QString key = popupKey(request.queryValue(QStringLiteral("page")), request.queryValue(QStringLiteral("event")));
    if (const auto reply = m_popupReplies.constFind(key); reply != m_popupReplies.constEnd())
        return *reply;
    QJsonArray out;
    for (const QJsonValue &value : m_popups.value(key)) {
        QJsonObject popup = value.toObject();
        const QJsonValue image = popup.value(QStringLiteral("image_url"));
        // A relative image path starting with '/' becomes an absolute URL on the service; absolute
        // URLs pass unchanged, and non-object elements are appended as they are.
        if (image.isString() && image.toString().startsWith(u'/'))
            popup.insert(QStringLiteral("image_url"), m_service.url(image.toString()).toString());
        out.append(value.isObject() ? QJsonValue(popup) : value);
    }
    return FakeReply::json(200, out);
}

FakeReply FakeProfileRoutes::installer(const FakeRequest &request) const
{
    // Only names ending in .exe are served. The suffix is chopped to look up the size recorded by
    // `installerUpgrade`, or 300 KiB (307200 bytes) when none was recorded.
    QString name = request.path.mid(QStringLiteral("/static/installer/").size());
    if (!name.endsWith(QLatin1String(".exe")))
        return FakeReply::apiError(QStringLiteral("not_found_error"));
    name.chop(4);
    const qint64 size = m_installerSizes.value(name, 300 * 1024);
    QByteArray bytes = installerBytes(name, size);
    // Splits the body into 64 KiB event pieces for the noContentLength and longer cases; 307200
    // bytes make five pieces, the last one 45056 bytes.
    const auto chunked = [](const QByteArray &all) {
        QList<FakeReply::Piece> pieces;
        for (qint64 at = 0; at < all.size(); at += 64 * 1024)
            pieces.append({all.mid(at, 64 * 1024), 0});
        FakeReply reply = FakeReply::events(pieces);
        reply.headers = {{"Content-Type", "application/octet-stream"}};
        return reply;
    };
    FakeReply reply = FakeReply::raw(200, bytes, {{"Content-Type", "application/octet-stream"}});
    // The partial fault answers 206 with the first half. The longer fault appends `m_faultBytes`
    // 'x' bytes, or 4096 when that is not positive, beyond the advertised size. The stallAfter and
    // hang faults only set flags on the full reply.
    switch (m_fault) {
    case InstallerFault::none: break;
    case InstallerFault::noContentLength: return chunked(bytes);
    case InstallerFault::notFound: return FakeReply::apiError(QStringLiteral("not_found_error"));
    case InstallerFault::partial:
        return FakeReply::raw(206, bytes.left(size / 2), {{"Content-Type", "application/octet-stream"}});
    case InstallerFault::stallAfter:
        reply.stall = true;
        reply.stallAfter = m_faultBytes;
        break;
    case InstallerFault::hang: reply.hang = true; break;
    case InstallerFault::wrongBytes:
        // XOR with a non-zero value always changes the byte, so the size still matches but the
        // SHA-256 no longer does.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        reply.body = bytes;
        break;
    case InstallerFault::longer: return chunked(bytes + QByteArray(m_faultBytes > 0 ? m_faultBytes : 4096, 'x'));
    }
    return reply;
}

void FakeProfileRoutes::registerRoutes()
{
    m_service.route("GET", QStringLiteral("/api/v1/config/popups"), [this](const FakeRequest &r) { return popups(r); });
    m_service.route("GET", QStringLiteral("/api/v1/config/upgrade"),
                    [this](const FakeRequest &) { return FakeReply::json(200, m_upgrade); });
    // Each picture route captures its own name, and the PNG is drawn anew on every request.
    for (const QString &name : {QStringLiteral("avatar"), QStringLiteral("popup-home"), QStringLiteral("popup-profile"),
                                QStringLiteral("popup-dubbing")}) {
        m_service.route("GET", QStringLiteral("/static/images/%1.png").arg(name), [name](const FakeRequest &) {
            return FakeReply::raw(200, fakePicturePng(name), {{"Content-Type", "image/png"}});
        });
    }
    for (const QString &name : {QStringLiteral("miravo-2.0.0"), QStringLiteral("miravo")}) {
        m_service.route("GET", QStringLiteral("/static/installer/%1.exe").arg(name),
                        [this](const FakeRequest &r) { return installer(r); });
    }
    m_service.controlRoute(QStringLiteral("popups"), [this](const FakeRequest &request) {
        const QJsonObject in = request.json.toObject();
        setPopups(in.value(QStringLiteral("page")).toString(), in.value(QStringLiteral("event")).toString(),
                  in.value(QStringLiteral("popups")).toArray());
        return FakeReply::json(200, QJsonObject{});
    });
    // {"on": bool, "user"?: id}: agency accounts (the profile banner's subtitle changes).
    m_service.controlRoute(QStringLiteral("agency"), [this](const FakeRequest &request) {
        const QJsonObject in = request.json.toObject();
        // A missing "on" counts as true. Without a user, the default for later accounts changes
        // and every known account is updated; with a user, only that account changes.
        const bool on = in.value(QStringLiteral("on")).toBool(true);
        if (FakeAuthRoutes *auth = FakeAuthRoutes::of(m_service)) {
            const QString user = in.value(QStringLiteral("user")).toString();
            if (user.isEmpty())
                auth->agencyByDefault = on;
            for (const QString &known : auth->users()) {
                if (user.isEmpty() || known == user)
                    auth->account(known).agency = on;
            }
        }
        return FakeReply::json(200, QJsonObject{});
    });
    m_service.controlRoute(QStringLiteral("upgrade"), [this](const FakeRequest &request) {
        setUpgrade(request.json.toObject());
        return FakeReply::json(200, QJsonObject{});
    });
}

void FakeProfileRoutes::seedDev()
{
    if (FakeAuthRoutes *auth = FakeAuthRoutes::of(m_service))
        auth->avatarPath = QStringLiteral("/static/images/avatar.png");
    const auto popup = [](const QString &name, const QString &action, const QString &button) {
        return QJsonArray{QJsonObject{
            {"name", name},
            {"image_url", QStringLiteral("/static/images/%1.png").arg(name)},
            {"button_text", button},
            {"action", action},
            {"force", false},
        }};
    };
    // Each seeded popup has a relative image path, which `popups` expands to a service URL and one
    // of the picture routes serves.
    setPopups(QStringLiteral("home"), QStringLiteral("enter"),
              popup(QStringLiteral("popup-home"), QStringLiteral("jump_url@https://www.miravo.example/activity"),
                    QStringLiteral("查看活动")));
    setPopups(QStringLiteral("profile"), QStringLiteral("enter"),
              popup(QStringLiteral("popup-profile"), QStringLiteral("jump_page@/my-works"), QStringLiteral("去看看作品")));
    setPopups(QStringLiteral("dubbing"), QStringLiteral("enter"),
              popup(QStringLiteral("popup-dubbing"), QStringLiteral("jump_online_customer_service"), QString()));
}
