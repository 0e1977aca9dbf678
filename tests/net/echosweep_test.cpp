// The bookkeeping of an echo round, on made-up times.
#include "echosweep.h"

#include <gtest/gtest.h>

// Feeds send and answer times to an EchoSweep as plain numbers and checks which requests count as
// found and when the round is over. Its arguments are the number of requests, the time-out of
// each, the limit of the whole round and the start time.
TEST(EchoSweep, FoundInTheOrderOfAnswersOnceEach)
{
    EchoSweep round(4, 100, 12750, 0);
    for (int i = 0; i < 4; ++i)
        round.Sent(i, 0);
    EXPECT_TRUE(round.Answered(3, 5));
    EXPECT_TRUE(round.Answered(1, 7));
    EXPECT_FALSE(round.Answered(3, 8)); // a duplicate
    EXPECT_FALSE(round.Answered(9, 8)); // not ours
    EXPECT_EQ(round.Found(), (std::vector<int>{3, 1}));
    EXPECT_FALSE(round.Done(50));
}

TEST(EchoSweep, EndsWhenEveryRequestIsAnsweredOrOverdue)
{
    EchoSweep round(2, 100, 12750, 0);
    round.Sent(0, 0);
    round.Sent(1, 20);
    // Sent at 20 with a time-out of 100, the request still counts at 120 and is overdue at 121.
    EXPECT_EQ(round.WaitMs(0), 121); // until the later request is overdue
    EXPECT_TRUE(round.Answered(0, 10));
    EXPECT_FALSE(round.Done(120));
    EXPECT_TRUE(round.Done(121));
    EXPECT_FALSE(round.Answered(1, 121)); // too late to count
    EXPECT_EQ(round.Found(), std::vector<int>{0});

    EchoSweep answered(1, 100, 12750, 0);
    answered.Sent(0, 0);
    answered.Answered(0, 3);
    EXPECT_TRUE(answered.Done(3));
}

TEST(EchoSweep, TheWholeRoundIsBoundedByItsLimit)
{
    EchoSweep round(1, 100000, 12750, 1000);
    round.Sent(0, 1000);
    EXPECT_EQ(round.WaitMs(1000), 12750);
    EXPECT_FALSE(round.Done(13749));
    // The limit runs from the start, 1000 + 12750, long before the request's own time-out.
    EXPECT_TRUE(round.Done(13750));
    EXPECT_FALSE(round.Answered(0, 13751));
    EXPECT_TRUE(round.Found().empty());
}

TEST(EchoSweep, NothingSentIsDoneAtOnce)
{
    EchoSweep round(254, 100, 12750, 0);
    // Only requests actually sent are waited for, not the 254 announced.
    EXPECT_TRUE(round.Done(0));
}
