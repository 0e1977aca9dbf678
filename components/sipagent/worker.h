/*
 * worker.h - the component's own thread.
 *
 * The SIP stack lives on this thread alone. The host's calls are handed to it
 * as tasks and the caller waits for their result, or, for work whose result
 * nobody needs, goes on at once (`post`); tasks run in the order they were
 * given, waited for or not. Between tasks the thread
 * runs the stack's periodic step. After every task and every step the
 * `afterStep` hook runs (the component delivers its queued events there), so
 * events never reach the host from inside one of its calls.
 *
 * Between steps the thread waits on its wake-up descriptor (an eventfd), by
 * default with poll(). The stack may take that wait over (`setWait`): it then
 * waits in its own loop, serving its sockets and timers as they come, with the
 * descriptor as one more source that ends the wait. A wait no longer than the
 * bound given with it polls the descriptor alone even then: the step that
 * ends it serves the stack's sockets and timers, so while the stack steps
 * every few milliseconds its loop would only add wake-ups of its own timers
 * between the steps. A task, `wake()` or the interval running out ends a
 * wait; a wait ended by a wake-up is followed by a step at once.
 */
#ifndef SIPAGENT_WORKER_H
#define SIPAGENT_WORKER_H

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sipagent {

class Worker {
public:
    using Task = std::function<void()>;
    // Waits at most the time given, or until wakeFd() is readable.
    using Wait = std::function<void(std::chrono::milliseconds)>;

    Worker();
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void start(Task step, Task afterStep, std::chrono::milliseconds interval);
    // Runs task on the worker thread and returns when it has run; what the task
    // throws is thrown again here.
    void call(const Task &task);
    // Runs task on the worker thread after the tasks given before it, and
    // returns at once; the task must not throw.
    void post(Task task);
    // Runs `last` on the worker thread, then ends the thread.
    void stop(const Task &last);
    // The time between steps from the next one on; called on the worker
    // thread (from a step or a task).
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    // Replaces the waits between steps that are longer than `shortWaits`
    // (empty: poll() on wakeFd() for every wait); called on the worker thread.
    void setWait(Wait wait, std::chrono::milliseconds shortWaits = {})
    {
        wait_ = std::move(wait);
        shortWaits_ = shortWaits;
    }
    // Ends the current or next wait and steps; any thread.
    void wake();
    // Readable while a wake-up is pending; the worker clears it after each wait.
    int wakeFd() const { return wakeFd_; }
    bool running() const { return thread_.joinable(); }

private:
    void loop();
    // True when the descriptor became readable.
    bool pollWakeFd(std::chrono::milliseconds timeout) const;
    bool clearWake() const;

    Task step_;
    Task afterStep_;
    Wait wait_;
    std::chrono::milliseconds shortWaits_{0};
    std::chrono::milliseconds interval_{10};
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace sipagent

#endif
