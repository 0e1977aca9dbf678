// deferred.h - work that must not run inside the handler that asks for it.
//
// A deferred command is a text, fields joined by "|--|", stored under a key with a
// delay. Queuing a key again replaces its command and restarts its countdown, so
// only the last command queued under a key within its delay runs. Commands run
// one per turn of the event loop (nested waits included), in the order of their
// deadlines, each at its deadline: the countdown runs from the queuing, not from
// when the handler that queued it is done.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>

class DeadlineTimer;

inline const QString kDeferredSeparator = QStringLiteral("|--|");

// The command text of a command name and its arguments.
QString DeferredCommand(const QStringList &fields);

class DeferredQueue : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList &fields)>;

    DeferredQueue();

    // The command named by field 0 runs handler with all fields.
    void Register(const QString &command, Handler handler);

    void QueueDeferred(const QString &key, const QString &command, int delayMs);
    void CancelDeferred(const QString &key);
    void CancelAllDeferred();
    bool Pending(const QString &key) const;

    // Runs one command text now, as its deadline does.
    void Run(const QString &command);

private:
    struct Entry {
        QString command;
        int64_t deadlineNs = 0;
        uint64_t queued = 0; // the order of queuing, between equal deadlines
        bool pending = false;
    };
    Entry *Next(); // the pending entry due first
    void ArmForNext();
    void RunDue();

    std::map<QString, Entry> entries;
    uint64_t queuings = 0;
    DeadlineTimer *timer;
    std::map<QString, Handler> handlers;
};
