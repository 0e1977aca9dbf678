// The line's state machine on a clock of its own: which events come, with
// which data, at which moment.
#include "dialhost/voiceboxcodes.h"
#include "linemodel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

using namespace vbox;

namespace {

// The defaulted equality compares time, code, result and data together, so a vector comparison
// fails on a wrong moment just as on a wrong event.
struct Seen {
    Ms at;
    int code;
    int result;
    std::string data;
    bool operator==(const Seen &) const = default;
};

// gtest finds this by argument-dependent lookup and uses it in failure messages, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{" << s.at << " ms, event " << s.code << ", result " << s.result << ", '" << s.data << "'}";
}

class LineTest : public ::testing::Test {
protected:
    // A test may call this again to replace the line that SetUp built. The clock and the recorded
    // events carry over, so clear seen if the old line has already reported anything.
    void build(LineSetup setup = {}, bool mic = true)
    {
        // The event is stamped with the fixture's clock and not with a time from the model, so now
        // must be moved before the model is called.
        line = std::make_unique<LineModel>(setup, mic, [this](const LineEvent &e) {
            seen.push_back({now, e.code, e.result, e.data});
        });
        // Each digit then takes 60 + 40 = 100 ms, the figure behind the dialling times in the
        // tests below: "1" is dialled in 100 ms, "123" in 300 ms.
        line->setParam(ParamDialSpeed, 60);
        line->setParam(ParamDialSilence, 40);
    }
    void SetUp() override { build(); }

    // Lets the clock run to t, firing every timer on the way at its own moment.
    void runTo(Ms t)
    {
        // The deadline is asked for afresh on each pass, because firing one timer can start
        // another that is also due before t.
        while (auto next = line->nextDeadline()) {
            // A timer due exactly at t still fires. Tests rely on this when they stop at the very
            // moment dialling ends.
            if (*next > t)
                break;
            // Set before advance(), so the events fired there are recorded at the timer's own
            // moment and not at t.
            now = *next;
            line->advance(now);
        }
        // The clock reaches t even when no timer is left, so the next call made with now starts
        // from there. Pass a t that is not before now, or the clock runs backwards.
        now = t;
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const Seen &s : seen)
            out.push_back(s.code);
        return out;
    }

    Ms now = 0;
    std::unique_ptr<LineModel> line;
    std::vector<Seen> seen;
};

TEST_F(LineTest, DialledCallIsAnsweredAfterTheDiallingTimeAndTheAnswerDelay)
{
    // The host's flow with a headset: hook off, hook on, then dial.
    line->setControl(CtrlHook, 1, now);
    line->setControl(CtrlHook, 0, now);
    // Dialling seizes the line by itself, which gives the third hook event below although the hook
    // was just put down.
    ASSERT_EQ(line->general(GenDial, 0, "10086", now), 1);
    runTo(10000);
    std::vector<Seen> expected = {
        {0, EvSoftHook, 1, ""},
        {0, EvSoftHook, 0, ""},
        {0, EvSoftHook, 1, ""},
        {0, EvDialling, DialWithTone, "10086"},
        {500, EvDialDone, 0, "10086"},  // 5 digits of 60 + 40 ms
        {2500, EvRingback, 2, ""},       // parameter 12 tones of 1 s
        {2500, EvFarAnswered, 0, ""},    // answerMs 2000
    };
    // Ringback and answer fall together: two tones of 1 s and the 2000 ms answer delay both count
    // from the end of dialling at 500 ms.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(line->phase(), Phase::Connected);
    EXPECT_EQ(line->talkingSince(), Ms(2500));
    EXPECT_EQ(line->control(CtrlHook), 1);

    // The far end hangs up: busy tone, counted as parameter 1 tones of 700 ms.
    line->setParam(ParamBusyCount, 3);
    seen.clear();
    ASSERT_EQ(line->farHangUp(now), "");
    runTo(20000);
    // Three tones of 700 ms are 2100 ms, counted from the hang-up at 10000 ms.
    EXPECT_EQ(seen, (std::vector<Seen>{{12100, EvFarHungUp, 3, ""}}));

    // The host hangs up: the line is free again.
    seen.clear();
    line->setControl(CtrlHook, 0, now);
    EXPECT_EQ(codes(), std::vector<int>{EvSoftHook});
    EXPECT_EQ(line->phase(), Phase::Idle);
    EXPECT_FALSE(line->talkingSince());
}

struct FarEndCase {
    const char *name;
    FarEnd farEnd;
    std::vector<int> after;  // events after 6, within 70 s
};

void PrintTo(const FarEndCase &c, std::ostream *os) { *os << c.name; }

