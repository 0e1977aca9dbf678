/*
 * outbox.h - events waiting for delivery to the host.
 *
 * Any thread may queue an event; only the worker thread delivers them, in
 * the order queued. Each delivered record sits in a ring of 1000 slots and
 * stays valid until 1000 further events have been delivered, for hosts that
 * read it after post returns. After close() nothing more is delivered.
 */
#ifndef SIPAGENT_OUTBOX_H
#define SIPAGENT_OUTBOX_H

#include <dialhost/messagesink.h>

#include <deque>
#include <mutex>
#include <vector>

namespace sipagent {

class EventOutbox {
public:
    static constexpr size_t kRingSlots = 1000;

    explicit EventOutbox(const MessageSink *sink);

    void push(const SipEvent &event);
    void deliver();
    void close();

private:
    const MessageSink *sink_;
    std::mutex mutex_;
    std::deque<SipEvent> queued_;
    bool closed_ = false;
    std::vector<SipEvent> ring_;
    size_t next_ = 0;
};

} // namespace sipagent

#endif
