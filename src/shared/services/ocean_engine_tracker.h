#pragma once

#include "shared/core/provider_container.h"

#include <QString>

#include <memory>

class AdsApiService;
class OceanEngineChannel;

// Reports the two conversion events for advertising attribution on two tracks at once: the
// native SDK channel and the service's own endpoint. Both run in the background; their failures
// are only logged and never reach the user's action.
class OceanEngineTracker {
public:
    explicit OceanEngineTracker(std::shared_ptr<OceanEngineChannel> channel);
    ~OceanEngineTracker();

    // Set once by the boot sequence, after the sign-in check. Until then only the SDK track goes out.
    void setAdsApi(std::shared_ptr<AdsApiService> adsApi);

    // Both return at once.
    void trackRegister();
    // `amount` is the price paid in fen; the id and name are those of the bought package.
    void trackPurchase(qint64 amount, QString contentId, QString contentName);

private:
    std::shared_ptr<OceanEngineChannel> m_channel;
    std::shared_ptr<AdsApiService> m_adsApi;
};

extern const Provider<OceanEngineTracker> oceanEngineTrackerProvider;
