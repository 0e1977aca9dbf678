// The softphone line on a recording component, with real call control on a fake
// clock: registration and its results, the call events and the softphone steps of
// the call operations.
#include "callcontrol.h"
#include "codepage.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "fakeagent.h"
#include "fakeline.h"
#include "stateprobe.h"
#include "log.h"
#include "logfile.h"
#include "protocol.h"
#include "softphoneline.h"
#include "startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Takes the place of the countdown box and shows nothing. Each message is kept as seconds, "s", a
// blank and the text, so a test can check the duration and the start of the text in one comparison
// with "20s ...".
class RecordingBox : public CountdownBox {
public:
    QStringList shown;
    void ShowMessage(const QString &text, int seconds) override { shown << QString("%1s %2").arg(seconds).arg(text); }
};

// A softphone line on fakes with real call control behind it. Tests drive it from both sides:
// through the line's callbacks, as the component would, and through the operations of call
// control, as a client would. They then read the calls the fake agent recorded, the notifications
// sent and the log file.
class SoftphoneTest : public testing::Test {
protected:
    SoftphoneTest()
    {
        // The startup settings are shared by the whole process, so they are reset here and again
        // in the destructor. Otherwise the instance index one test sets would reach the next.
        Startup() = StartupSettings{};
        Startup().baseFolder = dir.path() + "/";
        Startup().verboseLog = true;
        // The name of the day, so that DoSetReady keeps writing to it.
        OpenLogFile(dir.filePath(LogFileName(0)));
        call.SetNotifier(&notifier);
        // The line was built with a reference to these values, so a test may still change them
        // before Open, or before a later ReconnectPJSip, and the line works with the change.
        values.softPhoneSipUrl = "127.0.0.1:5070";
        values.softPhoneUserName = "8001";
        values.softPhonePassword = "pw";
        values.localSipMode = false;
    }
    ~SoftphoneTest() override
    {
        // The destructor's body runs before the members are destroyed, so the log leaves its file
        // while the temporary folder still exists.
        OpenLogFile({});
        Startup() = StartupSettings{};
    }

    QString Log() const { return ReadLogFile(dir.filePath(LogFileName(0))); }
    // Registered and Ready.
    void ReadyLine()
    {
        // A failed ASSERT leaves only this helper, not the test that called it: the test goes on
        // with a line that is not ready.
        ASSERT_TRUE(line.Open(true));
        line.OnRegState(line.MainAccount(), 200, "OK");
        ASSERT_EQ(StateOf(call).mState, Ready);
        // The start's own traffic is dropped, so tests can compare whole lists. An "init" recorded
        // after this point is a restart.
        notifier.sent.clear();
        agent.calls.clear();
    }
    // An outgoing call placed through call control.
    void Dial(const QString &number = "10086")
    {
        // CallTo places the call; the text given to OnDial is the component's notice that it took
        // it, here with call id 1. Tests that go on from here therefore report their events for
        // call 1.
        call.CallTo(number);
        line.OnDial("call id is 1");
    }

    QTemporaryDir dir;
    ServerView view;
    FakeClock clock;
    CallControl call{view, clock};
    FakeNotifier notifier;
    ConfigValues values;
    FakeSipAgent agent;
    FakeNetProbe net;
    RecordingBox box;
    // Declared last on purpose: members are built in order of declaration, and the line takes
    // references to nearly all the others. It is also the first to be destroyed, while they still
    // exist.
    SoftphoneLine line{call, call.deferred, values, agent, net, box, clock};
};

