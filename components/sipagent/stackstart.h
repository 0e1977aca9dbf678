// stackstart.h - what the component makes sure of before the SIP stack makes a
// core, so that a start without enough memory fails with a status instead of
// ending the process: room in the address space, and the stack's XML library
// started with a handler that throws. Left to themselves, the XML library ends
// the process when its start cannot be finished, and the SRTP crypto library the
// stack starts next crashes on an allocation that failed.
#pragma once

namespace sipagent {

// Ok, or OutOfMemory when the address space has too little room for the start
// or the XML library's start failed. The library allows no other call after
// such a failure, so from then on every call fails at once in this process.
int prepareStackStart();

} // namespace sipagent
