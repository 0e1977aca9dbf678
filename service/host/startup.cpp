/*
 * Holds the process's one StartupSettings, created on the first call.
 */
#include "startup.h"

StartupSettings &Startup()
{
    static StartupSettings settings;
    return settings;
}
