#pragma once

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>

class ProviderContainer;

// The sign-out confirmation of the profile page.
class LoginOutDialog {
public:
    // Completes after the user's choice and, when confirmed, after the sign-out. Nothing
    // happens when `page` (the scope of the page that asked) has ended by the time the user confirms.
    static QCoro::Task<> show(ProviderContainer &container, WorkScopePtr page);
};
