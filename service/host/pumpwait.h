// pumpwait.h - waiting without blocking the one event loop, and the exit flag.
#pragma once

// Set once when the service shuts down: waits end early, output to the window stops.
bool Exiting();
void SetExiting();

// Set once the window system's connection is lost: the event loop can no longer be
// entered (the platform would end the process), so from then on PumpWait and
// ProcessPending return at once without processing events.
bool EventLoopLost();
void SetEventLoopLost();

// Processes events until ms milliseconds have passed (at the pace of TimeScale()),
// ending early once Exiting(); at once once EventLoopLost().
// Timers, socket notifiers and posted events run inside the wait; after it, re-read
// any state you depend on.
void PumpWait(int ms);

// Processes the events that are pending now, without waiting.
void ProcessPending();

// Runs only the events posted to this thread (queued calls, deferred deletions that
// are due): no poll of the descriptors, so socket events and timers wait for the next
// turn of the loop. The cheap pass for hot paths that only need to let queued work run.
void ProcessPosted();
