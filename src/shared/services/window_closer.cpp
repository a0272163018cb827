/*
 * Registers a provider that gives each container its own WindowCloser.
 */
#include "shared/services/window_closer.h"

const Provider<WindowCloser> windowCloserProvider{
    "windowCloserProvider", [](ProviderContainer &) { return std::make_shared<WindowCloser>(); }};
