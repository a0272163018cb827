#include "config/qt_translations.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

constexpr auto kInstalledName = "miravoQtTranslations";

// The labels of Qt Quick's file dialog ("File name", "Filter"): Qt 6.4 has no Chinese for them.
class QuickDialogTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "FileDialog") != 0 || !sourceText)
            return {};
        if (qstrcmp(sourceText, "File name") == 0)
            return QStringLiteral("文件名");
        if (qstrcmp(sourceText, "Filter") == 0)
            return QStringLiteral("文件类型");
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

bool installQtTranslations(QCoreApplication &app)
{
    if (app.findChild<QTranslator *>(QLatin1String(kInstalledName), Qt::FindDirectChildrenOnly))
        return true;
    // What Qt formats by itself (the dates and sizes of its own file dialog) reads as Chinese
    // too, not as the C locale's "15 Dec 2026".
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *supplement = new QuickDialogTexts(&app);
    supplement->setObjectName(QLatin1String(kInstalledName));
    QCoreApplication::installTranslator(supplement);

    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool complete = true;
    for (const char *catalogue : {"qt_zh_CN", "qtdeclarative_zh_CN"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(QLatin1String(catalogue), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
            complete = false;
            appLog().w(QStringLiteral("[Locale] Qt's translations %1 not found in %2").arg(QLatin1String(catalogue), folder));
        }
    }
    return complete;
}
