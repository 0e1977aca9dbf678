// deferred.h - work that must not run inside the handler that asks for it.
//
// A deferred command is a text, fields joined by "|--|", stored under a key on a
// one-shot timer. Queuing a key again replaces its command and restarts its
// countdown, so only the last command queued under a key within its delay runs.
// A key keeps its timer for the life of the queue.
#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QTimer;

inline const QString kDeferredSeparator = QStringLiteral("|--|");

// The command text of a command name and its arguments.
QString DeferredCommand(const QStringList &fields);

class DeferredQueue : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList &fields)>;

    // The command named by field 0 runs handler with all fields.
    void Register(const QString &command, Handler handler);

    void QueueDeferred(const QString &key, const QString &command, int delayMs);
    void CancelDeferred(const QString &key);
    void CancelAllDeferred();
    bool Pending(const QString &key) const;

    // Runs one command text now, as a timer tick does.
    void Run(const QString &command);

private:
    QHash<QString, QTimer *> timers;
    std::map<QString, Handler> handlers;
};
