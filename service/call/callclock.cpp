/*
 * Implements the call-control clock of the running service by passing each request to the shared
 * clock and event-loop functions.
 */
#include "callclock.h"

#include "msclock.h"
#include "pumpwait.h"

namespace {

class PumpClock : public CallClock {
public:
    uint32_t Now() override { return MsClock(); }
    void Wait(int ms) override { PumpWait(ms); }
    void ProcessPending() override { ::ProcessPending(); }
    bool Exiting() override { return ::Exiting(); }
};

} // namespace

CallClock &ServiceClock()
{
    static PumpClock clock;
    return clock;
}
