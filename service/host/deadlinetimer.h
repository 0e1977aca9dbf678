// deadlinetimer.h - a one-shot timer that fires at its deadline.
//
// A QTimer's wait is rounded up to whole milliseconds from the moment the event
// loop goes to sleep, so a 1-ms timer started by a handler that still has work to
// do (a reply to send, a log line) fires 1 ms after that work. This timer keeps
// the deadline it was given: a timerfd on CLOCK_MONOTONIC with an absolute
// expiry, watched by the event loop (nested waits included, as timers are).
#pragma once
#include "msclock.h" // MonotonicNs(), the clock of the deadlines

#include <QObject>
#include <cstdint>

class QSocketNotifier;

class DeadlineTimer : public QObject {
    Q_OBJECT
public:
    explicit DeadlineTimer(QObject *parent = nullptr);
    ~DeadlineTimer() override;

    // Fires once at the deadline (at once when it has passed), replacing any
    // deadline set before; stop() or a new deadline before it fires cancels it.
    void StartAt(int64_t deadlineNs);
    void Stop();

signals:
    void Timeout();

private:
    void Expired();
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    bool armed = false;
};
