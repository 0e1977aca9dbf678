#include "deferred.h"

#include "log.h"
#include "timescale.h"

#include <QTimer>
#include <QVariant>

QString DeferredCommand(const QStringList &fields)
{
    return fields.join(kDeferredSeparator);
}

void DeferredQueue::Register(const QString &command, Handler handler)
{
    handlers[command] = std::move(handler);
}

void DeferredQueue::QueueDeferred(const QString &key, const QString &command, int delayMs)
{
    QTimer *&timer = timers[key];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // Coarse timers fire up to 5 % early; the 50 ms notification window needs better.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // Disarmed before it runs, so a command may queue its own key again.
            Run(timer->property("command").toString());
        });
    }
    timer->setProperty("command", command);
    timer->start(ScaledMs(delayMs));
}

void DeferredQueue::CancelDeferred(const QString &key)
{
    if (QTimer *timer = timers.value(key))
        timer->stop();
}

void DeferredQueue::CancelAllDeferred()
{
    for (QTimer *timer : std::as_const(timers))
        timer->stop();
}

bool DeferredQueue::Pending(const QString &key) const
{
    const QTimer *timer = timers.value(key);
    return timer && timer->isActive();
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
