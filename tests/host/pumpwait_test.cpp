#include "msclock.h"
#include "pumpwait.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

int argc = 1;
char name[] = "pumpwait_test";
char *argv[] = {name, nullptr};

TEST(PumpWait, RunsTimersInsideTheWaitAndEndsEarlyOnExit)
{
    QCoreApplication app(argc, argv);
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    PumpWait(60);
    EXPECT_TRUE(fired);

    // A nested wait and the wait around it both end once exiting is set.
    const uint32_t start = MsClock();
    QTimer::singleShot(20, [] {
        QTimer::singleShot(20, [] { SetExiting(); });
        PumpWait(60000);
    });
    PumpWait(60000);
    EXPECT_LT(MsDistance(MsClock(), start), 30000u);
    EXPECT_TRUE(Exiting());
}

} // namespace
