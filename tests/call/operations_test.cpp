// The call operations on a fake line and a fake clock: what each asks of the line,
// the throttles measured in clock time, the log lines and the notifications.
#include "callcontrol.h"
#include "codepage.h"
#include "fakeline.h"
#include "stateprobe.h"
#include "log.h"
#include "logfile.h"
#include "protocol.h"
#include "pumpwait.h"
#include "settingstable.h"
#include "startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

class Operations : public testing::Test {
protected:
    // Startup() outlives the fixture, so it is reset here and again in the destructor; otherwise
    // the aiMode one test sets would reach the next.
    Operations()
    {
        Startup() = StartupSettings{};
        OpenLogFile(dir.filePath("log.txt"));
        call.SetActiveLine(&line);
        call.SetNotifier(&notifier);
    }
    ~Operations() override { Startup() = StartupSettings{}; }

    QString Log() const { return ReadLogFile(dir.filePath("log.txt")); }
    // Puts the line into state with a number of an outgoing call.
    void Enter(CallState state, const QString &number = "10086")
    {
        // Written past SetState, so no entry action runs and no notification is queued. Clearing
        // the calls last means a test sees only what its own operation asks of the line.
        StateOf(call).mState = state;
        StateOf(call).outgoingNumber = number;
        line.calls.clear();
    }

    QTemporaryDir dir;
    ServerView view;
    FakeClock clock;
    // Members are built in the order of declaration: view and clock must stay above call, which is
    // built from them.
    CallControl call{view, clock};
    FakeLine line;
    FakeNotifier notifier;
};

// One row: the state and headset before CallTo, then the state and the exact list of line calls
// expected after it.
struct CallToCase {
    const char *name;
    CallState state;
    bool micPlugged;
    CallState after;
    QStringList calls;
};

class CallToPerState : public Operations, public testing::WithParamInterface<CallToCase> {};

TEST_P(CallToPerState, DialsOnlyFromAnOffHookLine)
{
    const CallToCase &c = GetParam();
    Enter(c.state, "");
    line.micPlugged = c.micPlugged;
    call.CallTo("138-0013-8000");
    // The number is stored without its dashes in every row, also in Calling, Ring and
    // Conversation, where no dialling follows.
    EXPECT_EQ(StateOf(call).outgoingNumber, "13800138000");
    EXPECT_EQ(StateOf(call).mState, c.after);
    EXPECT_EQ(line.calls, c.calls);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    States, CallToPerState,
    testing::Values(
        // The headset lets the service lift the hook itself: the hook toggle of the hang-up.
        CallToCase{"ReadyWithHeadset", Ready, true, WaitOffHook, {"end WaitOffHook", "release WaitOffHook"}},
        CallToCase{"ReadyWithoutHeadset", Ready, false, WaitOffHook, {}},
        CallToCase{"Offhook", Offhook, true, Offhook, {"dial 13800138000"}},
        CallToCase{"Calling", Calling, true, Calling, {}}, CallToCase{"Ring", Ring, true, Ring, {}},
        CallToCase{"Conversation", Conversation, true, Conversation, {}}),
    [](const testing::TestParamInfo<CallToCase> &info) { return std::string(info.param.name); });

// A failed call of a line without a hook: the line that reported it is the one
// restarted for a quick busy, and the one whose boxes show other failures.
TEST_F(Operations, AFailedCallRestartsOrShowsTheBoxesOfTheLineThatReportedIt)
{
    // Never made the active line: the fixture's line stays active, so a box shown on the wrong one
    // would be noticed.
    FakeLine reporter;
    reporter.hook = false;
    reporter.softphone = true;
    Enter(Calling);
    // The call counts as placed at this very moment, so the 486 comes 0 ms after it, and the line
    // is restarted instead of the failure being told.
    StateOf(call).lastCallToTime = clock.now;
    call.ConnectFailed(reporter, 486, "");
    EXPECT_EQ(reporter.calls, QStringList{"reconnect"});
    EXPECT_EQ(StateOf(call).mState, Calling) << "a retried call is not over";
    call.ConnectFailed(reporter, 100001, "busy seat");
    EXPECT_EQ(reporter.calls, (QStringList{"reconnect", "failure box 100001 busy seat"}));
    EXPECT_TRUE(line.calls.filter("box").isEmpty()) << "the active line shows nothing";
    EXPECT_TRUE(notifier.sent.contains(NotifyCallFailedText(100001)));
    EXPECT_FALSE(notifier.sent.contains(NotifyCallFailedText(486)));
    EXPECT_TRUE(StateOf(call).callFailed);
}

