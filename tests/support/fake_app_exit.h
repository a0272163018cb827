#pragma once

#include "shared/services/app_exit.h"

#include <QList>

// Records exit requests instead of ending the test.
class FakeAppExit final : public AppExit {
public:
    void exit(int code) override { codes.append(code); }

    QList<int> codes;
};
