/*
 * worker.h - the component's own thread.
 *
 * The SIP stack lives on this thread alone. The host's calls are handed to it
 * as tasks and the caller waits for their result; between tasks the thread
 * runs the stack's periodic step. After every task and every step the
 * `afterStep` hook runs (the component delivers its queued events there), so
 * events never reach the host from inside one of its calls.
 */
#ifndef SIPAGENT_WORKER_H
#define SIPAGENT_WORKER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sipagent {

class Worker {
public:
    using Task = std::function<void()>;

    Worker() = default;
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void start(Task step, Task afterStep, std::chrono::milliseconds interval);
    // Runs task on the worker thread and returns when it has run.
    void call(const Task &task);
    // Runs `last` on the worker thread, then ends the thread.
    void stop(const Task &last);
    // The time between steps from the next one on; called on the worker
    // thread (from a step or a task).
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    bool running() const { return thread_.joinable(); }

private:
    void loop();

    Task step_;
    Task afterStep_;
    std::chrono::milliseconds interval_{10};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace sipagent

#endif
