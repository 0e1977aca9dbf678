#include "deadlinetimer.h"
#include "pumpwait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

int argc = 1;
char name[] = "deadlinetimer_test";
char *argv[] = {name, nullptr};

constexpr int64_t kHour = int64_t(3600) * 1000000000;

struct Case {
    const char *name;
    // What the test does with a timer whose deadline has passed before the
    // event loop ran, and how often it fires then.
    std::function<void(DeadlineTimer &)> then;
    int fires;
};

class Expired : public testing::TestWithParam<Case> {};

// The loop sees the expiry only after what the test did to the timer.
TEST_P(Expired, FiresOnlyForTheDeadlineItStillHas)
{
    QCoreApplication app(argc, argv);
    DeadlineTimer timer;
    int fired = 0;
    QObject::connect(&timer, &DeadlineTimer::Timeout, [&] { ++fired; });
    timer.StartAt(MonotonicNs());
    GetParam().then(timer);
    PumpWait(50);
    EXPECT_EQ(fired, GetParam().fires);
}

INSTANTIATE_TEST_SUITE_P(
    DeadlineTimer, Expired,
    testing::Values(Case{"Kept", [](DeadlineTimer &) {}, 1},
                    Case{"Stopped", [](DeadlineTimer &t) { t.Stop(); }, 0},
                    Case{"MovedAnHourOn", [](DeadlineTimer &t) { t.StartAt(MonotonicNs() + kHour); }, 0},
                    Case{"SetAgainToNow", [](DeadlineTimer &t) { t.StartAt(MonotonicNs()); }, 1},
                    Case{"AtTheClocksStart", [](DeadlineTimer &t) { t.StartAt(0); }, 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
