#pragma once

#include <QCoro/QCoroTask>

// Recovery of payments left unfinished by an earlier run. This build has nothing to recover:
// the call completes at once and never fails.
class PaymentRecovery {
public:
    static QCoro::Task<> recover();
};
