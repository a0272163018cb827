/*
 * Completes at once without doing any work.
 */
#include "app/payment_recovery.h"

QCoro::Task<> PaymentRecovery::recover()
{
    co_return;
}
