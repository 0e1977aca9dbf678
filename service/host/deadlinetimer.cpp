#include "deadlinetimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {
// Takes the expiry the descriptor holds, if any: it is quiet until the next one.
bool TakeExpiry(int fd)
{
    uint64_t expirations = 0;
    return read(fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0;
}
} // namespace

DeadlineTimer::DeadlineTimer(QObject *parent)
    : QObject(parent), fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &DeadlineTimer::Expired);
}

DeadlineTimer::~DeadlineTimer()
{
    delete notifier;
    close(fd);
}

void DeadlineTimer::StartAt(int64_t deadlineNs)
{
    TakeExpiry(fd); // an expiry of the deadline before, not yet handled, is not this one
    itimerspec at{};
    // A zero expiry would disarm: a deadline at or before the clock's start is "now".
    const int64_t ns = deadlineNs > 0 ? deadlineNs : 1;
    at.it_value.tv_sec = time_t(ns / 1000000000);
    at.it_value.tv_nsec = long(ns % 1000000000);
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &at, nullptr);
    armed = true;
}

void DeadlineTimer::Stop()
{
    const itimerspec never{};
    timerfd_settime(fd, 0, &never, nullptr);
    TakeExpiry(fd);
    armed = false;
}

void DeadlineTimer::Expired()
{
    // The loop may have seen an expiry that Stop() or a new deadline took back.
    if (!TakeExpiry(fd) || !armed)
        return;
    armed = false;
    emit Timeout();
}
