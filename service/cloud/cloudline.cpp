#include "cloudline.h"

#include "callclock.h"
#include "deferred.h"
#include "callcontrolevents.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "errortables.h"
#include "log.h"
#include "redialfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const char kPollKey[] = "MHCheckState";
constexpr int kPollIntervalMs = 1000;
constexpr int kPollStep = 100;
constexpr int kFirstPollAfterCallMs = 4000;
constexpr int kReadyWaitMs = 200;
constexpr int kHangupWaitMs = 500;
constexpr int kRecordTries = 11;
constexpr int kRecordRetryMs = 2000;
constexpr int kSignInWaitMs = 1500;
constexpr int kAgentNotSignedIn = 100525;
constexpr int kCallTimedOut = 408; // idle while calling
constexpr int kMiHuaShownFrom = 10000; // call-centre codes shown with their table
constexpr int kCallbackShownFrom = 1000;

enum PhoneStateValue { kNoState = 0, kIdle = 1, kCalling = 3, kInCall = 4, kErrorAbove = 1000 };

QString PollCommand(const QString &expected, int checks, int interval)
{
    return DeferredCommand({kPollKey, expected, QString::number(checks), QString::number(interval)});
}

// Whether a process of that name runs (Linux: /proc/<pid>/comm).
bool ProcessRuns(const QString &name)
{
    const QDir proc("/proc");
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(proc.filePath(pid + "/comm"));
        // Linux cuts the comm name to 15 characters, so the wanted name is cut alike; longer names
        // that share their first 15 cannot be told apart.
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name.left(15))
            return true;
    }
    return false;
}

} // namespace

CloudLine::CloudLine(Ports ports) : p(ports), transport(ports.clock), api(transport, ports.values, ports.box)
{
    p.deferred.Register(kPollKey, [this](const QStringList &f) {
        MHCheckState(f.value(1), f.value(2).toInt(), kPollIntervalMs);
    });
}

CloudLine::~CloudLine() = default;

void CloudLine::Release()
{
    StopPoll();
    started = false;
}

bool CloudLine::Open(bool)
{
    return InitCloudPhone(p.values.softPhoneUserName, p.values.softPhonePassword);
}

bool CloudLine::StartDesktopClient()
{
    const QString program = p.values.cloudDesktopClient;
    if (program.isEmpty())
        return true;
    const QString name =
        p.values.cloudDesktopProcess.isEmpty() ? QFileInfo(program).fileName() : p.values.cloudDesktopProcess;
    if (!ProcessRuns(name) && QFileInfo(program).isExecutable())
        QProcess::startDetached(program, {});
    return ProcessRuns(name);
}

bool CloudLine::InitCloudPhone(const QString &agent, const QString &)
{
    CallControlEvents &events = p.events;
    events.TakeOver(*this);
    started = true;
    agentNumber = agent;
    api.LoadAccountSet();
    transport.SetExtraCaFile(p.values.cloudCaFile);

    bool result = false;
    if (api.ApiType() == kMiHuaApi) {
        if (StartDesktopClient()) {
            events.Registered(kReadyWaitMs);
            showMsg("米话API软电话控制已开启", true);
            result = true;
        }
        const int code = api.SignIn(agent, "");
        if (code != 0) {
            p.box.ShowMessage("米话坐席帐户登录失败！错误号:" + QString::number(code) + "\r\n\r\n" + MiHuaErrorText(code));
            result = false;
        } else {
            PollNow("|1|", 10);
        }
    }
    if (api.ApiType() != kCallbackApi)
        return result;
    if (api.CreateSeatAccount(agent) != 0)
        return false;
    events.Registered(0);
    showMsg("融营API回拨控制方式已开启", true);
    return true;
}

void CloudLine::MHCheckState(const QString &expected, int checks, int interval)
{
    VerboseLine("Expected:" + expected + ", CheckTimes:" + QString::number(checks));
    if (!started || !p.events.IsActive(*this))
        return;
    CallControlEvents &events = p.events;
    const unsigned generation = pollGeneration;
    const int state = PhoneState();
    // A newer poll started while this one waited for its answer: it decides.
    if (generation != pollGeneration)
        return;
    if (state == kNoState) {
        events.AccountDown();
        return;
    }
    if (state > kErrorAbove) {
        ShowMiHuaError(p.box, state);
        events.LineIdle();
        return;
    }
    if (!expected.contains("|" + QString::number(state) + "|")) {
        if (--checks < 0)
            return;
        interval += kPollStep;
        p.deferred.QueueDeferred(kPollKey, PollCommand(expected, checks, interval), interval);
        return;
    }
    switch (state) {
    case kIdle:
        if (events.State().mState == Calling)
            CallFailed(kCallTimedOut, "");
        else
            events.LineIdle();
        break;
    case kCalling: events.CallRinging(); break;
    case kInCall: events.FarAnswered(); break;
    default: break;
    }
}