// With a password configured, Open only submits the registration and the line stays Initializing.
// The answer 200 for account 1 is what makes it Ready and sends the device-ready notification.
TEST_F(SoftphoneTest, RegistrationWithPasswordIsReadyOnTheRegistrarsAnswer)
{
    ASSERT_TRUE(line.Open(true));
    EXPECT_EQ(&call.ActiveLine(), &line);
    EXPECT_EQ(agent.Calls("register"), QStringList{"register 127.0.0.1:5070 8001 pw"});
    EXPECT_EQ(StateOf(call).mState, Initializing);
    EXPECT_TRUE(Log().contains("pjsip已成功提交登录请求，服务器Ip:127.0.0.1:5070，用户名:8001, 帐户:{1}, 密码长度:2"));
    EXPECT_FALSE(Log().contains("pw\t")) << "the password itself is never logged";
    line.OnRegState(1, 200, "OK");
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_TRUE(notifier.sent.contains(NotifyDeviceReadyText(0, "4", true, ServiceVersion())));
    EXPECT_TRUE(Log().contains("软电话控制已开启"));
    // The port of the start is kept in sipagent0.ini.
    QFile ini(dir.filePath("config/sipagent0.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().startsWith("Port=" + QByteArray::number(line.SipPort())));
}

TEST_F(SoftphoneTest, TheNoRtpTimeOutSettingReachesTheComponent)
{
    values.sipNoRtpTimeout = 0;
    ASSERT_TRUE(line.Open(true));
    // The fake keeps options as text, so the number 0 is compared as "0".
    EXPECT_EQ(agent.options["noRtpTimeout"], "0");
}

TEST_F(SoftphoneTest, RefusedRegistrationKeepsTheLineDown)
{
    ASSERT_TRUE(line.Open(true));
    line.OnRegState(1, 403, "Forbidden");
    EXPECT_EQ(StateOf(call).mState, NoRington);
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_TRUE(box.shown[0].startsWith("20s sip帐户登录失败！\n\nsip服务器地址:127.0.0.1:5070\nsip登录用户名是:8001\n"
                                        "sip服务器返回错误代码:  403"));
    // Both ways to Ready are tried, the client's operation and the direct state change, since the
    // block has to hold for each.
    call.DoSetReady();
    call.SetState(Ready, "-1");
    EXPECT_EQ(StateOf(call).mState, NoRington) << "registerFailed blocks every other state";
    // Any other code than 200, 403, 407 and 408.
    StateOf(call).registerFailed = false;
    // The state is NoRington already from the 403, so the log line is what shows that the 503 was
    // handled.
    line.OnRegState(1, 503, "Unavailable");
    EXPECT_EQ(StateOf(call).mState, NoRington);
    EXPECT_TRUE(Log().contains("其他sip注册登录异常, 代码:503"));
}

TEST_F(SoftphoneTest, TwoTimeOutsRestartOnNewPortsThenTheBox)
{
    ASSERT_TRUE(line.Open(true));
    const int firstPort = line.SipPort();
    // Each restart registers anew and the fake hands out the next account id, so the three
    // time-outs arrive for accounts 1, 2 and 3.
    line.OnRegState(1, 408, "Request Timeout");
    const int secondPort = line.SipPort();
    line.OnRegState(2, 408, "Request Timeout");
    EXPECT_TRUE(box.shown.isEmpty());
    line.OnRegState(3, 408, "Request Timeout");
    // One start by Open and one for each of the first two time-outs. The third time-out shows the
    // box and starts nothing.
    EXPECT_EQ(agent.Calls("init").size(), 3);
    EXPECT_GE(secondPort, firstPort);
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_TRUE(box.shown[0].startsWith("20s 服务器登录超时！"));
    EXPECT_EQ(Log().count("未收到sip服务器的注册确认回复，可能本地端口冲突换端口重试注册"), 2);
    // The accounts end with the component that made them: the new one is not
    // asked to log out an id it never gave.
    EXPECT_TRUE(agent.Calls("logout").isEmpty());
}

TEST_F(SoftphoneTest, TestAccountsReportOnlyTheirLoginResult)
{
    ReadyLine();
    const int id = line.DoSipLogin("127.0.0.1:5071", "9001", "x");
    // The main account took id 1 at registration, so the first test account gets 2.
    EXPECT_EQ(id, 2);
    line.OnRegState(id, 200, "OK");
    EXPECT_EQ(notifier.sent, QStringList{NotifySipLoginResultText(id, true)});
    line.OnRegState(id, 403, "Forbidden");
    EXPECT_EQ(notifier.sent.last(), NotifySipLoginResultText(id, false));
    EXPECT_FALSE(StateOf(call).registerFailed);
    // Only a test account is logged out: not the main account, not an unknown id.
    EXPECT_FALSE(line.DoSipLogout(line.MainAccount()));
    EXPECT_FALSE(line.DoSipLogout(7));
    EXPECT_TRUE(line.DoSipLogout(id));
    // The first logout forgets the account, so a second one for the same id is refused and the
    // component hears of only one.
    EXPECT_FALSE(line.DoSipLogout(id));
    EXPECT_EQ(agent.Calls("logout"), QStringList{"logout 2"});
    EXPECT_EQ(StateOf(call).mState, Ready);
}

// A test account's failure other than 403/407 is that account's alone: its
// result, and the main line as it was (no restart, no state).
class FailedTestLogins : public SoftphoneTest, public testing::WithParamInterface<int> {};

// The main account stays registered throughout. The same codes on that account would take the line
// down, as the LineDown cases show, so this checks that the line tells results apart by account
// id.
TEST_P(FailedTestLogins, ReportOnlyTheirResult)
{
    ReadyLine();
    const int id = line.DoSipLogin("127.0.0.1:5071", "9001", "x");
    line.OnRegState(id, GetParam(), "");
    EXPECT_EQ(notifier.sent, QStringList{NotifySipLoginResultText(id, false)});
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_FALSE(StateOf(call).registerFailed);
    EXPECT_TRUE(agent.Calls("init").isEmpty());
    EXPECT_TRUE(Log().contains("pjsip测试帐户{2}登录失败，代码:" + QString::number(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Softphone, FailedTestLogins, testing::Values(401, 408, 503));

// A line down for its registration places no call: refused (403), refused
// otherwise (401), or lost at a refresh (408 while ready).
class LineDown : public SoftphoneTest, public testing::WithParamInterface<int> {};

// Here the registration is lost after the line was Ready. A 408 then takes the line to NoRington,
// unlike the 408 during the first registration, which restarts the component on another port.
TEST_P(LineDown, PlacesNoCallAndComesBackWithTheRegistration)
{
    ReadyLine();
    line.OnRegState(line.MainAccount(), GetParam(), "");
    EXPECT_EQ(StateOf(call).mState, NoRington);
    // The call is refused before it gets to the component: the fake records no "call", and only
    // the log tells why.
    call.CallTo("10086");
    EXPECT_TRUE(agent.Calls("call").isEmpty());
    EXPECT_EQ(StateOf(call).mState, NoRington);
    EXPECT_TRUE(Log().contains("呼叫失败，sip帐户登录失败"));
    if (GetParam() == 408) {
        // The component registers again; the registrar's answer brings the line back.
        line.OnRegState(line.MainAccount(), 200, "OK");
        EXPECT_EQ(StateOf(call).mState, Ready);
        EXPECT_TRUE(notifier.sent.contains(NotifyDeviceReadyText(0, "4", true, ServiceVersion())));
    }
}

INSTANTIATE_TEST_SUITE_P(Softphone, LineDown, testing::Values(403, 401, 408));

TEST_F(SoftphoneTest, LocalModeDerivesTheAccount)
{
    values.localSipMode = true;
    values.softPhoneUserName.clear();
    values.softPhonePassword.clear();
    Startup().instanceIndex = 3;
    ASSERT_TRUE(line.Open(true));
    // Name and password were both cleared, so the account comes from the instance: index 3 gives
    // 1003, used as name and password alike.
    EXPECT_EQ(agent.Calls("register"), QStringList{"register 127.0.0.1:5070 1003 1003"});
    // Without a password configured the line is ready at once in local mode.
    EXPECT_EQ(StateOf(call).mState, Ready);

    // Round-robin mode changes both parts: the name becomes 8001, although the configured one was
    // cleared above, and the password is the default one from the settings.
    values.roundRobin = true;
    values.sipDefaultPassword = "654321";
    agent.calls.clear();
    line.ReconnectPJSip();
    EXPECT_EQ(agent.Calls("register"), QStringList{"register 127.0.0.1:5070 8001 654321"});
}

// With this address the line does not start the component itself. It was given no other line to
// hand over to, so Open fails and the agent is left untouched.
TEST_F(SoftphoneTest, ACloudSelectorStartsNoComponent)
{
    values.softPhoneSipUrl = "2.2.2.2";
    EXPECT_FALSE(line.Open(true));
    EXPECT_TRUE(agent.calls.isEmpty());
}

TEST_F(SoftphoneTest, ACloudSelectorHandsOverToTheAccountSetLine)
{
    FakeLine cloud;
    cloud.hook = false;
    // A second line on the same fakes, which differs from the fixture's in its last argument: the
    // line to hand over to. Open then returns that line's result, and the component is still not
    // started.
    SoftphoneLine handing{call, call.deferred, values, agent, net, box, clock, &cloud};
    values.softPhoneSipUrl = "2.2.2.2:5060";
    EXPECT_TRUE(handing.Open(true));
    EXPECT_EQ(cloud.calls, QStringList{"open 0"});
    EXPECT_TRUE(agent.calls.isEmpty());
}

// The wrapper that places a call is replaced twice while it waits (the hang-up
// of its current call before the new one): it lives on until its call is
// placed, and the call goes out.
TEST_F(SoftphoneTest, ReplacedTwiceWhileDiallingTheCallStillGoesOut)
{
    ReadyLine();
    // This gives the wrapper a current call, number 5. Dial has to hang it up and wait before
    // placing the new one, and that wait is where the hook below runs.
    line.Phone()->WinProc(SipRecord(2, 5, 180, "EARLY"));
    bool replaced = false;
    clock.duringWait = [&] {
        // exchange returns the old value: false on the first wait, true on later ones. The two
        // restarts therefore happen once, however often the dialling waits.
        if (std::exchange(replaced, true))
            return;
        line.ReconnectPJSip();
        line.ReconnectPJSip();
    };
    EXPECT_TRUE(line.Dial("10086").ok());
    // ReadyLine cleared the first start, so these two are the restarts made during the wait. The
    // single call below shows that the dialling survived them and did not go out twice.
    EXPECT_EQ(agent.Calls("init").size(), 2);
    EXPECT_EQ(agent.Calls("call").size(), 1);
    EXPECT_NE(line.Phone(), nullptr);
}

TEST_F(SoftphoneTest, OutgoingCallRunsCallingConversationReady)
{
    ReadyLine();
    Dial("138-0013-8000");
    // The dashes are taken out of the number before it goes into the URI: 138-0013-8000 becomes
    // 13800138000.
    EXPECT_EQ(agent.Calls("call"), QStringList{"call 1 sip:13800138000@127.0.0.1:5070"});
    EXPECT_EQ(StateOf(call).mState, Calling);
    line.OnConnected("", 1);
    EXPECT_EQ(StateOf(call).mState, Conversation);
    EXPECT_TRUE(agent.calls.contains("mic 1"));
    EXPECT_TRUE(agent.calls.contains("spk level 640")) << "the stored speaker step 11";
    line.OnDisconnected("", 1);
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_TRUE(Log().contains("通话已断开"));
}

// A recording or playback the component refuses is no started one: the line
// reports the component's status and gives no handle.
TEST_F(SoftphoneTest, RefusedStartsAreFailuresWithoutHandle)
{
    ReadyLine();
    // The three ways to start a recording or playback share one signature, so the loop holds them
    // all to the same rule for status and handle.
    const std::vector<std::function<LineResult(int &)>> starts{
        [&](int &handle) { return line.StartRecord(RecordKind::Call, "/r/a.wav", handle); },
        [&](int &handle) { return line.StartRecord(RecordKind::Conversation, "/r/a.wav", handle); },
        [&](int &handle) { return line.StartPlay("/p/a.wav", true, handle); },
    };
    for (const auto &start : starts) {
        // The handle starts at 7, a value no result expects, so the 0 after a refusal proves that
        // the line cleared it and did not merely leave it alone.
        int handle = 7;
        agent.startResult = 70004;
        const LineResult refused = start(handle);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.code, 70004);
        EXPECT_EQ(handle, 0);
        agent.startResult = 0;
        EXPECT_TRUE(start(handle).ok());
        EXPECT_GT(handle, 0);
    }
}

// An outgoing call is known from its first state: a hang-up before any answer
// ends it (the component cancels it).
TEST_F(SoftphoneTest, HangUpBeforeAnyAnswerEndsTheCall)
{
    ReadyLine();
    call.CallTo("10086");
    // No dial notice has come here. The CALLING record alone tells the line the call's id, 7, and
    // the hang-up below must name that id.
    line.Phone()->WinProc(SipRecord(2, 7, 1, "CALLING"));
    ASSERT_EQ(StateOf(call).mState, Calling);
    clock.now += 3000;
    call.DoHangup();
    EXPECT_EQ(agent.Calls("hangup"), QStringList{"hangup 1 7 0"});
}

TEST_F(SoftphoneTest, AgentHangUpEndsTheSipCall)
{
    ReadyLine();
    Dial();
    line.Phone()->WinProc(SipRecord(2, 1, 180, "EARLY"));
    line.Phone()->WinProc(SipRecord(2, 1, 5, "CONFIRMED"));
    ASSERT_EQ(StateOf(call).mState, Conversation);
    // Plays the component's part while DoHangup waits: once the hang-up is recorded, it reports
    // the call's end. The check of the state keeps it to one report, since OnDisconnected leaves
    // Conversation.
    clock.duringWait = [&] {
        if (!agent.Calls("hangup").isEmpty() && StateOf(call).mState == Conversation)
            line.OnDisconnected("", 1);
    };
    clock.now += 3000;
    call.DoHangup();
    EXPECT_EQ(agent.Calls("hangup"), QStringList{"hangup 1 1 0"});
    EXPECT_EQ(StateOf(call).mState, Ready);
}

TEST_F(SoftphoneTest, FailedMakeCallReturnsToReadyWithAnExtraNotification)
{
    ReadyLine();
    agent.makeCallResult = 70001;
    call.CallTo("10086");
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_TRUE(Log().contains("呼叫失败"));
    EXPECT_EQ(notifier.sent.last(), NotifyCallStateText(Ready, ""));
}

TEST_F(SoftphoneTest, QuickBusyRestartsThreeTimesThenFails)
{
    ReadyLine();
    Dial();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The time of the call is read again on each pass, so each 486 comes 3000 ms after it even
        // if the retry has moved it. The same code after 10000 ms is not retried, as the case
        // BusyLater shows.
        clock.now = StateOf(call).lastCallToTime + 3000;
        line.OnFailConnected("", 1, 486, "");
        EXPECT_TRUE(Log().contains("可延时恢复错误的自动重试处理！当前错误号：486，重试次数:" + QString::number(attempt)));
    }
    EXPECT_EQ(agent.Calls("init").size(), 3);
    EXPECT_FALSE(notifier.sent.contains(NotifyCallFailedText(486)));
    // As early as the others, but the three retries are used up: now the failure goes to the
    // client and the line returns to Ready.
    clock.now = StateOf(call).lastCallToTime + 3000;
    line.OnFailConnected("", 1, 486, "");
    EXPECT_TRUE(notifier.sent.contains(NotifyCallFailedText(486)));
    EXPECT_EQ(StateOf(call).mState, Ready);
}

// One failed call: the SIP code, the time since the call was placed, whether the agent had asked
// to hang up, and what the client and the log should get.
struct FailCase {
    const char *name;
    int reason;
    uint32_t elapsed;
    bool hangupRequested;
    bool callFailedSent;
    const char *shown; // empty: no message
};

class FailedCalls : public SoftphoneTest, public testing::WithParamInterface<FailCase> {};

TEST_P(FailedCalls, ReportAndMessage)
{
    const FailCase &c = GetParam();
    ReadyLine();
    Dial();
    clock.now = StateOf(call).lastCallToTime + c.elapsed;
    StateOf(call).hangupRequested = c.hangupRequested;
    line.OnFailConnected("", 1, c.reason, "");
    // Compared both ways: where the agent had hung up, the notification has to be absent, not
    // merely unchecked.
    EXPECT_EQ(notifier.sent.contains(NotifyCallFailedText(c.reason)), c.callFailedSent);
    // An empty text only skips the check of the log; it does not claim that nothing was logged.
    if (*c.shown) {
        EXPECT_TRUE(Log().contains(QString::fromUtf8(c.shown)));
    }
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_TRUE(StateOf(call).callFailed);
}

// Several cases share a code and differ in time or hang-up: 480 has its message after 60000 ms but
// not after 20000, and 486 has one text at 10000 and another at 40000. The names become test
// names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailedCalls,
    testing::Values(FailCase{"LongRing", 480, 60000, false, true, "呼叫已断开，被叫长时间未接听"},
                    FailCase{"ShortRing", 480, 20000, false, true, ""},
                    FailCase{"CallerCancelled", 487, 4000, true, false, "呼叫已被主叫方挂断"},
                    FailCase{"BusyAfterAgentHungUp", 486, 10000, true, false, ""},
                    FailCase{"BusyLater", 486, 10000, false, true, "呼叫已断开，错误号:486"},
                    FailCase{"BusyAfterTheLineWasCut", 486, 40000, false, true, "通话线路已断开"},
                    FailCase{"NotFound", 404, 4000, false, true, ""}),
    [](const testing::TestParamInfo<FailCase> &info) { return std::string(info.param.name); });

TEST_F(SoftphoneTest, IncomingCallRingsAnswersAndEnds)
{
    ReadyLine();
    line.OnRing("13900000000", 9);
    // An incoming call puts the line in Calling too; what the client is told is Ring, with the
    // caller's number.
    EXPECT_EQ(StateOf(call).mState, Calling);
    EXPECT_TRUE(notifier.sent.contains(NotifyCallStateText(Ring, "13900000000")));
    call.DoOffhook();
    EXPECT_EQ(agent.Calls("answer"), QStringList{"answer 1 9 200"});
    EXPECT_EQ(StateOf(call).mState, Conversation);
    line.OnDisconnected("", 9);
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_FALSE(Log().contains("未接来电")) << "an answered call is no missed call";
}

TEST_F(SoftphoneTest, ShortOrEmptyCallersAreRejected)
{
    ReadyLine();
    line.Phone()->WinProc(SipRecord(1, 4, 0, "<sip:12345@127.0.0.1>"));
    EXPECT_EQ(StateOf(call).mState, Ready);
    // The rejection is not sent from within the component's callback but left as a deferred task,
    // so the test runs that task by name before it looks for the hang-up.
    EXPECT_TRUE(call.deferred.Pending("HangupCall"));
    EXPECT_TRUE(Log().contains("自动拒绝来电，号码:12345"));
    call.deferred.Run("HangupCall");
    EXPECT_EQ(agent.Calls("hangup"), QStringList{"hangup 1 4 0"});
    // Its end (the decline) is not the client's business either.
    line.Phone()->WinProc(SipRecord(2, 4, 603, "DISCONNCTD"));
    EXPECT_TRUE(notifier.sent.isEmpty());
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_FALSE(StateOf(call).callFailed);

    // The number is one that rings in the test above, so only this setting can be what keeps the
    // line Ready.
    values.ignoreIncomingCall = true;
    line.OnRing("13900000000", 5);
    EXPECT_EQ(StateOf(call).mState, Ready);
    EXPECT_TRUE(StateOf(call).incomingNumber.isEmpty());
}

TEST_F(SoftphoneTest, ReceivedDtmfReachesTheClientAsDigits)
{
    ReadyLine();
    // A digit may arrive as its character code in decimal or as itself: "53" is the code of '5',
    // so both calls give the client "5".
    line.OnDTMF(1, "53");
    line.OnDTMF(1, "5");
    EXPECT_EQ(notifier.sent, (QStringList{NotifyDtmfText("5"), NotifyDtmfText("5")}));
    EXPECT_TRUE(call.SendDTMF("12#"));
    EXPECT_EQ(agent.Calls("dtmf"), QStringList{"dtmf 12#"});
}

TEST_F(SoftphoneTest, CallErrorsFailTheCallAndAMissingMicrophoneRestartsTheNextCall)
{
    ReadyLine();
    line.OnError("Error making call > Unable to find default audio device");
    EXPECT_TRUE(StateOf(call).callFailed);
    EXPECT_TRUE(StateOf(call).sipReconnectPending);
    EXPECT_EQ(notifier.sent, QStringList{NotifyMicInText(false)});
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_TRUE(box.shown[0].startsWith("15s 未检测到麦克风！"));
    // The dial notice of a failed attempt only returns the line.
    StateOf(call).mState = Calling;
    // The state was put to Calling by hand. Because callFailed is still set, the notice does not
    // keep the call going but takes the line back to Ready.
    line.OnDial("call id is 2");
    EXPECT_EQ(StateOf(call).mState, Ready);
    agent.calls.clear();
    call.CallTo("10086");
    EXPECT_EQ(agent.Calls("init").size(), 1) << "the softphone starts afresh before the call";
}

TEST_F(SoftphoneTest, FailToneRunsForItsDelayAtTheToneLevel)
{
    ReadyLine();
    call.settings.failToneDelay = 300;
    Dial();
    agent.calls.clear();
    const uint32_t before = clock.now;
    call.PlayFailTone();
    // The order matters as well as the content: the level is set and playing digits are stopped
    // before the tone starts, and the tone is stopped at the end.
    EXPECT_EQ(agent.calls, (QStringList{"spk level 0", "stop digits", "fail", "stop fail"}));
    EXPECT_GE(clock.now - before, 300u);
    // A hang-up ends the tone at once.
    StateOf(call).hangupRequested = true;
    const uint32_t again = clock.now;
    call.PlayFailTone();
    // On the fake clock an unchanged time means that the tone did not wait at all.
    EXPECT_EQ(clock.now, again);
}

TEST_F(SoftphoneTest, VolumesAreStoredAndTheButtonsShowTheComponentsLevels)
{
    ReadyLine();
    EXPECT_EQ(call.GetSpkVolumn(), 11);
    EXPECT_EQ(call.GetMicVolumn(), 4);
    agent.adjustMic = 128;
    agent.adjustSpk = 640;
    // One step up takes the speaker from 11 to 12 and its level from 640 to 704, so a step is
    // worth 64.
    line.StepVolume(true, 1);
    EXPECT_EQ(StateOf(call).spkLevel, 12);
    EXPECT_TRUE(agent.calls.contains("spk level 704"));
    EXPECT_TRUE(Log().contains("micLevel:128, spkLevel:640"));
}

TEST_F(SoftphoneTest, ReleaseLogsOutAndShutsDown)
{
    ReadyLine();
    line.Release();
    // The account is logged out while the component still runs, then the component is shut down. A
    // second Release finds no device and adds no call.
    EXPECT_EQ(agent.calls, (QStringList{"logout 1", "shutdown"}));
    EXPECT_FALSE(line.HasDevice());
    line.Release();
    EXPECT_EQ(agent.calls.size(), 2);
}

} // namespace
