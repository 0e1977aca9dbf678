/*
 * Passes events from a locked queue to the host's sink, one per turn of deliver(), which stops
 * once the queue is empty or closed.
 */
#include "outbox.h"

namespace sipagent {

namespace {
constexpr uintptr_t kSipEventLParam = 3;
}

EventOutbox::EventOutbox(const MessageSink *sink) : sink_(sink), ring_(kRingSlots) {}

void EventOutbox::push(const SipEvent &event)
{
    std::lock_guard lock(mutex_);
    if (!closed_)
        queued_.push_back(event);
}

void EventOutbox::deliver()
{
    for (;;) {
        SipEvent *slot;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || queued_.empty())
                return;
            slot = &ring_[next_];
            next_ = (next_ + 1) % kRingSlots;
            *slot = queued_.front();
            queued_.pop_front();
        }
        // Posted outside the lock, so a push during post does not deadlock; closed_ is checked
        // again before the next event.
        if (sink_ && sink_->post)
            sink_->post(sink_->context, MSG_SIP_EVENT, reinterpret_cast<uintptr_t>(slot), intptr_t(kSipEventLParam));
    }
}

void EventOutbox::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
}

} // namespace sipagent
