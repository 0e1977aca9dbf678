// The voice box line's own sequences on the box: hang-up per state, routings,
// microphone, volumes; and the crash hang-up that must not enter the library
// while one of its calls runs.
#include "boxline.h"
#include "fakeline.h"
#include "recording.h"
#include "sdk.h"
#include "serverview.h"

#include <gtest/gtest.h>

namespace {

// The box line with its SDK calls written down instead of made.
class RecordingBoxLine : public BoxLine {
public:
    using BoxLine::BoxLine;
    // BoxLine's sequences go through the virtual calls overridden below, so the recorder sees them
    // in the order they are made and the tests need no device.
    RecordingChannel sdk;

    int SetDevCtrl(int code, int value, bool channelZero = false) override { return sdk.SetDevCtrl(code, value, channelZero); }
    int SetParam(int code, int value) override { return sdk.SetParam(code, value); }
    int General(int code, int value = 0, const QString &text = "0") override { return sdk.General(code, value, text); }
    int GetDevCtrl(int code) override { return sdk.GetDevCtrl(code); }
    // The recorder answers 0 for every parameter. A distinct 7 shows that the speaker volume is
    // read from the box and is not the value last set.
    int GetParam(int code) override { return code == vbox::ParamSpeakerVolume ? 7 : sdk.GetParam(code); }
};

class BoxLineTest : public testing::Test {
protected:
    RecordingEvents events;
    FakeClock clock;
    ServerView view;
    // Declared last because it is built with references to the three members above, which must
    // outlive it.
    RecordingBoxLine box{events, clock, view};
};

struct ReleaseCase {
    CallState state;
    QStringList calls;
    uint32_t waitedMs;
};

class ReleasePerState : public BoxLineTest, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleasePerState, PutsTheLineBack)
{
    const ReleaseCase &c = GetParam();
    const uint32_t start = clock.now;
    EXPECT_TRUE(box.ReleaseLine({c.state, false, false}).ok());
    EXPECT_EQ(box.sdk.calls, c.calls);
    // Waits are measured on the fake clock, as a difference, so its starting value does not matter
    // and the two-second cases cost no real time.
    EXPECT_EQ(clock.now - start, c.waitedMs);
}

// The state names become test names, so two rows with the same state would clash. A "ctrl0" entry
// is a call made on channel 0.
INSTANTIATE_TEST_SUITE_P(
    States, ReleasePerState,
    testing::Values(ReleaseCase{WaitOffHook, {"general 4 0", "ctrl 2=1", "ctrl 2=0"}, 0},
                    ReleaseCase{Offhook, {"general 4 0", "ctrl 2=1", "ctrl 2=0"}, 0},
                    ReleaseCase{Ring, {"ctrl0 5=0", "general 30 0"}, 1000},
                    ReleaseCase{Calling, {"ctrl 2=0", "ctrl 2=1", "ctrl0 5=0"}, 2000},
                    ReleaseCase{Conversation, {"ctrl 2=0", "ctrl 2=1", "ctrl0 5=0"}, 2000},
                    ReleaseCase{Ready, {"ctrl 2=1"}, 0}),
    [](const testing::TestParamInfo<ReleaseCase> &info) { return CallStateName(info.param.state).toStdString(); });

TEST_F(BoxLineTest, Routings)
{
    box.RouteAudio(AudioRoute::Normal, true);
    EXPECT_EQ(box.sdk.calls, (QStringList{"ctrl 5=-1", "ctrl 6=-1", "ctrl 4=0"}));
    box.sdk.calls.clear();
    box.RouteAudio(AudioRoute::Loudspeaker, true);
    EXPECT_EQ(box.sdk.calls, (QStringList{"ctrl 5=0", "ctrl 6=0", "param 54=153", "ctrl 13=1", "ctrl 4=-1"}));
    box.sdk.calls.clear();
    box.RouteAudio(AudioRoute::Loudspeaker, false);
    // Without the flag the two calls in the middle, parameter 54 and control 13, are left out; the
    // rest keeps its order.
    EXPECT_EQ(box.sdk.calls, (QStringList{"ctrl 5=0", "ctrl 6=0", "ctrl 4=-1"}));
}

TEST_F(BoxLineTest, DialsTheNumberAndSwitchesTheMicrophoneAndVolumes)
{
    EXPECT_TRUE(box.Dial("10086").ok());
    box.ConnectMic(true);
    box.ConnectMic(false);
    box.SetSpeakerVolume(3);
    box.SetMicVolume(4);
    EXPECT_EQ(box.sdk.calls,
              (QStringList{"general 1 0 10086", "ctrl 7=-1", "ctrl 7=0", "param 51=3", "param 50=4"}));
    // 7 comes from the override above, although 3 was set a moment ago.
    EXPECT_EQ(box.SpeakerVolume(), 7);
    box.sdk.micPlugged = 0;
    EXPECT_FALSE(box.CheckMicIn());
    EXPECT_FALSE(box.SendDtmf("1").ok()) << "the box sends no DTMF";
}

TEST(CrashHangup, SkippedWhileALibraryCallRuns)
{
    {
        // The scope marks a library call as running until it is destroyed. The inner braces end it
        // before the second attempt, which must then go through.
        VoiceBoxSdk::CallScope inside;
        EXPECT_FALSE(VoiceBoxSdk::CrashHangup(0));
    }
    EXPECT_TRUE(VoiceBoxSdk::CrashHangup(0));
}

} // namespace
