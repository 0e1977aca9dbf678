// The voice box's event table: for each event, what the line does on the box and
// what it reports to call control, in order, and which events end quietly.
#include "codepage.h"
#include "events.h"
#include "fakeline.h"
#include "log.h"
#include "logfile.h"
#include "recording.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vbox;

namespace {

struct EventCase {
    EventCase(const char *name, int code, int result, CallState state, bool micIn, QStringList channel,
              QStringList events, QString message = {}, bool closingLine = true)
        : name(name), code(code), result(result), state(state), micIn(micIn), channel(std::move(channel)),
          events(std::move(events)), message(std::move(message)), closingLine(closingLine)
    {
    }
    const char *name;
    int code;
    int result;
    CallState state;
    bool micIn;
    QStringList channel;   // SDK calls, in order
    QStringList events;    // reports to call control, in order
    QString message;       // after "通道1: "; empty: none
    bool closingLine;
};

class BoxEventRows : public testing::TestWithParam<EventCase> {
protected:
    // The members are built before this body runs, so the folder already exists. Each test gets
    // its own log, and no message from another row can satisfy a check.
    BoxEventRows() { OpenLogFile(dir.filePath("log.txt")); }
    QString Log() const { return ReadLogFile(dir.filePath("log.txt")); }

    QTemporaryDir dir;
    RecordingChannel channel;
    RecordingEvents line;
    FakeClock clock;
    // Holds on to the three members above, so it is declared after them and destroyed first.
    BoxEvents events{line, channel, clock};
};

TEST_P(BoxEventRows, ActAndReport)
{
    const EventCase &c = GetParam();
    line.state.mState = c.state;
    line.state.micIn = c.micIn;
    line.state.backend = VoiceBoxBackend;
    line.state.outgoingNumber = "10086";
    EXPECT_EQ(events.Handle({0, c.code, c.result, "13800138000"}), c.closingLine);
    EXPECT_EQ(channel.calls, c.channel);
    EXPECT_EQ(line.events, c.events);
    if (!c.message.isEmpty()) {
        EXPECT_TRUE(Log().contains("通道1: " + c.message)) << c.message.toStdString();
    }
}

// Several rows share an event and differ in state or microphone, since these choose the branch.
// Hook down means "lifted" while waiting for off-hook but resets the line in Ready. A lifted
// handset seizes the line with "ctrl 2=1" only when no headset is in. A cut line is reported as
// broken when idle, but during a call only the hook is put down and the recording stopped.
INSTANTIATE_TEST_SUITE_P(
    Rows, BoxEventRows,
    testing::Values(
        EventCase{"HandsetLiftedWithoutHeadset", EvHandsetLifted, 0, Ready, false, {"ctrl 5=-1", "ctrl 2=1"},
                  {"lifted", "mic 1"}, "话机摘机"},
        EventCase{"HandsetLiftedWithHeadset", EvHandsetLifted, 0, Ready, true, {"ctrl 5=-1"}, {"lifted", "mic 1"}},
        EventCase{"HandsetDownWithoutHeadset", EvHandsetDown, 0, Conversation, false,
                  {"general 4 0", "ctrl 5=0", "ctrl 2=0"}, {"idle"}, "话机挂机"},
        EventCase{"Ring", EvRing, 0, Ready, true, {}, {"ringing"}, "来电振铃 13800138000"},
        EventCase{"CallerNumber", EvCallerId, 0, Ring, true, {}, {"caller 13800138000"}, "接收到来电号码 13800138000"},
        EventCase{"CallerGaveUp", EvRingStopped, 0, Ring, true, {}, {"idle"}},
        EventCase{"DialDone", EvDialDone, 0, Offhook, true, {"general 80 0"}, {"mic 1", "dialled"}, "软拨号结束"},
        EventCase{"FarAnsweredMicrophoneFirst", EvFarAnswered, 1, Calling, true, {},
                  {"mic 1", "dial record stopped", "answered"}, "呼出后对方接听开始通话, lResult:1"},
        EventCase{"FarHungUp", EvFarHungUp, 0, Conversation, true, {}, {"far hung up"}},
        EventCase{"Dtmf", EvDtmf, 0, Conversation, true, {}, {"dtmf 13800138000"}},
        EventCase{"LineCutDuringACallWithHeadset", EvLineBroken, 0, Conversation, true, {"ctrl 2=0"},
                  {"dial record stopped"}, "PSTN线路已经断开"},
        EventCase{"LineCutWhileIdleWithoutHeadset", EvLineBroken, 0, Initializing, false, {"ctrl 3=1"},
                  {"broken", "dial record stopped"}},
        EventCase{"DialToneDuringACallOnlyShown", EvDialTone, 1, Conversation, true, {}, {}, "检测拨号音了, result=1"},
        EventCase{"DialToneWhileInitializing", EvDialTone, 1, Initializing, true, {"ctrl 2=0"}, {"idle"}},
        EventCase{"MicIn", EvMicIn, 0, Ready, false, {}, {"plugged 1"}},
        EventCase{"MicOut", EvMicOut, 0, Ready, true, {"ctrl 17=1"}, {"plugged 0"}},
        EventCase{"RejectedFlashesTheHook", EvRejected, 0, Ring, true, {"ctrl 2=0", "ctrl 2=1", "ctrl 2=0"}, {}},
        EventCase{"Silence", EvSilence, 0, Conversation, true, {}, {"silence"}},
        EventCase{"LineStateIdleResets", EvLineState, LineIdle, NoRington, true, {}, {"idle"}, "线路状态:2"},
        EventCase{"LineStateInUseOnlyShown", EvLineState, LineInUse, Conversation, true, {}, {}},
        EventCase{"SoftHookDownInWaitOffHookDials", EvSoftHook, 0, WaitOffHook, true, {}, {"lifted"}},
        EventCase{"SoftHookDownElsewhereResets", EvSoftHook, 0, Ready, true, {"ctrl0 5=0"}, {"idle"}},
        EventCase{"SoftHookUp", EvSoftHook, 1, Offhook, true, {"ctrl 5=-1"}, {}},
        EventCase{"DiallingWithoutToneChecksTheLine", EvDialling, DialNoTone, Offhook, true, {"general 85 3000"},
                  {"mic 1"}, "正在尝试拨号:13800138000, lResult=3"},
        EventCase{"DiallingForced", EvDialling, DialForced, Offhook, true, {}, {"mic 1"}, "正在尝试拨号:13800138000, lResult=2"},
        EventCase{"UsbLost", EvUsbLost, 0, Conversation, true, {}, {"lost"}, "设备USB连接已断开，请重新插入"},
        EventCase{"MessageOnly", EvLineFree, 0, Ready, true, {}, {}, "线路已空闲"},
        EventCase{"NotInTheTable", 999, 0, Ready, true, {}, {}}),
    [](const testing::TestParamInfo<EventCase> &info) { return std::string(info.param.name); });

// Reuses the fixture for cases that need more set-up than a row can hold. These tests run without
// a parameter, so they must not call GetParam().
class BoxEventsQuiet : public BoxEventRows {};

TEST_F(BoxEventsQuiet, RingsIgnoredOnlyPutTheHookDown)
{
    line.state.ringsIgnored = true;
    EXPECT_TRUE(events.Handle({0, EvRing, 0, ""}));
    EXPECT_EQ(channel.calls, QStringList{"ctrl 2=0"});
    EXPECT_TRUE(line.events.isEmpty());
    EXPECT_FALSE(Log().contains("来电振铃"));
}

TEST_F(BoxEventsQuiet, ALostDeviceEndsTheEventWithoutItsClosingLine)
{
    line.state.mState = Initializing;
    // The fake returns this from LineBroken(). Handle() must then stop at once, since the device
    // is gone: it makes no box call and returns false.
    line.deviceLostAfterBreak = true;
    EXPECT_FALSE(events.Handle({0, EvLineBroken, 0, ""}));
    EXPECT_TRUE(channel.calls.isEmpty());
}

TEST_F(BoxEventsQuiet, SoftHookDuringALineCheckIsOnlyShown)
{
    channel.CheckLineState();
    // Starting the check is itself a recorded call; it is cleared so that the list shows only what
    // the hook event does.
    channel.calls.clear();
    // In the table the same event resets the line in Ready. While a check is pending it must not,
    // or the check would disturb the line's state.
    EXPECT_FALSE(events.Handle({0, EvSoftHook, 0, ""}));
    EXPECT_TRUE(channel.calls.isEmpty());
    EXPECT_TRUE(line.events.isEmpty());
    EXPECT_TRUE(Log().contains("软摘挂机状态变化了 0"));

    // The answer ends the pending state, so later hook events are acted on again.
    EXPECT_TRUE(events.Handle({0, EvLineState, LineInUse, ""}));
    EXPECT_FALSE(channel.lineCheckPending) << "the answer to the check clears it";
}

TEST_F(BoxEventsQuiet, RingbackGoesToTheLogOnly)
{
    QStringList shown;
    SetOutputBox([&](const QString &text) { shown << text; });
    events.Handle({0, EvRingback, 4, ""});
    // The callback refers to the local list, so it is removed before that list goes out of scope.
    SetOutputBox({});
    EXPECT_TRUE(Log().contains("通道1: 检测到回铃了 result=4 data="));
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
