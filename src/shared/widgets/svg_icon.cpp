#include "shared/widgets/svg_icon.h"

#include "utils/logger.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

SvgIcon::SvgIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(24, 24);
    setAntialiasing(true);
}

void SvgIcon::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    // Only compiled-in icons: "qrc:/assets/svgs/x.svg".
    const bool loaded = source.scheme() == QLatin1String("qrc") ? m_renderer.load(QLatin1Char(':') + source.path())
                                                                 : m_renderer.load(QByteArray());
    if (!loaded && !source.isEmpty())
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

void SvgIcon::paint(QPainter *painter)
{
    if (!m_renderer.isValid() || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image(QSizeF(width() * dpr, height() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        m_renderer.render(&p, QRectF(0, 0, width(), height()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, width(), height()), m_color);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}
