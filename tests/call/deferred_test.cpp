/*
 * Queues commands in a DeferredQueue with short delays, waits in real time with PumpWait and
 * compares what ran. The fixture's Note handler adds its arguments to ran, so that list shows
 * which commands ran and in what order. Run is tried without a delay, with the log file as the
 * witness.
 */
#include "codepage.h"
#include "deadlinetimer.h"
#include "deferred.h"
#include "log.h"
#include "pumpwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Deferred : public testing::Test {
protected:
    Deferred()
    {
        // Field 0 is the command's own name, so mid(1) leaves the arguments: {"Note", "second",
        // "x"} is kept as "second,x".
        queue.Register("Note", [this](const QStringList &fields) { ran << fields.mid(1).join(','); });
    }
    DeferredQueue queue;
    QStringList ran;
};

TEST_F(Deferred, OnlyTheLastCommandUnderAKeyRuns)
{
    queue.QueueDeferred("k", DeferredCommand({"Note", "first"}), 30);
    queue.QueueDeferred("k", DeferredCommand({"Note", "second", "x"}), 30);
    queue.QueueDeferred("other", DeferredCommand({"Note", "third"}), 1);
    PumpWait(200);
    EXPECT_EQ(ran, (QStringList{"third", "second,x"}));
}

// Each runs at its own deadline, in their order whatever the order of queuing;
// a deadline counts from the queuing: commands whose deadlines passed while
// the handler that queued them was still busy run at its end, in that order too.
TEST_F(Deferred, CommandsRunInTheOrderOfTheirDeadlines)
{
    queue.QueueDeferred("a", "Note|--|a", 60);
    queue.QueueDeferred("b", "Note|--|b", 20);
    queue.QueueDeferred("c", "Note|--|c", 40);
    PumpWait(300);
    queue.QueueDeferred("d", "Note|--|d", 2);
    queue.QueueDeferred("e", "Note|--|e", 1);
    // Spins for 20 ms without returning to the event loop, so the deadlines at 2 and 1 ms have
    // both passed before either command can run.
    for (const int64_t busyUntil = MonotonicNs() + 20000000; MonotonicNs() < busyUntil;) {
    }
    EXPECT_TRUE(ran == (QStringList{"b", "c", "a"})) << ran.join(' ').toStdString();
    PumpWait(100);
    EXPECT_EQ(ran, (QStringList{"b", "c", "a", "e", "d"}));
}

TEST_F(Deferred, CancelledCommandsDoNotRun)
{
    queue.QueueDeferred("a", "Note|--|a", 20);
    queue.QueueDeferred("b", "Note|--|b", 20);
    queue.QueueDeferred("c", "Note|--|c", 20);
    queue.CancelDeferred("a");
    // Cancelling a key that was never queued must not disturb the others.
    queue.CancelDeferred("unknown");
    EXPECT_TRUE(queue.Pending("b"));
    queue.CancelAllDeferred();
    EXPECT_FALSE(queue.Pending("b"));
    PumpWait(100);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(Deferred, ACommandMayQueueItsOwnKeyAgain)
{
    int runs = 0;
    queue.Register("Again", [&](const QStringList &) {
        // Queues under the key that is running now; the third run queues nothing, which ends the
        // chain.
        if (++runs < 3)
            queue.QueueDeferred("poll", "Again", 5);
    });
    queue.QueueDeferred("poll", "Again", 5);
    PumpWait(300);
    EXPECT_EQ(runs, 3);
}

TEST_F(Deferred, UnknownCommandIsReportedAndDropped)
{
    QTemporaryDir dir;
    OpenLogFile(dir.filePath("log.txt"));
    queue.Run("NoSuchCommand|--|1");
    FlushLog();
    QFile file(dir.filePath("log.txt"));
    file.open(QIODevice::ReadOnly);
    EXPECT_TRUE(FromAnsi(file.readAll()).contains(" 延后调用配置错误\r\n"));
    EXPECT_TRUE(ran.isEmpty());
}

} // namespace
