/*
 * stackloop.h - the worker waits in the SIP stack's own loop.
 *
 * Idle, the worker would otherwise wake on a clock to step the stack. Waiting
 * in the stack's loop instead serves its sockets (an incoming INVITE, a
 * registrar's answer) and timers (registration refreshes, keep-alives,
 * retransmissions) when they are due, so the worker's own clock only bounds
 * what the stack does outside that loop. The worker's wake-up descriptor is a
 * source of the loop and ends the wait.
 */
#ifndef SIPAGENT_STACKLOOP_H
#define SIPAGENT_STACKLOOP_H

#include "worker.h"

struct belle_sip_main_loop;
struct belle_sip_source;
struct belle_sip_stack;

namespace sipagent {

class StackLoopWait {
public:
    StackLoopWait() = default;
    StackLoopWait(const StackLoopWait &) = delete;
    StackLoopWait &operator=(const StackLoopWait &) = delete;
    ~StackLoopWait() { detach(); }

    // On the worker thread, once the stack runs: the worker waits in the
    // stack's loop, for waits longer than `stepInterval` (the steps serve the
    // stack's loop on shorter ones); false (and poll() kept) when it has none.
    bool attach(Worker &worker, belle_sip_stack *stack, std::chrono::milliseconds stepInterval);
    // Before the stack goes: the worker polls again.
    void detach();

private:
    Worker *worker_ = nullptr;
    belle_sip_main_loop *loop_ = nullptr;
    belle_sip_source *source_ = nullptr;
};

} // namespace sipagent

#endif
