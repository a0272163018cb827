#include "shared/core/platform_modules.h"

#ifdef MIRAVO_PLATFORM_MODULES

#include "utils/logger.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibrary>
#include <QMutex>

QFunctionPointer platformModuleFunction(const char *module, const char *function, QString *error)
{
    struct Loaded {
        QLibrary *library = nullptr; // kept loaded to the end of the process
        QString error;
    };
    static QMutex mutex;
    static QHash<QByteArray, Loaded> modules;
    const QMutexLocker lock(&mutex);
    Loaded &loaded = modules[QByteArray(module)];
    if (!loaded.library && loaded.error.isEmpty()) {
        // Beside the executable (the installed app); else where the build puts them (tests, benches).
        const QStringList folders = {QCoreApplication::applicationDirPath(), QStringLiteral(MIRAVO_PLATFORM_MODULE_DIR)};
        auto *library = new QLibrary;
        // Every symbol now: a module that does not fit the executable fails here, not at a call.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        for (const QString &folder : folders) {
            library->setFileName(folder + QLatin1Char('/') + QLatin1String(module));
            if (library->load())
                break;
        }
        if (library->isLoaded()) {
            loaded.library = library;
        } else {
            loaded.error = library->errorString();
            delete library;
            appLog().e(QStringLiteral("[PlatformModules] 无法加载模块 %1").arg(QLatin1String(module)), loaded.error);
        }
    }
    if (!loaded.library) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    const QFunctionPointer resolved = loaded.library->resolve(function);
    if (!resolved) {
        const QString reason = loaded.library->errorString();
        appLog().e(QStringLiteral("[PlatformModules] 模块 %1 缺少 %2").arg(QLatin1String(module), QLatin1String(function)),
                   reason);
        if (error)
            *error = reason;
    }
    return resolved;
}

#endif