void CloudLine::StopPoll()
{
    ++pollGeneration;
    p.deferred.CancelDeferred(kPollKey);
}

void CloudLine::PollNow(const QString &expected, int checks)
{
    StopPoll();
    MHCheckState(expected, checks, kPollIntervalMs);
}

void CloudLine::ShowCallFailure(int reason, const QString &message)
{
    if (!p.events.IsActive(*this))
        return;
    if (api.ApiType() == kMiHuaApi && reason >= kMiHuaShownFrom)
        ShowMiHuaError(p.box, reason);
    else if (api.ApiType() == kCallbackApi && reason >= kCallbackShownFrom)
        ShowCallbackError(p.box, reason, message);
}

// A call-out the service refuses because the agent is not signed in signs the
// agent in and is made once more.
LineResult CloudLine::Dial(const QString &number)
{
    if (!started)
        return LineResult::NotSupported();
    const QString agent = agentNumber;
    QString message;
    int result = api.CallOut(agent, number, message);
    if (result == kAgentNotSignedIn) {
        api.SignIn(agent, "");
        p.clock.Wait(kSignInWaitMs);
        result = api.CallOut(agent, number, message);
        if (result == kAgentNotSignedIn) {
            CallFailed(0, "");
            return LineResult::Failure(-1);
        }
        if (result != 0)
            return LineResult::Failure(-1);
    } else if (result != 0) {
        CallFailed(result, message);
        return LineResult::Failure(-1);
    }
    TraceLine("OnDial:" + number);
    p.events.CallWentOut();
    return LineResult::Success();
}

void CloudLine::CallFailed(int reason, const QString &message)
{
    TraceLine("OnFailConnected");
    p.events.ConnectFailed(*this, reason, message);
}

HangupFlow CloudLine::EndCall(const HangupContext &context)
{
    if (context.state == Ready ||
        !(context.inConversation || context.state == Calling || context.state == Conversation))
        return HangupFlow::Continue;
    CallControlEvents &events = p.events;
    if (api.ApiType() == kCallbackApi) {
        // The call runs on the agent's own phone: it ends there.
        if (started && PhoneState() > kIdle)
            p.box.ShowMessage("融营手机回拨模式不支持在PC端挂断！\r\n\r\n请先在手机上挂断电话...");
        else
            events.LineIdle();
        return HangupFlow::Stop;
    }
    events.ConversationEnded();
    DeleteLastCallNumber();
    if (started) {
        api.CallCancel(agentNumber, "");
        p.events.CallDisconnected();
    }
    p.clock.Wait(kHangupWaitMs);
    if (api.ApiType() == kMiHuaApi)
        PollNow("|1|", 5);
    return HangupFlow::Continue;
}

int CloudLine::SpeakerVolume()
{
    return p.events.State().spkLevel;
}

LineResult CloudLine::SetSpeakerVolume(int level)
{
    p.events.LevelsChanged(level, p.events.State().micLevel);
    return LineResult::Success();
}

int CloudLine::MicVolume()
{
    return p.events.State().micLevel;
}

LineResult CloudLine::SetMicVolume(int level)
{
    p.events.LevelsChanged(p.events.State().spkLevel, level);
    return LineResult::Success();
}

void CloudLine::CallPlaced()
{
    StopPoll();
    p.deferred.QueueDeferred(kPollKey, PollCommand("|1|4|", 120, kPollIntervalMs), kFirstPollAfterCallMs);
}

void CloudLine::ConversationBegun()
{
    // State 4 is left out now, so the checks last through the conversation until idle, for up to
    // 3600 repeats at 1.1 s, or 66 minutes and the request times.
    PollNow("|1|", 3600);
}

QString CloudLine::RecordingUrl()
{
    if (api.ApiType() == kMiHuaApi)
        showMsg("米话通话的callID:" + api.lastCloudCallId, true);
    else if (api.ApiType() == kCallbackApi)
        showMsg("融营通话的callID:" + api.lastCloudCallId, true);
    else
        return {};
    return api.RecordUrl();
}

int CloudLine::RecordedSeconds()
{
    if (api.ApiType() != kCallbackApi)
        return -1;
    // Eleven tries with ten waits of 2 s between them give the record about 20 s to appear. The
    // caller is held for that time, and 0 is returned if it does not come.
    for (int attempt = 0; attempt < kRecordTries; ++attempt) {
        if (attempt > 0)
            p.clock.Wait(kRecordRetryMs);
        if (api.CallRecord() == 1)
            return api.billsec;
    }
    return 0;
}

int CloudLine::PhoneState()
{
    return api.ApiType() == kCallbackApi ? api.GetStatus() : api.GetUserState(agentNumber);
}
