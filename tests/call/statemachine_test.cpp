// The state machine and the window's model, headless, on a recording fake line.
#include "callcontrol.h"
#include "codepage.h"
#include "fakeline.h"
#include "stateprobe.h"
#include "log.h"
#include "logfile.h"
#include "protocol.h"
#include "pumpwait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives a CallControl without a window or device: the tests put it into states and read the
// effects from the view, the calls recorded by the fake line, the fields of call.line and a log
// file. The fixture opens the log in its own temporary directory and attaches the fake line and
// notifier before a test body runs. SetState is the direct way into a state, while DoSetReady is
// the way back to Ready that also ends the previous call's bookkeeping.
class StateMachine : public testing::Test {
protected:
    StateMachine()
    {
        OpenLogFile(dir.filePath("log.txt"));
        call.SetActiveLine(&box);
        call.SetNotifier(&notifier);
    }
    QString Log() const { return ReadLogFile(dir.filePath("log.txt")); }
    QTemporaryDir dir;
    // The view and the clock stand before call because members are built in this order and call is
    // constructed from both.
    ServerView view;
    FakeClock clock;
    CallControl call{view, clock};
    FakeLine box;
    FakeNotifier notifier;
};

TEST_F(StateMachine, EntryActionsShapeTheWindow)
{
    call.SetState(Ready, "0");
    EXPECT_EQ(view.prompt, "设备正常待命...");
    EXPECT_TRUE(view.dial.visible && view.dial.enabled);
    EXPECT_FALSE(view.hangUp.enabled);
    EXPECT_EQ(view.image, StatusImage::PhoneGood);
    EXPECT_TRUE(Log().contains("mState Initializing change to Ready"));

    StateOf(call).micIn = true;
    call.SetState(Ring, "-1");
    EXPECT_EQ(view.prompt, "来电振铃中");
    EXPECT_FALSE(view.dial.visible);
    EXPECT_TRUE(view.answer.visible && view.answer.enabled);
    EXPECT_TRUE(view.flapping);
    const StatusImage first = view.image;
    view.Flap();
    EXPECT_NE(view.image, first);

    call.SetState(WaitOffHook, "-1");
    EXPECT_EQ(view.prompt, "请摘机...");
    EXPECT_EQ(view.flapFirst, StatusImage::Offhook);
}

// A line whose account came up is Initialized while it waits, without a state
// change of its own, then ready; a wait of 0 lets nothing else run.
TEST_F(StateMachine, RegisteredLineIsInitializedUntilItIsReady)
{
    for (const int wait : {200, 0}) {
        call.SetState(NoRington, "-1");
        notifier.sent.clear();
        const uint32_t start = clock.now;
        std::vector<CallState> seen;
        clock.duringWait = [&] { seen.push_back(call.State().mState); };
        call.Registered(wait);
        clock.duringWait = [] {};
        EXPECT_EQ(call.State().mState, Ready) << wait;
        EXPECT_EQ(call.State().previousState, Initialized) << wait;
        EXPECT_FALSE(notifier.sent.isEmpty()) << wait;
        EXPECT_GE(clock.now - start, uint32_t(wait)) << wait;
        if (wait > 0) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), Initialized);
        }
    }
    EXPECT_FALSE(Log().contains("change to Initialized"));
}

// The client hears of a state 50 ms after the change, and only of the last of
// changes that follow each other within that window: a far end that answers the
// moment dialling ends is told as a conversation, never as calling. A change made
// after the last was told is told again.
TEST_F(StateMachine, ChangesWithinTheNotificationWindowAreToldOnce)
{
    const auto toldWithin = [&](int ms) {
        const QDeadlineTimer deadline(ms);
        while (notifier.sent.isEmpty() && !deadline.hasExpired())
            PumpWait(5);
        return !notifier.sent.isEmpty();
    };
    call.SetState(Calling, "-1");
    call.SetState(Conversation, ""); // no event runs in between: within the window
    ASSERT_TRUE(toldWithin(10000));
    EXPECT_FALSE(call.deferred.Pending("NotifyState")) << "nothing else is still to be told";
    EXPECT_EQ(notifier.sent.join("\n").toStdString(), NotifyCallStateText(Conversation, "").toStdString());

    notifier.sent.clear();
    call.SetState(Ready, "0");
    ASSERT_TRUE(toldWithin(10000));
    EXPECT_EQ(notifier.sent.size(), 1);
    EXPECT_TRUE(notifier.sent.value(0).contains("\"state\":2")) << notifier.sent.value(0).toStdString();
}

