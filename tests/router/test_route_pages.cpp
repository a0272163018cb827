#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "utils/logger.h"

#include <QFile>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// Pages are shown from their file without a look for it first; a route whose page has not been
// written yet has no file and shows the placeholder.
class TestRoutePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyNamedPageFileIsInTheModule()
    {
        QStringList files;
        for (const RouteDefinition &route : buildRouteTable()) {
            if (!route.pageFile.isEmpty())
                files << route.pageFile;
        }
        appLog().setSink([](const QString &) {}); // the unknown location's warning
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        files << router.rootStack().last().pageFile; // the shell
        router.go(QStringLiteral("/nope"));
        files << router.rootStack().last().pageFile; // the error page
        appLog().setSink(nullptr);

        for (const QString &file : files)
            QVERIFY2(QFile::exists(QStringLiteral(":/qt/qml/Miravo/") + file), qPrintable(file));
    }
};

QTEST_GUILESS_MAIN(TestRoutePages)
#include "test_route_pages.moc"
