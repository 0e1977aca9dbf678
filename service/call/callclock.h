// callclock.h - time as call control sees it: the millisecond clock, waits that
// keep the event loop running, and the exit flag. The service uses the real one
// (PumpWait); tests pass a clock of their own and run call operations without
// real time.
#pragma once
#include <cstdint>

class CallClock {
public:
    virtual ~CallClock() = default;
    // The wrapping millisecond clock.
    virtual uint32_t Now() = 0;
    // Waits ms milliseconds while events run; ends early once Exiting().
    virtual void Wait(int ms) = 0;
    // Runs the events pending now.
    virtual void ProcessPending() = 0;
    virtual bool Exiting() = 0;
};

// The clock of the running service: MsClock, PumpWait, ProcessPending.
CallClock &ServiceClock();
