#pragma once

#include "shared/core/provider_container.h"
#include "shared/models/async_value.h"

#include <QCoro/QCoroTask>
#include <QObject>

// The size of the download cache as shown to the user ("12.5M"), and its clearing.
class CacheSize : public QObject {
    Q_OBJECT
public:
    explicit CacheSize(QObject *parent = nullptr);

    const AsyncValue<QString> &value() const { return m_value; }

    // Measures the cache again (after a pull, or when the page shows again).
    void refresh() { measure(); }
    // Empties the cache, then measures it again.
    QCoro::Task<> clear();

Q_SIGNALS:
    void valueChanged();

private:
    void measure();

    AsyncValue<QString> m_value = AsyncValue<QString>::loading();
};

extern const AutoDisposeProvider<CacheSize> cacheSizeProvider;
