/*
 * Draws single-colour SVG icons from one process-wide table of rendered pictures. setSource checks
 * once whether the file loads. updatePaintNode works out the pixel size from the item's size and
 * device pixel ratio and gets the tinted picture under a mutex. It replaces the node's texture
 * only when a different picture comes back.
 */
#include "shared/widgets/svg_icon.h"

#include "utils/logger.h"

#include <QCache>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace {

// Identifies one rendered picture: a file at a pixel size in one colour, keyed by its rgba value
// so alpha counts too.
struct SvgPictureKey {
    QString path;
    QSize pixels;
    QRgb color = 0;

    friend bool operator==(const SvgPictureKey &, const SvgPictureKey &) = default;
};

size_t qHash(const SvgPictureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.pixels.width(), key.pixels.height(), key.color);
}

// The pictures every icon shares. The scene graph may ask from its render thread, so one lock
// guards both tables; a picture is made outside no lock-free path, the tables are small.
class SvgPictures {
public:
    static SvgPictures &instance()
    {
        static SvgPictures pictures;
        return pictures;
    }

    // Whether the file is an SVG that loads; each file is tried once.
    bool loads(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        const auto known = m_loads.constFind(path);
        if (known != m_loads.constEnd())
            return *known;
        const bool valid = QSvgRenderer(path).isValid();
        m_loads.insert(path, valid);
        return valid;
    }

    // loads() runs before the lock because it takes the same non-recursive mutex itself; nesting
    // the two would deadlock.
    QImage picture(const QString &path, QSize pixels, const QColor &color)
    {
        if (pixels.isEmpty() || !loads(path))
            return {};
        const SvgPictureKey key{path, pixels, color.rgba()};
        QMutexLocker lock(&m_mutex);
        if (const QImage *known = m_pictures.object(key))
            return *known;
        auto image = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        image->fill(Qt::transparent);
        {
            QSvgRenderer renderer(path);
            QPainter painter(image.get());
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
            // SourceIn keeps the rendered alpha and replaces every colour with `color`.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image->rect(), color);
        }
        // Copied before insert because QCache owns the image and deletes it at once if its cost
        // exceeds the 4 MiB limit; the copy shares pixels and cache key with it.
        const QImage shared = *image;
        m_pictures.insert(key, image.release(), qsizetype(shared.sizeInBytes()));
        return shared;
    }

private:
    QMutex m_mutex;
    QHash<QString, bool> m_loads;
    // Bounded by bytes: a size that animates must not keep every step it passed.
    QCache<SvgPictureKey, QImage> m_pictures{4 * 1024 * 1024};
};

// ":/assets/svgs/x.svg" for a compiled-in icon, else empty.
QString resourcePath(const QUrl &source)
{
    return source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : QString();
}

} // namespace

SvgIcon::SvgIcon(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setImplicitSize(24, 24);
}

void SvgIcon::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    // Only compiled-in icons: "qrc:/assets/svgs/x.svg".
    const QString path = resourcePath(source);
    // Checked once per source so drawing can skip invalid ones; an empty source is invalid but
    // logs no warning.
    m_valid = !path.isEmpty() && SvgPictures::instance().loads(path);
    if (!m_valid && !source.isEmpty())
        appLog().w(QStringLiteral("[SvgIcon] cannot load icon ") + source.toString());
    Q_EMIT sourceChanged();
    update();
}

void SvgIcon::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QImage SvgIcon::picture(const QUrl &source, QSize pixels, const QColor &color)
{
    const QString path = resourcePath(source);
    return path.isEmpty() ? QImage() : SvgPictures::instance().picture(path, pixels, color);
}

void SvgIcon::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a size change alters the picture's pixel size.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *SvgIcon::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the picture covers the item: 24.2 by 24 at ratio 2 gives 49 by 48 pixels.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    const QImage image = m_valid ? SvgPictures::instance().picture(resourcePath(m_source), pixels, m_color) : QImage();
    // Without a picture or a window the node is dropped and nothing shows; resetting the key makes
    // a later node get a texture.
    if (image.isNull() || !window()) {
        delete node;
        m_shownKey = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_shownKey = 0;
    }
    // A cached picture keeps its cache key, so a texture is made only when the file, size or
    // colour changed; the node owns its textures and frees the replaced one.
    if (m_shownKey != image.cacheKey()) {
        node->setTexture(window()->createTextureFromImage(image));
        m_shownKey = image.cacheKey();
    }
    node->setRect(boundingRect());
    node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
    return node;
}
