#pragma once

#include "shared/pages/page_state.h"

class ProviderContainer;

// A tab page's place held as a member, for a tab state that does not derive from `PageState`
// yet (the device tab); the others derive from the base and call `attachTab`.
class TabPageScope : public PageState {
    Q_OBJECT
public:
    using PageState::PageState;

    void attach(ProviderContainer &container, int tab)
    {
        setContainer(&container);
        attachTab(tab);
    }
};
