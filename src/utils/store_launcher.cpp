/*
 * Reports that no store was opened; launchStore does nothing else.
 */
#include "utils/store_launcher.h"

bool StoreLauncher::launchStore()
{
    return false;
}
