/*
 * Builds the QML text singletons from the engine's localisations: each create() reads the strings
 * once and hands them to a new object that only returns them.
 */
#include "shared/widgets/qml_texts.h"

#include <QQmlEngine>

namespace {
// The container's localisations; an engine without a container runs in the first supported locale.
AppLocalizations localizationsOf(QQmlEngine *engine)
{
    if (ProviderContainer *container = ProviderContainer::fromEngine(engine))
        return container->read(appLocalizationsProvider);
    return AppLocalizations(AppLocalizations::supportedLocales().constFirst());
}
} // namespace

QmlRefreshTexts::QmlRefreshTexts(RefreshStrings strings, QObject *parent)
    : QObject(parent)
    , m_strings(std::move(strings))
{
}

QmlRefreshTexts *QmlRefreshTexts::create(QQmlEngine *engine, QJSEngine *)
{
    // The strings are copied in at creation, so the object keeps them for its whole life, matching
    // the CONSTANT properties.
    return new QmlRefreshTexts(localizationsOf(engine).refresh().current());
}

QmlTextMenuTexts::QmlTextMenuTexts(TextMenuLabels labels, QObject *parent)
    : QObject(parent)
    , m_labels(std::move(labels))
{
}

QmlTextMenuTexts *QmlTextMenuTexts::create(QQmlEngine *engine, QJSEngine *)
{
    return new QmlTextMenuTexts(localizationsOf(engine).textMenu());
}