// The call a restart interrupted is made again without the digits tone, and the
// setting is the agent's again afterwards.
TEST_F(Operations, ARedialPlaysNoDigitsAndKeepsTheSetting)
{
    // Reads the setting at the moment of dialling, the only time the change shows: it is back to
    // true once Redial returns. The pointer leads to the live settings of call, not to a copy.
    struct DigitsAtDial : FakeLine {
        const CallSettings *settings = nullptr;
        std::optional<bool> digits;
        LineResult Dial(const QString &number) override
        {
            digits = settings->playDigits;
            return FakeLine::Dial(number);
        }
    } watch;
    watch.hook = false;
    watch.softphone = true;
    watch.settings = &call.settings;
    call.SetActiveLine(&watch);
    call.settings.playDigits = true;
    Enter(Ready);
    call.Redial("10086");
    EXPECT_TRUE(watch.calls.contains("dial 10086"));
    // An empty optional differs from false, so this fails too if Dial was never reached.
    EXPECT_EQ(watch.digits, std::optional<bool>(false));
    EXPECT_TRUE(call.settings.playDigits);
}

TEST_F(Operations, CallToWithinThreeSecondsOfTheLastIsDropped)
{
    Enter(Offhook, "");
    call.CallTo("10086");
    clock.now += 2999;
    call.CallTo("10010");
    EXPECT_EQ(StateOf(call).outgoingNumber, "10086");
    // Now exactly 3000 ms after the first call, which is enough. The call dropped at 2999 ms did
    // not restart the interval, or this one would come only 1 ms after it.
    clock.now += 1;
    call.CallTo("10010");
    EXPECT_EQ(StateOf(call).outgoingNumber, "10010");
}

TEST_F(Operations, HangUpWithoutACallReturnsToReadyAndSaysSo)
{
    // Calling without a number stands for a state left over with no call behind it.
    Enter(Calling, "");
    call.DoHangup();
    EXPECT_EQ(StateOf(call).mState, Ready);
    const QString log = Log();
    EXPECT_TRUE(log.contains("通话已断开，无需再次挂断"));
    EXPECT_TRUE(log.contains("Hangup To Direct SetReady")) << "written without verbose logging";

    // Already Ready: nothing to reset, but the line still puts its hook back.
    line.calls.clear();
    call.DoHangup();
    EXPECT_EQ(line.calls, (QStringList{"end Ready", "release Ready"}));
}

TEST_F(Operations, HangUpKeepsOrClearsTheNumbersAroundTheLinesSteps)
{
    Enter(Conversation);
    // The first argument keeps the numbers. It changes nothing in what the line is asked: the same
    // two steps follow with true and with false.
    call.DoHangup(true, false);
    EXPECT_EQ(StateOf(call).outgoingNumber, "10086");
    EXPECT_EQ(line.calls, (QStringList{"end Conversation", "release Conversation"}));

    Enter(Conversation);
    call.DoHangup(false, false);
    EXPECT_TRUE(StateOf(call).outgoingNumber.isEmpty());
    EXPECT_TRUE(Log().contains("正在挂断当前电话, 去电号码:10086"));
}

TEST_F(Operations, ALineThatRefusesTheHangUpKeepsTheCall)
{
    Enter(Conversation);
    // Stop from the line's first step ends the hang-up there: no release follows and the number is
    // not cleared.
    line.endCall = HangupFlow::Stop;
    call.DoHangup();
    EXPECT_EQ(StateOf(call).outgoingNumber, "10086");
    EXPECT_EQ(line.calls, (QStringList{"end Conversation"}));
}

TEST_F(Operations, SoftHangUpReopensTheDeviceUnderTheDetectionMark)
{
    Enter(Conversation);
    // Looks at deviceCheckBusy from inside Open, because the mark is down again by the time
    // DoHangup returns.
    struct Opening : FakeLine {
        CallControl *call = nullptr;
        bool busySeen = false;
        bool Open(bool prompt) override
        {
            busySeen = call->deviceCheckBusy;
            return FakeLine::Open(prompt);
        }
    } reopening;
    reopening.call = &call;
    call.SetActiveLine(&reopening);
    call.DoHangup(false, true);
    EXPECT_EQ(StateOf(call).mState, Ready);
    // The order matters: routing and microphone are restored while the device is still open, and
    // it is closed before it is opened again. No release step takes part in this kind of hang-up.
    EXPECT_EQ(reopening.calls, (QStringList{"end Conversation", "route normal idle", "mic 1", "close", "open 0"}));
    EXPECT_TRUE(reopening.busySeen);
    EXPECT_FALSE(call.deviceCheckBusy);
}

