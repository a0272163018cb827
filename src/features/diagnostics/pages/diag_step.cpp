/*
 * Turns the two failure types into the text that runDiagStep writes after a step's failed line.
 */
#include "features/diagnostics/pages/diag_step.h"

#include "features/device/services/jieli_rcsp/models/udisk_result.h"
#include "features/diagnostics/services/jieli_native_service.h"

QString diagErrorText(const UdiskError &error)
{
    return error.message();
}

QString diagErrorText(const BluetoothException &error)
{
    return error.toString();
}