class FarEndTest : public LineTest, public ::testing::WithParamInterface<FarEndCase> {};

TEST_P(FarEndTest, FarEndBehavesAsSetUp)
{
    LineSetup setup;
    setup.farEnd = GetParam().farEnd;
    build(setup);
    line->general(GenDial, 0, "1", now);
    // One digit is done at exactly 100 ms, so this fires the end of dialling and the clear below
    // leaves only what the far end does.
    runTo(100);
    seen.clear();
    // Long enough for the slowest mode: the busy tone that starts at about 60 s needs eight tones
    // of 700 ms, 5.6 s, before it is reported.
    runTo(70000);
    EXPECT_EQ(codes(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Modes, FarEndTest,
                         ::testing::Values(FarEndCase{"answer", FarEnd::Answer, {EvRingback, EvFarAnswered}},
                                           FarEndCase{"busy", FarEnd::Busy, {EvFarHungUp}},
                                           // ringback, then busy tone at 60 s
                                           FarEndCase{"noanswer", FarEnd::NoAnswer, {EvRingback, EvFarHungUp}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineTest, StoppingTheDialOrReleasingTheLineEndsTheAttempt)
{
    line->general(GenDial, 0, "123", now);
    // Half of the first digit, well inside the 300 ms the number needs.
    runTo(50);
    line->general(GenStopDial, 0, "", now);
    runTo(10000);
    // No end of dialling follows, so stopping also drops the pending timer. No second hook event
    // comes either: the line stays seized.
    EXPECT_EQ(codes(), (std::vector<int>{EvSoftHook, EvDialling}));

    seen.clear();
    line->general(GenDial, 0, "1", now);  // line still seized, idle again
    // Dialling ends after 100 ms and ringback is due 2 s later, so the release below falls between
    // the two and must cancel both ringback and answer.
    runTo(now + 1000);                    // ringing back
    line->setControl(CtrlHook, 0, now);
    runTo(now + 10000);
    EXPECT_EQ(codes(), (std::vector<int>{EvDialling, EvDialDone, EvSoftHook}));
    EXPECT_EQ(line->phase(), Phase::Idle);
}

TEST_F(LineTest, WithoutDialToneTheDialIsRefusedUnlessForced)
{
    LineSetup setup;
    setup.dialTone = false;
    build(setup);
    line->general(GenDial, 0, "5", now);
    runTo(5000);
    // The refusal is reported through the dialling event's result, and being the last event it
    // shows that no end of dialling follows.
    EXPECT_EQ(seen.back(), (Seen{0, EvDialling, DialNoTone, "5"}));
    EXPECT_EQ(line->phase(), Phase::Idle);

    seen.clear();
    line->setParam(ParamNoToneAction, 2);
    line->general(GenDial, 0, "5", now);
    runTo(now + 100);
    EXPECT_EQ(seen.front().result, DialForced);
    // No hook event here: the refused attempt left the line seized, so the second dial does not
    // have to seize it again.
    EXPECT_EQ(codes(), (std::vector<int>{EvDialling, EvDialDone}));
}

TEST_F(LineTest, HandsetLiftGivesDialToneAndHangUpEndsTheCall)
{
    ASSERT_EQ(line->lift(now), "");
    // These calls return an empty string on success and a message when refused, here because the
    // handset is already up.
    EXPECT_NE(line->lift(now), "");
    runTo(1000);
    EXPECT_EQ(seen, (std::vector<Seen>{{0, EvHandsetLifted, 0, ""}, {300, EvDialTone, 0, ""}}));

    seen.clear();
    line->general(GenDial, 0, "12", now);
    runTo(now + 5000);
    ASSERT_EQ(line->phase(), Phase::Connected);
    line->hangUp();
    // The box's hook closed for the dial and holds the line: still connected.
    EXPECT_EQ(line->phase(), Phase::Connected);
    // Both the handset and the box's hook can hold the line. The call ends only when the second of
    // them lets go.
    line->setControl(CtrlHook, 0, now);
    EXPECT_EQ(line->phase(), Phase::Idle);
}

TEST_F(LineTest, RingsRepeatWithTheCallerNumberAfterTheFirstRing)
{
    ASSERT_EQ(line->ring("13800138000", now), "");
    EXPECT_NE(line->ring("1", now), "");
    // Stops between the third ring at 10 s and the next one due at 15 s. The caller number comes
    // once, not after each ring.
    runTo(10500);
    std::vector<Seen> expected = {
        {0, EvRing, 0, ""},
        {1000, EvCallerId, 0, "13800138000"},
        {5000, EvRing, 0, ""},
        {10000, EvRing, 0, ""},
    };
    EXPECT_EQ(seen, expected);

    seen.clear();
    ASSERT_EQ(line->stopRing(), "");
    runTo(30000);
    EXPECT_EQ(codes(), std::vector<int>{EvRingStopped});
    EXPECT_NE(line->stopRing(), "");
}

TEST_F(LineTest, DtmfCallerNumberComesBeforeTheFirstRing)
{
    line->setControl(CtrlDtmfCallerId, 1, now);
    line->ring("555", now);
    runTo(2000);
    EXPECT_EQ(codes(), (std::vector<int>{EvCallerId, EvRing}));
}

TEST_F(LineTest, SeizingARingingLineAnswersItAndRejectingEndsTheRinging)
{
    line->ring("555", now);
    // Before the caller number due at 1000 ms, so answering has to cancel that as well as the next
    // ring.
    runTo(500);
    line->setControl(CtrlHook, 1, now);
    EXPECT_EQ(line->phase(), Phase::Connected);
    runTo(20000);  // no caller number, no more rings once answered
    EXPECT_EQ(codes(), (std::vector<int>{EvRing, EvSoftHook}));
    line->setControl(CtrlHook, 0, now);

    seen.clear();
    line->ring("555", now);
    Ms start = now;
    EXPECT_EQ(line->general(GenReject, 0, "", now), 1);
    runTo(now + 20000);
    // The rejection is reported after 300 ms, ahead of the caller number, which then never comes.
    EXPECT_EQ(seen, (std::vector<Seen>{{start, EvRing, 0, ""}, {start + 300, EvRejected, 0, ""}}));
    EXPECT_EQ(line->general(GenReject, 0, "", now), 0);
}

TEST_F(LineTest, AfterTheHostsHangUpFlowTheLineTakesTheNextCall)
{
    line->general(GenDial, 0, "1", now);
    runTo(5000);
    ASSERT_EQ(line->phase(), Phase::Connected);
    // The host hangs up a call with hook on, then hook off, and leaves it off.
    seen.clear();
    line->setControl(CtrlHook, 0, now);
    line->setControl(CtrlHook, 1, now);
    runTo(now + 1000);
    EXPECT_EQ(codes(), (std::vector<int>{EvSoftHook, EvSoftHook, EvDialTone}));
    // The hook is closed and dial tone has come, yet the phase is idle, which is what lets the
    // ring below be accepted.
    EXPECT_EQ(line->phase(), Phase::Idle);

    ASSERT_EQ(line->ring("555", now), "");
    EXPECT_EQ(line->phase(), Phase::Ringing);
    seen.clear();
    // The hook is already 1, so no hook event is sent, but the write itself must still answer the
    // call.
    line->setControl(CtrlHook, 1, now);  // answers without a change of the hook
    EXPECT_EQ(line->phase(), Phase::Connected);
    EXPECT_TRUE(seen.empty());
}

TEST_F(LineTest, DtmfDigitsArriveOneByOneDuringACall)
{
    EXPECT_NE(line->dtmf("1", now), "");  // no call
    line->general(GenDial, 0, "1", now);
    runTo(3000);
    seen.clear();
    // One bad character refuses the whole string: the "1" in front of it does not show up among
    // the digits expected below.
    EXPECT_NE(line->dtmf("1x", now), "");
    ASSERT_EQ(line->dtmf("12#", now), "");
    runTo(4000);
    std::vector<Seen> expected = {
        {3000, EvDtmf, 0, "1"}, {3100, EvDtmf, 0, "2"}, {3200, EvDtmf, 0, "#"}};
    // The first digit comes at once and the others follow 100 ms apart.
    EXPECT_EQ(seen, expected);
}

TEST_F(LineTest, LineStateCheckReportsTheLine)
{
    line->general(GenLineCheck, 3000, "0", now);
    runTo(1000);
    EXPECT_EQ(seen, (std::vector<Seen>{{500, EvLineState, LineIdle, ""}}));
    seen.clear();
    line->lift(now);
    line->general(GenLineCheck, 3000, "0", now);
    runTo(now + 1000);
    EXPECT_EQ(seen.back().result, LineInUse);
}

// The box's own timings as virtualbox.ini sets them: the busy tone's length, and a
// line-state check answered after lineCheckMs (capped by the host's allowance) or,
// with 0, only when the control channel says so.
TEST_F(LineTest, BusyToneAndLineCheckTimingsFollowTheSetup)
{
    LineSetup setup;
    setup.busyToneMs = 100;
    setup.lineCheckMs = 200;
    setup.farEnd = FarEnd::Busy;
    build(setup);
    line->general(GenLineCheck, 3000, "0", now);
    line->general(GenDial, 0, "1", now); // 100 ms of dialling, then busy at once
    runTo(5000);
    // The check was asked for on an idle line but reports it in use, so the state is taken when
    // the answer is due at 200 ms, not when the check starts.
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{200, EvLineState, LineInUse, ""}), seen.end());
    // Dialling ends at 100 ms, and eight tones of 100 ms bring the report to 900 ms.
    EXPECT_EQ(seen.back(), (Seen{900, EvFarHungUp, 8, ""})) << "8 busy tones of 100 ms";

    setup.lineCheckMs = 0;
    build(setup);
    seen.clear();
    EXPECT_EQ(line->answerLineCheck(), "no line-state check is pending");
    line->general(GenLineCheck, 3000, "0", now);
    runTo(now + 60000);
    EXPECT_TRUE(seen.empty()) << "held";
    line->setControl(CtrlHook, 1, now);
    EXPECT_EQ(line->answerLineCheck(), "");
    EXPECT_EQ(codes(), (std::vector<int>{EvSoftHook, EvLineState}));
    // Answering uses up the pending check, so a second answer is refused.
    EXPECT_EQ(line->answerLineCheck(), "no line-state check is pending");
}

// timeScale: every timing of the line, the box's fixed ones and those set up,
// comes at that fraction of its length, in the same order.
TEST_F(LineTest, TimeScaleShortensEveryTimingOfTheLine)
{
    LineSetup setup;
    setup.timeScale = 0.1;
    build(setup);
    line->general(GenLineCheck, 3000, "0", now);
    line->lift(now);
    runTo(1000);
    EXPECT_EQ(seen, (std::vector<Seen>{{0, EvHandsetLifted, 0, ""}, {30, EvDialTone, 0, ""}, {50, EvLineState, LineInUse, ""}}));

    seen.clear();
    now = 0;
    build(setup);
    line->general(GenDial, 0, "10086", now);
    runTo(1000);
    ASSERT_EQ(line->dtmf("12", now), "");
    runTo(1100);
    line->setParam(ParamBusyCount, 3);
    ASSERT_EQ(line->farHangUp(now), "");
    runTo(2000);
    std::vector<Seen> expected = {
        {0, EvSoftHook, 1, ""},
        {0, EvDialling, DialWithTone, "10086"},
        {50, EvDialDone, 0, "10086"},   // 5 digits of 100 ms
        {250, EvRingback, 2, ""},       // 2 tones of 1 s
        {250, EvFarAnswered, 0, ""},    // answerMs 2000
        {1000, EvDtmf, 0, "1"},
        {1010, EvDtmf, 0, "2"},         // 100 ms apart
        {1310, EvFarHungUp, 3, ""},     // 3 busy tones of 700 ms
    };
    EXPECT_EQ(seen, expected);

    seen.clear();
    now = 0;
    build(setup);
    line->ring("555", now);
    runTo(1100);
    line->general(GenReject, 0, "", now);
    runTo(2000);
    EXPECT_EQ(seen, (std::vector<Seen>{{0, EvRing, 0, ""}, {100, EvCallerId, 0, "555"}, {500, EvRing, 0, ""},
                                       {1000, EvRing, 0, ""}, {1130, EvRejected, 0, ""}}));
}

TEST_F(LineTest, ControlsAndParametersReadBackWhatWasSet)
{
    EXPECT_EQ(line->param(ParamBusyCount), 8);  // the box's own value
    line->setParam(51, 7);
    line->setControl(8, -1, now);
    EXPECT_EQ(line->param(51), 7);
    EXPECT_EQ(line->control(8), -1);
    EXPECT_EQ(line->control(CtrlMicPlugged), 1);
    // The write is turned down with 0. The plug state changes through plugMic() alone, which is
    // why the first call below still succeeds and reports the microphone out.
    EXPECT_EQ(line->setControl(CtrlMicPlugged, 0, now), 0);
    EXPECT_EQ(line->plugMic(false), "");
    EXPECT_NE(line->plugMic(false), "");
    EXPECT_EQ(line->control(CtrlMicPlugged), 0);
    EXPECT_EQ(codes(), std::vector<int>{EvMicOut});
}

TEST_F(LineTest, LineBrokenAndUsbLossEndEverything)
{
    line->general(GenDial, 0, "1", now);
    runTo(3000);
    line->lineBroken();
    EXPECT_EQ(line->phase(), Phase::Idle);
    line->ring("1", now);
    line->usbLost();
    // Losing the device drops every timer, including the next ring and the caller number of the
    // call just started.
    EXPECT_FALSE(line->nextDeadline());
    EXPECT_EQ(seen.back().code, EvUsbLost);
}

} // namespace
