// process.h - what the process arranges for itself at start: one copy per user
// and program, idle priority, precise timers, crash handling, and an orderly end on a stop signal.
#pragma once
#include <QByteArray>
#include <functional>

// Takes the per-user lock keyed by the executable's path. False when another copy
// holds it. The lock lasts as long as the process.
bool AcquireSingleInstance();

// Everything the process creates from now on (recordings, their folders, the
// logs, configs.log, and what the loaded libraries create) is its owner's
// alone: files 0600, folders 0700. Calls are private.
void KeepFilesPrivate();

// Runs the process at the lowest scheduling priority.
void SetIdlePriority();

// The timers and waits of the calling thread, and of the threads it starts from
// now on, end when they are due instead of up to 50 µs later (the kernel's
// default slack, 5 % of the 1-ms deferred commands).
void SetPreciseTimers();

// Installs handlers for processor faults once. On a fault the handler calls the
// hang-up action when one is set, writes logLine (already in the code page, ends
// with CR LF) to the open log file, and ends the process with code 0.
void InstallCrashHandler();
void SetCrashHangup(void (*hangup)());
void SetCrashLog(int fd, int revision);
// Called by the handler on a fault before its own line (async-signal-safe only): the
// log writes out the lines it still holds.
void SetCrashFlush(void (*flush)());

// From now on: every signal whose default would end the process, other than the
// processor faults of the crash handler, is caught, and what arrives is kept for
// WatchStopSignals (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU and the real-time signals);
// SIGPIPE and SIGXFSZ are caught and do nothing, so that the write fails instead
// (EPIPE, EFBIG). Programs the service starts get the default actions back.
// Called first thing at start, before the event loop exists.
void CatchStopSignals();

// Calls onStop once on the event loop when the system asks the process to end
// (one of the signals above), also for a signal caught before this call.
void WatchStopSignals(std::function<void()> onStop);

// Calls onLost on the event loop's thread when the connection to the window
// system is lost (the X server ended), after SetEventLoopLost. The platform ends
// the process with code 1 as soon as onLost returns, so onLost ends it itself.
void WatchDisplayLoss(std::function<void()> onLost);

// The process writes no core file and cannot be inspected by another process of
// its user: its memory holds passwords and keys. Called first thing at start.
void ForbidCoreDumps();
// Turns core files back on (the core size limit the process started with) or off
// again, for debugging.
void AllowCoreDumps(bool allow);
