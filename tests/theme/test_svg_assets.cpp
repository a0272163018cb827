#include <QDirIterator>
#include <QSvgRenderer>
#include <QTest>

// Every drawing the pages show is a valid SVG: a broken file (a merge left in it, a typo) shows
// nothing at all, with no warning from the page that uses it.
class TestSvgAssets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyDrawingIsAValidSvg()
    {
        int seen = 0;
        QDirIterator it(QStringLiteral(":/assets/svgs"), {QStringLiteral("*.svg")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QSvgRenderer renderer(path);
            QVERIFY2(renderer.isValid(), qPrintable(path));
            ++seen;
        }
        QVERIFY(seen > 20);
    }
};

QTEST_MAIN(TestSvgAssets)
#include "test_svg_assets.moc"