// A failed call marks the line failed; only a failure that asks for it makes the
// next call restart the line, and a later one does not take that back.
TEST_F(StateMachine, CallFailedKeepsTheRestartDecision)
{
    call.CallFailed(false);
    EXPECT_TRUE(call.State().callFailed);
    EXPECT_FALSE(call.State().sipReconnectPending);
    call.CallFailed(true);
    EXPECT_TRUE(call.State().sipReconnectPending);
    call.CallFailed(false);
    EXPECT_TRUE(call.State().callFailed && call.State().sipReconnectPending);
}

TEST_F(StateMachine, RingPromptKeepsTheCallerNumber)
{
    call.SetState(Ready, "0");
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("13900001111");
    call.NotifyCallerNumber("13900002222"); // a second caller-number event of the same call
    EXPECT_EQ(view.prompt, "来电振铃中,来电号码:13900001111");
    call.SetState(Ring, "-1");
    EXPECT_EQ(view.prompt, "来电振铃中,来电号码:13900001111");
    EXPECT_EQ(StateOf(call).incomingNumber, "13900001111");
}

TEST_F(StateMachine, ReadyAfterAnUnansweredCallShowsTheMissedCallOnce)
{
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("555");
    call.DoSetReady();
    EXPECT_EQ(Log().count("未接来电，来电号码:555"), 1);
    EXPECT_TRUE(StateOf(call).incomingNumber.isEmpty());

    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("666");
    StateOf(call).callAnswered = true;
    call.DoSetReady();
    EXPECT_FALSE(Log().contains("未接来电，来电号码:666"));
    EXPECT_FALSE(StateOf(call).callAnswered);
}

TEST_F(StateMachine, OffhookFromRingAnswersAndOtherwiseDials)
{
    call.SetState(Ready, "0");
    StateOf(call).outgoingNumber = "10086";
    call.SetState(Offhook, "-1");
    EXPECT_TRUE(box.calls.contains("dial 10086"));
    EXPECT_EQ(view.prompt, "正在拨打:10086");

    call.DoSetReady();
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("777");
    call.SetState(Offhook, "-1");
    EXPECT_EQ(StateOf(call).mState, Conversation);
    EXPECT_TRUE(StateOf(call).callAnswered);
}

TEST_F(StateMachine, OffhookWithNothingToDialStays)
{
    call.SetState(Ready, "0");
    box.calls.clear();
    call.SetState(Offhook, "-1");
    EXPECT_EQ(StateOf(call).mState, Offhook);
    EXPECT_FALSE(box.calls.join(';').contains("dial"));
}

TEST_F(StateMachine, RegisterFailureHoldsTheLineInNoRington)
{
    StateOf(call).registerFailed = true;
    call.SetState(Ready, "0");
    EXPECT_EQ(StateOf(call).mState, NoRington);
    EXPECT_EQ(view.prompt, "未检测到拨号音，设备无法正常工作！");
    call.DoSetReady();
    EXPECT_EQ(StateOf(call).mState, NoRington);
}

TEST_F(StateMachine, DoSetReadyRestoresTheNormalRouting)
{
    call.SetState(Calling, "-1");
    // Drops what entering Calling sent, so the exact list below holds DoSetReady's commands alone,
    // in their order.
    box.calls.clear();
    call.DoSetReady();
    EXPECT_EQ(box.calls, (QStringList{"route normal idle", "mic 1"}));
    EXPECT_TRUE(Log().contains("麦克和线路已连接"));
}

} // namespace
