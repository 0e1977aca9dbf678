/*
 * Runs tasks and a repeated step on one thread. post and call put tasks in a queue guarded by
 * mutex_ and signal wakeFd_; loop takes them in order, ahead of a due step, and runs afterStep_
 * after either. With nothing due it waits by poll or through wait_. call returns only once its
 * task has run, so it needs a started worker.
 */
#include "worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>

namespace sipagent {

Worker::Worker() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Worker::~Worker()
{
    stop({});
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void Worker::start(Task step, Task afterStep, std::chrono::milliseconds interval)
{
    step_ = std::move(step);
    afterStep_ = std::move(afterStep);
    interval_ = interval;
    quit_ = false;
    thread_ = std::thread([this] { loop(); });
}

void Worker::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void Worker::call(const Task &task)
{
    std::promise<void> done;
    auto finished = done.get_future();
    // What the task throws is thrown again on the calling thread.
    post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void Worker::post(Task task)
{
    // On the worker thread the task runs at once; if it were queued, a call from there would wait
    // for itself forever.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void Worker::stop(const Task &last)
{
    if (!thread_.joinable())
        return;
    // Runs after the tasks already queued; those posted later may be left unrun once quit_ is set.
    if (last)
        call(last);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake();
    thread_.join();
}

bool Worker::pollWakeFd(std::chrono::milliseconds timeout) const
{
    pollfd fd{wakeFd_, POLLIN, 0};
    return poll(&fd, 1, int(timeout.count())) > 0 && (fd.revents & POLLIN) != 0;
}

bool Worker::clearWake() const
{
    uint64_t count = 0;
    // Reading sets the counter back to zero, and the descriptor does not block, so with no wake-up
    // pending this gives false at once.
    return read(wakeFd_, &count, sizeof count) == sizeof count && count > 0;
}

void Worker::loop()
{
    using Clock = std::chrono::steady_clock;
    auto nextStep = Clock::now();
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            afterStep_();
            lock.lock();
            // A task may have asked for a shorter step.
            nextStep = std::min(nextStep, Clock::now() + interval_);
            continue;
        }
        const auto now = Clock::now();
        if (now >= nextStep) {
            lock.unlock();
            step_();
            afterStep_();
            lock.lock();
            nextStep = Clock::now() + interval_;
            continue;
        }
        // A task posted after this unlock leaves wakeFd_ readable, so the wait below ends at once
        // instead of missing it.
        lock.unlock();
        // Whole milliseconds, rounded up, so the step is never early.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(nextStep - now);
        // A poll that saw no wake-up leaves nothing to clear (most waits in a
        // call end with their time-out).
        bool woken = false;
        if (wait_ && timeout > shortWaits_) {
            wait_(timeout);
            woken = clearWake();
        } else {
            woken = pollWakeFd(timeout) && clearWake();
        }
        // A wake-up makes the step due now, so wake() alone, with no task queued, still brings one
        // on.
        if (woken)
            nextStep = Clock::now();
        lock.lock();
    }
}

} // namespace sipagent
