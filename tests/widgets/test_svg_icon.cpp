/*
 * Loads a QML window with four red SvgIcons made by a Repeater and one blue one, grabs the drawn
 * frame, and counts exact-colour pixels inside each icon's scene rectangle. Each icon must show
 * its own colour and none of the other's. The test then calls SvgIcon::picture directly: repeated
 * calls with the same file, size and colour return one shared image, while another colour or size
 * gives a different one. A missing file gives a null image. The WarningRecorder spans the whole
 * run, and its list of QML warnings must stay empty.
 */
#include "shared/widgets/svg_icon.h"
#include "support/qml_test_support.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

constexpr auto kIconsWindow = R"(
import QtQuick
import Miravo

Window {
    width: 200
    height: 60
    visible: true
    color: "white"

    Row {
        Repeater {
            model: 4
            SvgIcon {
                objectName: "red" + index
                width: 40
                height: 40
                source: "qrc:/assets/svgs/ic_user.svg"
                color: "#ff0000"
            }
        }
        SvgIcon {
            objectName: "blue"
            width: 40
            height: 40
            source: "qrc:/assets/svgs/ic_user.svg"
            color: "#0000ff"
        }
    }
}
)";

// The pixels of `item` in the window's grab that are exactly `color`.
int pixelsOf(const QImage &grab, QQuickItem *item, QColor color)
{
    // Scene coordinates are used directly as pixel indexes into the grab.
    const QRectF area = item->mapRectToScene(item->boundingRect());
    int count = 0;
    // Bounds are truncated to int; an icon at x 40 with width 40 scans x 40 to 79, which is 1,600
    // pixels in all.
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
        // rgb() drops alpha, and only exact matches count, so blended edge pixels are missed;
        // hence the checks use more than 40 rather than the full area.
        for (int x = int(area.left()); x < int(area.right()); ++x)
            count += grab.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
    }
    return count;
}

} // namespace

// Icons are drawn in their colour from one picture per file, size and colour, which every icon
// showing it shares.
class TestSvgIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconsShowTheirColourFromSharedPictures()
    {
        qmltest::WarningRecorder warnings;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        std::unique_ptr<QQuickWindow> window = qmltest::createWindow(engine, kIconsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage grab = window->grabWindow();
        for (int i = 0; i < 4; ++i) {
            auto *red = qmltest::findItem(window->contentItem(), QStringLiteral("red%1").arg(i));
            QVERIFY(red);
            QVERIFY2(pixelsOf(grab, red, Qt::red) > 40, qPrintable(QString::number(i)));
            // No blue here shows the blue icon's picture did not reach the red ones.
            QCOMPARE(pixelsOf(grab, red, Qt::blue), 0);
        }
        auto *blue = qmltest::findItem(window->contentItem(), QStringLiteral("blue"));
        QVERIFY(pixelsOf(grab, blue, Qt::blue) > 40);
        QCOMPARE(pixelsOf(grab, blue, Qt::red), 0);

        // One picture per file, size and colour.
        const QUrl source(QStringLiteral("qrc:/assets/svgs/ic_user.svg"));
        const QImage first = SvgIcon::picture(source, QSize(40, 40), Qt::red);
        QVERIFY(!first.isNull());
        // An equal cacheKey means the second call returned the same image data, not a new drawing.
        QCOMPARE(SvgIcon::picture(source, QSize(40, 40), Qt::red).cacheKey(), first.cacheKey());
        QVERIFY(SvgIcon::picture(source, QSize(40, 40), Qt::blue).cacheKey() != first.cacheKey());
        QCOMPARE(SvgIcon::picture(source, QSize(20, 20), Qt::red).size(), QSize(20, 20));
        // A missing file yields a null image, and with the check below, no warning.
        QVERIFY(SvgIcon::picture(QUrl(QStringLiteral("qrc:/assets/svgs/none.svg")), QSize(40, 40), Qt::red).isNull());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }
};

QTEST_MAIN(TestSvgIcon)
#include "test_svg_icon.moc"
