#include "stackloop.h"

#include <belle-sip/belle-sip.h>

namespace sipagent {

namespace {

int endWait(void *loop, unsigned int)
{
    belle_sip_main_loop_quit(static_cast<belle_sip_main_loop_t *>(loop));
    return BELLE_SIP_CONTINUE;
}

} // namespace

bool StackLoopWait::attach(Worker &worker, belle_sip_stack_t *stack, std::chrono::milliseconds stepInterval)
{
    detach();
    belle_sip_main_loop_t *loop = stack ? belle_sip_stack_get_main_loop(stack) : nullptr;
    if (!loop)
        return false;
    // Readable until the worker clears it after the wait: the source fires on
    // every pass of the loop while a wake-up is pending.
    belle_sip_source_t *source =
        belle_sip_socket_source_new(&endWait, loop, worker.wakeFd(), BELLE_SIP_EVENT_READ, unsigned(-1));
    belle_sip_source_set_timeout_int64(source, -1);
    belle_sip_main_loop_add_source(loop, source);
    worker_ = &worker;
    loop_ = loop;
    source_ = source;
    worker.setWait([loop](std::chrono::milliseconds timeout) { belle_sip_main_loop_sleep(loop, int(timeout.count())); },
                   stepInterval);
    return true;
}

void StackLoopWait::detach()
{
    if (!loop_)
        return;
    worker_->setWait({});
    belle_sip_main_loop_remove_source(loop_, source_);
    belle_sip_object_unref(source_);
    worker_ = nullptr;
    loop_ = nullptr;
    source_ = nullptr;
}

} // namespace sipagent
