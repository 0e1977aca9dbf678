#include "worker.h"

#include <algorithm>
#include <future>

namespace sipagent {

Worker::~Worker() { stop({}); }

void Worker::start(Task step, Task afterStep, std::chrono::milliseconds interval)
{
    step_ = std::move(step);
    afterStep_ = std::move(afterStep);
    interval_ = interval;
    quit_ = false;
    thread_ = std::thread([this] { loop(); });
}

void Worker::call(const Task &task)
{
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back([&] {
            task();
            done.set_value();
        });
    }
    wake_.notify_one();
    finished.wait();
}

void Worker::stop(const Task &last)
{
    if (!thread_.joinable())
        return;
    if (last)
        call(last);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Worker::loop()
{
    auto nextStep = std::chrono::steady_clock::now();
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
            nextStep = std::min(nextStep, std::chrono::steady_clock::now() + interval_);
            continue;
        }
        if (std::chrono::steady_clock::now() >= nextStep) {
            lock.unlock();
            step_();
            afterStep_();
            lock.lock();
            nextStep = std::chrono::steady_clock::now() + interval_;
            continue;
        }
        wake_.wait_until(lock, nextStep, [this] { return quit_ || !tasks_.empty(); });
    }
}

} // namespace sipagent