TEST_F(Operations, AHangUpInsideARunningOneIsDropped)
{
    line.softphone = true; // its hang-up waits for the call to settle
    // Placed first so that the call is fresh and the hang-up has something to wait for; Enter then
    // sets the state and forgets the calls recorded so far.
    call.CallTo("10086");
    Enter(Conversation);
    int nested = 0;
    // Runs while the outer hang-up is waiting, which is how a second one can arrive inside it. The
    // counter lets only the first wait try, so the hang-ups cannot nest further.
    clock.duringWait = [&] {
        if (nested++ == 0)
            call.DoHangup();
    };
    call.DoHangup();
    EXPECT_TRUE(Log().contains("Leave DoHangup, click too fast!"));
    EXPECT_EQ(line.calls.count("release Conversation"), 1);
}

TEST_F(Operations, SoftphoneHangUpWaitsTwoSecondsAfterTheCallAndSpacesHangUps)
{
    line.hook = false;
    line.softphone = true;
    Enter(Conversation);
    // A call placed just now.
    StateOf(call).lastCallToTime = clock.now;
    StateOf(call).callToSeen = true;
    const uint32_t callTime = clock.now;
    clock.now += 100;
    call.DoHangup();
    // The two seconds count from the call, not from the hang-up: 100 ms have gone by, so about
    // 1900 remain. The upper bound leaves room for short waits besides.
    EXPECT_GE(clock.now - callTime, 2000u);
    EXPECT_LT(clock.now - callTime, 2500u);

    clock.now += 500;
    Enter(Conversation);
    call.DoHangup();
    EXPECT_TRUE(Log().contains("hangup interval is too close, wait a moment before hangup again!"));
}

TEST_F(Operations, DialWaitsTwoSecondsAfterASoftphoneHangUp)
{
    line.softphone = true;
    Enter(Offhook);
    // The hang-up is as recent as it can be, so the full two seconds fall into DoCall. Unlike a
    // CallTo that comes too soon, the call is delayed and not dropped.
    StateOf(call).lastSipHangupTime = clock.now;
    call.DoCall();
    EXPECT_GE(clock.now - StateOf(call).lastSipHangupTime, 2000u);
    EXPECT_TRUE(line.calls.contains("dial 10086"));
}

TEST_F(Operations, ConversationLinesAreWrittenWithoutVerboseLogging)
{
    Enter(Calling);
    call.DoCallOutFinish();
    call.DoConversation();
    // Set directly, so that answering starts from a ringing call and not from the conversation
    // entered just before.
    StateOf(call).mState = Ring;
    StateOf(call).incomingNumber = "555";
    StateOf(call).mInConversation = false;
    call.DoAnwserCall();
    const QString log = Log();
    for (const char *text : {"Enter DoCallOutFinish", "Leave DoCallOutFinish", "Enter DoConversation, mInConversation=False",
                             "Leave DoConversation", "Enter DoAnwserCall", "Leave DoAnwserCall"})
        EXPECT_TRUE(log.contains(text)) << text;
}

TEST_F(Operations, DtmfGoesOutOnlyOnALineThatSendsIt)
{
    EXPECT_FALSE(call.SendDTMF("123"));
    EXPECT_TRUE(Log().contains("sendDTMF: the active line sends no DTMF, digits not sent: 123"));
    // The same line without a hook takes the digits; with one, SendDTMF returned false and logged
    // them.
    line.hook = false;
    EXPECT_TRUE(call.SendDTMF("456"));
    EXPECT_TRUE(line.calls.contains("dtmf 456"));
}

TEST_F(Operations, VolumesComeFromTheActiveLineAndTheStoreWithoutOne)
{
    EXPECT_EQ(call.GetSpkVolumn(), 5);
    // Reading the volume also stores it: the 5 from the line is now in the table under spkAM.
    EXPECT_EQ(SettingsTable().Value("spkAM").Number(), 5);
    call.SetMicVolumn(9);
    EXPECT_EQ(line.mic, 9);

    // Without a line neither the 5 under spkAM nor the 9 given to the line comes back: the reads
    // give 11 and 4, and the 7 set next is read back.
    call.ClearActiveLine();
    EXPECT_EQ(call.GetSpkVolumn(), 11);
    EXPECT_EQ(call.GetMicVolumn(), 4);
    call.SetSpkVolumn(7);
    EXPECT_EQ(call.GetSpkVolumn(), 7);
    EXPECT_TRUE(Log().contains("耳机音量:7"));
}

