/*
 * Runs the box on one worker thread that sleeps until a client's line, a deadline or a wake-up,
 * then advances the box, runs the commands and delivers the events. The box, the sinks and the
 * stop flag are shared with the callers under mutex_, while the worker alone uses the control
 * server from its start in open() to its join in close(). Events and sinks are taken under the
 * lock but posted with it free, so a sink can use call() without waiting for a lock its own thread
 * holds.
 */
#include "device.h"

#include "boxconfig.h"
#include "command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vbox {
namespace {

void Warn(const std::string &text)
{
    std::fprintf(stderr, "virtualbox: %s\n", text.c_str());
}

} // namespace

int Device::open(const std::string &folder, bool shared)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Opening an open box changes nothing; the folder and shared arguments are then ignored.
    if (box_)
        return box_->channelCount();
    ConfigResult loaded = LoadBoxConfig(folder + "/virtualbox.ini");
    std::for_each(loaded.warnings.begin(), loaded.warnings.end(), Warn);
    if (!loaded.config.plugged)
        return 0;
    // With refuseSharedOpens at 2, two shared opens return 0 and the third succeeds. A successful
    // open of either kind starts the count again.
    if (shared && refusedShared_ < loaded.config.refuseSharedOpens) {
        ++refusedShared_;
        return 0;
    }
    refusedShared_ = 0;
    std::vector<std::string> warnings;
    box_ = std::make_unique<VirtualBox>(loaded.config, folder, warnings);
    std::for_each(warnings.begin(), warnings.end(), Warn);
    if (std::string error = server_.listen(folder + "/virtualbox.sock"); !error.empty())
        Warn(error + "; the box runs without its control channel");
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopping_ = false;
    worker_ = std::thread(&Device::run, this);
    return box_->channelCount();
}

void Device::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!box_)
            return;
        stopping_ = true;
        wake();
    }
    // Joined with the lock free, since run() needs it to see stopping_.
    worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    server_.stop();
    box_->shutDown(Now());
    box_.reset();
    sinks_.clear();
    ::close(wakeFd_);
    wakeFd_ = -1;
}

int Device::setSink(int channel, const MessageSink *sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!box_ || !box_->channel(channel))
        return -1;
    if (sink)
        sinks_[channel] = sink;
    else
        sinks_.erase(channel);
    return 1;
}

void Device::wake()
{
    // The counter keeps a wake-up that comes before poll() starts, so none is lost; several merge
    // into one round.
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is full: the worker is awake anyway.
    }
}

void Device::run()
{
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            Ms now = Now();
            // No deadline means waiting without limit, and an overdue one gives 0. The cap of a
            // minute keeps the value within int; waking early only costs an extra round.
            if (auto next = box_->nextDeadline(now))
                timeout = int(std::min<Ms>(*next > now ? *next - now : 0, 60000));
        }
        std::vector<pollfd> fds = server_.pollFds();
        fds.push_back({wakeFd_, POLLIN, 0});
        poll(fds.data(), fds.size(), timeout);
        uint64_t count;
        if (read(wakeFd_, &count, sizeof count) < 0) {
            // Nothing to drain: woken by the socket or the deadline.
        }
        std::vector<ControlServer::Line> lines = server_.receive();
        std::vector<std::pair<int, std::string>> replies;
        std::vector<ChannelEvent> events;
        std::map<int, const MessageSink *> sinks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            Ms now = Now();
            // Timers already due fire before the commands run, so their events come first.
            box_->advance(now);
            for (const auto &line : lines)
                replies.emplace_back(line.client,
                                     line.refusal.empty() ? RunCommand(*box_, line.text, now) : line.refusal);
            events = box_->takeEvents();
            sinks = sinks_;
        }
        post(events, sinks);
        for (const auto &[client, text] : replies)
            server_.reply(client, text);
    }
}

void Device::post(const std::vector<ChannelEvent> &events, const std::map<int, const MessageSink *> &sinks)
{
    for (const ChannelEvent &e : events) {
        auto sink = sinks.find(e.channel);
        if (sink == sinks.end() || !sink->second->post)
            continue;
        DeviceEvent record;
        // Zeroing the record and copying at most one byte less than data holds keeps the text
        // zero-terminated; longer text is cut.
        std::memset(&record, 0, sizeof record);
        record.channel = int16_t(e.channel);
        record.code = e.event.code;
        record.result = e.event.result;
        std::memcpy(record.data, e.event.data.data(), std::min(e.event.data.size(), sizeof record.data - 1));
        // The record lives on this stack, so the receiver has to copy what it keeps before post
        // returns.
        sink->second->post(sink->second->context, MSG_DEVICE_EVENT, 0, reinterpret_cast<intptr_t>(&record));
    }
}

} // namespace vbox
