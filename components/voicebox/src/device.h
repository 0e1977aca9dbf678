// device.h - the open box at run time: the configuration read at open, the
// control socket, the one worker thread and the message sinks.
//
// Every QNV_ call runs under one mutex through call(); the worker thread waits
// on the control socket and on the box's next deadline, advances the box,
// answers control commands, and posts the events to the sinks outside the lock
// (before answering the command that caused them).
#pragma once
#include "box.h"
#include "ctlserver.h"

#include <dialhost/messagesink.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vbox {

inline Ms Now()
{
    using namespace std::chrono;
    return Ms(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class Device {
public:
    ~Device() { close(); }

    // Reads virtualbox.ini in folder and opens the box; returns the number of
    // channels, or 0 when no box is plugged or a shared open is refused.
    int open(const std::string &folder, bool shared);
    void close();
    int setSink(int channel, const MessageSink *sink);

    // Runs f(box, now) under the lock; closedResult when no box is open.
    template <class F>
    int call(int closedResult, F f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!box_)
            return closedResult;
        Ms now = Now();
        box_->advance(now);
        int result = f(*box_, now);
        wake();
        return result;
    }

private:
    void run();
    void wake();
    void post(const std::vector<ChannelEvent> &events, const std::map<int, const MessageSink *> &sinks);

    std::mutex mutex_;
    std::unique_ptr<VirtualBox> box_;
    std::map<int, const MessageSink *> sinks_;
    bool stopping_ = false;
    int refusedShared_ = 0;
    int wakeFd_ = -1;
    ControlServer server_;  // touched by the worker only while it runs
    std::thread worker_;
};

} // namespace vbox
