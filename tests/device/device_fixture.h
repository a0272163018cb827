#pragma once

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/providers/device_connection.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_device_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_link_controller.h"
#include "support/fake_toaster.h"

#include <new>

// A device page's world: the stand-in's bindings, recorded toasts and dialogs, and one simulated
// loudspeaker "Tallibox-S1" (vid 0x05D6, pid 0x03E8, MAC C4:AC:05:A1:B2:C3) on the manual clock,
// reached through the shared connection. Its storage is each test's choice.
struct DeviceFixture : AppFixture {
    static inline const QString user = QStringLiteral("u13800000000");
    static inline const QString bindingsPath = QStringLiteral("/api/v1/device-bindings");

    std::shared_ptr<FakeDeviceBindings> bindings = addDeviceBindingRoutes(service, &clock);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    SimCentral *central = nullptr;
    SimLoudspeaker *speaker = nullptr;
    std::weak_ptr<SimCentral> simRef;

    DeviceFixture()
    {
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        auto sim = std::make_shared<SimCentral>(clock);
        central = sim.get();
        simRef = sim;
        container.overrideWith<BleCentral>(bleCentralProvider, sim);
        container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
            return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                      SimLoudspeaker::testSecretsLoader());
        }));
        SimAdvertising ad;
        ad.pid = 0x03E8;
        speaker = SimLoudspeaker::create(*central, ad.macText(), ad);
        speaker->targetInfo.pid = 0x03E8;
        speaker->advNotifyInterval.reset();
    }

    // The links go through the Qt central with fake link controllers over the simulated devices;
    // the simulated central still scans. Before the connection's first use.
    QtLinksOverSimCentral &useQtLinks()
    {
        auto qt = std::make_shared<QtLinksOverSimCentral>(simRef.lock(), clock);
        container.overrideWith<BleCentral>(bleCentralProvider, qt);
        return *qt;
    }

    // The container ends, as at the app's teardown, while flows still wait; an empty one takes its
    // place for the fixture's own end. The simulated loudspeaker goes with it.
    void endContainer()
    {
        speaker = nullptr;
        central = nullptr;
        container.~ProviderContainer();
        new (&container) ProviderContainer();
    }

    JieliRcspService &shared() { return container.read(deviceConnectionProvider).shared(); }
    Router &router() { return container.read(routerProvider); }
};
