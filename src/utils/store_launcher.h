#pragma once

class StoreLauncher {
public:
    // Desktop builds have no application store to open: always false ("did not open").
    static bool launchStore();
};
