#include "deferred.h"

#include "deadlinetimer.h"
#include "log.h"
#include "timescale.h"

QString DeferredCommand(const QStringList &fields)
{
    return fields.join(kDeferredSeparator);
}

DeferredQueue::DeferredQueue() : timer(new DeadlineTimer(this))
{
    connect(timer, &DeadlineTimer::Timeout, this, &DeferredQueue::RunDue);
}

void DeferredQueue::Register(const QString &command, Handler handler)
{
    handlers[command] = std::move(handler);
}

void DeferredQueue::QueueDeferred(const QString &key, const QString &command, int delayMs)
{
    Entry &entry = entries[key];
    entry.command = command;
    entry.deadlineNs = MonotonicNs() + int64_t(ScaledMs(delayMs)) * 1000000;
    entry.queued = ++queuings;
    entry.pending = true;
    ArmForNext();
}

void DeferredQueue::CancelDeferred(const QString &key)
{
    const auto entry = entries.find(key);
    if (entry == entries.end())
        return;
    entry->second.pending = false;
    ArmForNext();
}

void DeferredQueue::CancelAllDeferred()
{
    for (auto &[key, entry] : entries)
        entry.pending = false;
    timer->Stop();
}

bool DeferredQueue::Pending(const QString &key) const
{
    const auto entry = entries.find(key);
    return entry != entries.end() && entry->second.pending;
}

DeferredQueue::Entry *DeferredQueue::Next()
{
    Entry *next = nullptr;
    for (auto &[key, entry] : entries)
        if (entry.pending && (!next || entry.deadlineNs < next->deadlineNs ||
                              (entry.deadlineNs == next->deadlineNs && entry.queued < next->queued)))
            next = &entry;
    return next;
}

void DeferredQueue::ArmForNext()
{
    if (const Entry *next = Next())
        timer->StartAt(next->deadlineNs);
    else
        timer->Stop();
}

void DeferredQueue::RunDue()
{
    Entry *next = Next();
    if (!next || next->deadlineNs > MonotonicNs()) {
        ArmForNext();
        return;
    }
    // Disarmed before it runs, so a command may queue its own key again; the
    // next deadline is set first, for the waits the command may run.
    next->pending = false;
    const QString command = next->command;
    ArmForNext();
    Run(command);
}

void DeferredQueue::Run(const QString &command)
{
    const QStringList fields = command.split(kDeferredSeparator);
    const auto handler = handlers.find(fields.value(0));
    if (handler == handlers.end()) {
        showMsg("延后调用配置错误", true);
        return;
    }
    handler->second(fields);
}
