#include "pumpwait.h"

#include "timescale.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>

namespace {
std::atomic<bool> exitingFlag{false};
bool eventLoopLost = false;
QEventLoop *innermostWait = nullptr;
}

bool Exiting()
{
    return exitingFlag.load();
}

void SetExiting()
{
    exitingFlag.store(true);
    // Every wait in progress ends now; each loop quits the one around it in turn.
    if (innermostWait)
        innermostWait->quit();
}

bool EventLoopLost()
{
    return eventLoopLost;
}

void SetEventLoopLost()
{
    eventLoopLost = true;
}

void PumpWait(int ms)
{
    if (eventLoopLost)
        return;
    if (Exiting() || ms <= 0) {
        ProcessPending();
        return;
    }
    // A nested loop with a precise deadline sleeps in the kernel between events,
    // where a loop of short sleeps would burn a core and delay every event.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(ScaledMs(ms));
    QEventLoop *outer = innermostWait;
    innermostWait = &loop;
    loop.exec();
    innermostWait = outer;
    if (Exiting() && outer)
        outer->quit();
}

void ProcessPending()
{
    if (eventLoopLost)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ProcessPosted()
{
    QCoreApplication::sendPostedEvents();
}
