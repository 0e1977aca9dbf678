// process.h - what the process arranges for itself at start: one copy per user
// and program, idle priority, crash handling, and an orderly end on a stop signal.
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

// Installs handlers for processor faults once. On a fault the handler calls the
// hang-up action when one is set, writes logLine (already in the code page, ends
// with CR LF) to the open log file, and ends the process with code 0.
void InstallCrashHandler();
void SetCrashHangup(void (*hangup)());
void SetCrashLog(int fd, int revision);
// Called by the handler on a fault before its own line (async-signal-safe only): the
// log writes out the lines it still holds.
void SetCrashFlush(void (*flush)());

// Catches SIGTERM, SIGINT and SIGHUP from now on, before the event loop exists;
// what arrives is kept for WatchStopSignals.
void CatchStopSignals();

// Calls onStop once on the event loop when the system asks the process to end
// (SIGTERM, SIGINT, SIGHUP), also for a signal caught before this call.
void WatchStopSignals(std::function<void()> onStop);
