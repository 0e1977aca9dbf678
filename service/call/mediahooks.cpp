/*
 * Logs and drops a playback command that no owner has taken over.
 */
#include "mediahooks.h"

#include "log.h"

void MediaHooks::NotAvailable(const QString &command)
{
    TraceLine(command + ": playback into the line is not available in this build, request ignored");
}
