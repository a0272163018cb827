#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// A single-colour SVG icon drawn in `color`, whatever colour the file uses: the icon's shape
// (its alpha) is kept and filled with the colour, so one file serves every theme.
//
// The picture is made once per file, pixel size and colour and shared by every icon showing it
// (a list's cards show the same few icons many times); an icon reads no file of its own.
class SvgIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SvgIcon(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The compiled-in icon `source` ("qrc:/assets/svgs/x.svg") at `pixels` in `color`, from the
    // shared pictures; null when the file is not an SVG that loads or the size is empty.
    static QImage picture(const QUrl &source, QSize pixels, const QColor &color);

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QUrl m_source;
    bool m_valid = false;
    QColor m_color = Qt::black;
    qint64 m_shownKey = 0; // the picture on the node (its cache key), read while the scene is synced
};
