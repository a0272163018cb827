#pragma once

#include "shared/core/provider_container.h"

// A second source of the user's consent to the agreements, for a platform sign-in service that
// collects it natively. No such service exists here, so it never gives consent.
class AliAuthAgreementNotifier {
public:
    bool value() const { return false; }
};

inline const Provider<AliAuthAgreementNotifier> aliAuthAgreementProvider{
    "aliAuthAgreementProvider", [](ProviderContainer &) { return std::make_shared<AliAuthAgreementNotifier>(); }};