TEST_F(Operations, PlaybackCommandsSayPlaybackIsMissingInsteadOfAConfigurationError)
{
    // Run takes a command as fields or as text. An unregistered name would log the configuration
    // error, so its absence shows that these names are registered.
    call.deferred.Run(DeferredCommand({"DoPlay", "a.wav", "0", "0"}));
    call.deferred.Run("DoPausePlay");
    call.deferred.Run("DoResumePlay");
    const QString log = Log();
    EXPECT_FALSE(log.contains("延后调用配置错误"));
    EXPECT_TRUE(log.contains("DoPlay: playback into the line is not available"));
    EXPECT_TRUE(log.contains("DoResumePlay: playback into the line is not available"));
}

TEST_F(Operations, DialButtonDialsOnlyFromAFreeOrOffHookLine)
{
    for (CallState state : {Calling, Ring, Conversation}) {
        Enter(state, "");
        call.DialButton("10086");
        // CallTo stores the number even in these states; the button must leave it empty.
        EXPECT_TRUE(StateOf(call).outgoingNumber.isEmpty()) << CallStateName(state).toStdString();
    }
    Enter(Offhook, "");
    call.DialButton("10086");
    EXPECT_TRUE(line.calls.contains("dial 10086"));
}

TEST_F(Operations, SeventhLineBreakStartsDetectionAgain)
{
    int detections = 0;
    call.RedetectDevice = [&] { ++detections; };
    // Raised beforehand to show that the seventh break also takes the mark down.
    call.deviceCheckBusy = true;
    for (int n = 0; n < 6; ++n)
        EXPECT_FALSE(call.LineBroken());
    // Breaks one to six return false; this one returns true and calls RedetectDevice once.
    EXPECT_TRUE(call.LineBroken());
    EXPECT_EQ(detections, 1);
    EXPECT_FALSE(call.deviceCheckBusy);
}

TEST_F(Operations, MicrophoneEventsReachTheClient)
{
    call.MicPlugged(false);
    EXPECT_FALSE(StateOf(call).micIn);
    call.MicPlugged(true);
    EXPECT_TRUE(StateOf(call).micIn);
    EXPECT_EQ(notifier.sent, (QStringList{NotifyMicInText(false), NotifyMicInText(true)}));

    Startup().aiMode = true; // robot calls keep the line usable without a headset
    // The microphone was in before this event, and in robot mode unplugging it does not change
    // that.
    call.MicPlugged(false);
    EXPECT_TRUE(StateOf(call).micIn);
}

TEST_F(Operations, OnlyTheFirstCallerNumberOfACallIsReported)
{
    call.SetState(Ring, "-1");
    // Anything sent on entering Ring is dropped, so the list holds only what the two numbers
    // cause.
    notifier.sent.clear();
    call.CallerNumber("13900001111");
    call.CallerNumber("13900002222");
    EXPECT_EQ(notifier.sent, QStringList{NotifyCallStateText(Ring, "13900001111")});
}

// The line check of robot calls: on the voice box it ends a recording that has run
// past the speech time-out; on the other lines its timer does not run at all.
class RobotLineCheck : public Operations, public testing::WithParamInterface<LineBackend> {
protected:
    // The pace is read once per process: run alone, the check comes every 50 ms instead
    // of every second.
    static void SetUpTestSuite() { qputenv("DIALHOST_TIME_SCALE", "0.05"); }
};

TEST_P(RobotLineCheck, EndsARecordingPastTheSpeechTimeOutOnTheVoiceBoxOnly)
{
    // Claims a recording that is still running and began 60 seconds ago, whenever it is asked.
    // Only stops made for the speech time-out are counted.
    struct Media : MediaHooks {
        int timeOutStops = 0;
        void DoStopCallRecord(bool speechTimeout) override { timeOutStops += speechTimeout ? 1 : 0; }
        qint64 RecordingStartSeconds() const override { return EpochNow() - 60; }
        bool Recording() const override { return true; }
    } media;
    call.SetMedia(&media);
    Startup().aiMode = true;
    StateOf(call).backend = GetParam();
    call.SetState(Ready, "");
    StateOf(call).mState = Conversation;
    PumpWait(3000); // three line checks
    // Checks both directions: at least one such stop on the voice box, none on the other backends.
    EXPECT_EQ(media.timeOutStops > 0, GetParam() == VoiceBoxBackend);
}

INSTANTIATE_TEST_SUITE_P(Lines, RobotLineCheck, testing::Values(VoiceBoxBackend, SoftphoneBackend, NoBackend));

} // namespace
