/*
 * internals.h - what the component takes from the SIP stack beyond its
 * public API, and the check of it at every start.
 *
 * liblinphone makes its belle-sip stack out of reach of its API, so the
 * component defines belle-sip functions ahead of the SIP library in the
 * lookup order of what it loads (internals.cpp):
 *   - belle_sip_stack_new: the stack gets the component's T1 (T2 and T4
 *     scaled alike) before first use, and is remembered so that the worker
 *     can wait in its loop (stackloop.h);
 *   - the From and To constructors and the URI check of the SIP layer: the
 *     From and To of our requests keep their URI's port (the layer drops it
 *     and refuses a From or To that has one).
 * Each definition builds on the library's own function, found as the next
 * definition of its name.
 *
 * And one switch the library exports without declaring it (it is there for
 * its own tests): ZRTP made unavailable to the core (switchOffZrtp).
 *
 * Nothing here is guaranteed by the library: a release may make its stack
 * another way or resolve these names elsewhere. checkAtStart() tells which
 * assumptions hold on the library that is loaded; the component leaves out,
 * with one log line each, what rests on one that does not, and calls still
 * work.
 */
#ifndef SIPAGENT_INTERNALS_H
#define SIPAGENT_INTERNALS_H

#include <string>
#include <vector>

struct belle_sip_stack;
typedef struct _LinphoneCore LinphoneCore;

namespace sipagent::internals {

// Before the core is made, at each start: whether From and To headers are to
// keep their URI's port (the component's option).
void prepare(bool keepFromPort);

struct StartCheck {
    // The stack made for the core, when it was made through our
    // belle_sip_stack_new and carries our T1: the worker may wait in its
    // loop. Null otherwise (T1 stays the library's, the worker polls).
    belle_sip_stack *stack = nullptr;
    // Whether our From and To definitions are the ones the SIP layer calls
    // and still have a port to give back.
    bool fromToPorts = false;
    // One line for each assumption that does not hold, for the host's log.
    std::vector<std::string> problems;
};

// After the core is made: what of the above holds on the library loaded.
// Ports are kept from here on only when fromToPorts is true.
StartCheck checkAtStart();

// The core's calls without ZRTP: it offers and takes SRTP or plain RTP only,
// and no call makes the ZRTP context the library otherwise makes for every
// call in case the far end speaks ZRTP (its key exchange runs in the media
// path, so a far end that offers it without insisting talks in plain RTP).
// Empty when ZRTP is off, else a line for the host's log: ZRTP stays
// available as the library has it, and calls work as before.
std::string switchOffZrtp(LinphoneCore *core);

// Once the first request of an outgoing call has gone out: a line for the
// host's log when our From and To definitions were not called for it (the
// SIP layer resolves them elsewhere: its From and To lose their port), empty
// otherwise. Names the fault once per start.
std::string checkFirstRequest();

} // namespace sipagent::internals

#endif
