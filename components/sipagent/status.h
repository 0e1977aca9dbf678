/*
 * status.h - the status codes the component's functions return.
 *
 * 0 is success and 3 means "no sound device"; the host treats 3 and 4 as a
 * missing sound card, so no other failure uses them. Operating-system errors
 * are reported as OsErrorBase + errno (a taken port: OsErrorBase + EADDRINUSE).
 */
#ifndef SIPAGENT_STATUS_H
#define SIPAGENT_STATUS_H

namespace sipagent {

enum Status : int {
    Ok = 0,
    NoSoundDevice = 3,
    Unknown = 70001,
    InvalidArgument = 70004,
    NotFound = 70006,
    OutOfMemory = 70007,
    Busy = 70011,
    NotSupported = 70012,
    InvalidOperation = 70013,
    OsErrorBase = 120000,
};

inline int osError(int err) { return OsErrorBase + err; }

} // namespace sipagent

#endif
