/*
 * Finds the container through a dynamic property set on a QML engine, and releases the kept
 * objects newest first when the container is destroyed.
 */
#include "shared/core/provider_container.h"

#include <QQmlEngine>

namespace {
constexpr const char *kContainerProperty = "_miravoProviderContainer";
}

ProviderContainer::~ProviderContainer()
{
    // Clearing the lookup maps first leaves m_order as the container's own last reference to each
    // kept object and family map, so the pops below set the order they go in.
    m_values.clear();
    m_families.clear();
    // Later objects may hold references to earlier ones: release them newest first.
    while (!m_order.empty())
        m_order.pop_back();
}

ProviderContainer *ProviderContainer::of(const QObject *qmlObject)
{
    return fromEngine(qmlEngine(qmlObject));
}

ProviderContainer *ProviderContainer::fromEngine(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<ProviderContainer *>(engine->property(kContainerProperty).value<QObject *>());
}

void ProviderContainer::attachTo(QQmlEngine *engine)
{
    engine->setProperty(kContainerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}
