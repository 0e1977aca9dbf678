#include "callcontrol.h"

#include "log.h"
#include "msclock.h"
#include "notifier.h"
#include "protocol.h"
#include "redialfile.h"
#include "settingstable.h"
#include "startup.h"
#include "timescale.h"

namespace {

const char kZeroNumber[] = "00000000000";
// These spans are in milliseconds and are compared through MsDistance, because the clock wraps.
constexpr uint32_t kCallToInterval = 3000;
constexpr uint32_t kHangupWindow = 500;
constexpr uint32_t kDialAfterSipHangup = 2000;
constexpr uint32_t kSipHangupInterval = 3000;
constexpr uint32_t kSipHangupAfterCallTo = 2000;
constexpr int kWaitAfterSipDial = 2000;
constexpr int kToneWaitStep = 50;
// Line-broken events while no call is possible before the device counts as lost.
constexpr int kLineBrokenLimit = 6;

QString Flag(bool value)
{
    return value ? "True" : "False";
}

// Clears a flag (or a start time) on every way out of a scope.
template <typename T>
class ResetOnExit {
public:
    // Keeps a reference, so the guarded variable must outlive this object.
    ResetOnExit(T &value, T reset) : value(value), reset(reset) {}
    ~ResetOnExit() { value = reset; }

private:
    T &value;
    T reset;
};

// The buttons of a line without a call: dial shown, nothing to answer or hang up.
void IdleButtons(ServerView &view, bool dialEnabled)
{
    view.dial = {true, dialEnabled};
    view.answer.visible = false;
    view.hangUp.enabled = false;
    view.play.enabled = true;
    view.stopPlay.enabled = false;
}

} // namespace

CallControl::CallControl(ServerView &view, CallClock &clock) : view(view), clock(clock)
{
    tmrLineCheck.setInterval(ScaledMs(50));
    connect(&tmrLineCheck, &QTimer::timeout, this, &CallControl::LineCheckTick);
    tmrFlapImages.setInterval(ScaledMs(500));
    connect(&tmrFlapImages, &QTimer::timeout, &view, &ServerView::Flap);

    deferred.Register("CallTo", [this](const QStringList &f) { CallTo(f.value(1)); });
    deferred.Register("NotifyState",
                      [this](const QStringList &f) { NotifyState(f.value(1).toInt(), f.value(2), false); });
    deferred.Register("DoPlay", [this](const QStringList &f) { media->DoPlay(f); });
    deferred.Register("DoPausePlay", [this](const QStringList &) { media->DoPausePlay(); });
    deferred.Register("DoResumePlay", [this](const QStringList &) { media->DoResumePlay(); });
}

void CallControl::SetActiveLine(Line *line)
{
    active = line ? line : &noLine;
    this->status.backend = active->Backend();
}

void CallControl::Notify(const QString &text)
{
    if (notifier)
        notifier->Notify(text);
    else
        TraceLine("NotifyClient:" + text);
}

// ---- the state machine ----

void CallControl::SetState(CallState state, const QString &detail)
{
    VerboseLine("Enter SetState, state:" + QString::number(state));
    view.Changed();
    if (state != NoRington && status.registerFailed) {
        VerboseLine("Leave SetState, Pjsip Register Error, ignore state:" + QString::number(state));
        SetState(NoRington, "-1");
        return;
    }
    tmrFlapImages.stop();
    view.flapping = false;
    switch (status.mState) {
    case Initialized:
    case Conversation:
        break;
    default:
        view.image = StatusImage::None;
    }
    status.previousState = status.mState;
    status.mState = state;
    TraceLine("mState " + CallStateName(status.previousState) + " change to " + CallStateName(state));

    EnterState(state, detail);

    if (state != Offhook) {
        deferred.QueueDeferred("NotifyState",
                               DeferredCommand({"NotifyState", QString::number(state), detail}), 50);
        clock.ProcessPending();
    }
    view.Changed();
    VerboseLine("Leave SetState, state:" + QString::number(state));
}

void CallControl::ShowImage(StatusImage image)
{
    view.image = image;
}

// The timer keeps the view alternating between the two images until the next accepted SetState
// stops it.
void CallControl::Flap(StatusImage first, StatusImage second)
{
    view.image = first;
    view.flapFirst = first;
    view.flapSecond = second;
    view.flapping = true;
    tmrFlapImages.start();
}

void CallControl::EnterState(CallState state, const QString &detail)
{
    switch (state) {
    case Initializing:
        view.prompt = "准备初始化设备...";
        IdleButtons(view, false);
        ShowImage(StatusImage::PhoneBad);
        status.mInConversation = false;
        if (media->Playing())
            media->DoStopPlay();
        if (media->Recording())
            media->DoStopCallRecord(false);
        clock.ProcessPending();
        break;
    case NoRington:
        view.prompt = "未检测到拨号音，设备无法正常工作！";
        ShowImage(StatusImage::PhoneBad);
        break;
    case Ready:
        view.prompt = "设备正常待命...";
        IdleButtons(view, true);
        ShowImage(StatusImage::PhoneGood);
        if (LineCheckApplies())
            tmrLineCheck.start(ScaledMs(1000));
        if (!status.incomingNumber.isEmpty()) {
            if (status.callAnswered)
                status.callAnswered = false;
            else
                showMsg("未接来电，来电号码:" + status.incomingNumber, true);
        }
        status.incomingNumber.clear();
        status.outgoingNumber.clear();
        status.mInConversation = false;
        break;
    case WaitOffHook:
        view.prompt = "请摘机...";
        view.hangUp.enabled = true;
        Flap(StatusImage::Offhook, StatusImage::Offhook2);
        break;
    case Offhook:
        if (status.previousState != Ring)
            view.prompt = "已摘机";
        view.hangUp.enabled = true;
        if (!media->Playing()) {
            view.play.enabled = true;
            view.stopPlay.enabled = false;
        }
        ShowImage(StatusImage::Offhook);
        view.Changed();
        if (status.previousState == Ring)
            DoAnwserCall();
        else
            DoCall();
        NotifyState(status.mState, detail, false);
        break;
    case Calling:
        if (!status.incomingNumber.isEmpty())
            view.prompt = "等待接听，来电号码:" + status.incomingNumber;
        else if (!status.outgoingNumber.isEmpty())
            view.prompt = "等待对方接听, 去电号码:" + status.outgoingNumber;
        view.hangUp.enabled = true;
        view.play.enabled = true;
        view.stopPlay.enabled = false;
        ShowImage(StatusImage::Calling);
        status.mInConversation = false;
        break;
    case Ring:
        if (!view.prompt.contains("来电振铃中"))
            view.prompt = "来电振铃中";
        view.dial.visible = false;
        view.answer.visible = true;
        if (status.micIn) {
            view.answer.enabled = true;
            view.hangUp.enabled = true;
        }
        Flap(StatusImage::Ring, StatusImage::Ring2);
        break;
    case Initialized:
        break;
    case Conversation:
        ShowImage(StatusImage::Calling);
        break;
    }
}

bool CallControl::LineCheckApplies() const
{
    const StartupSettings &startup = Startup();
    return status.backend == VoiceBoxBackend && startup.aiMode && !startup.aiKeepRecording;
}

void CallControl::LineCheckTick()
{
    if (clock.Exiting()) {
        tmrLineCheck.stop();
        return;
    }
    if (!LineCheckApplies() || status.mState != Conversation || !media->Recording())
        return;
    if (EpochNow() - media->RecordingStartSeconds() > settings.speechTimeout)
        media->DoStopCallRecord(true);
}

// ---- notifications ----

QString CallControl::StateNotification(int state, const QString &detail, bool success) const
{
    switch (state) {
    case Ring:
        return {}; // the caller number reports a ringing line
    case Initialized:
        return NotifyDeviceReadyText(serial, detail, success, ServiceVersion());
    case Initializing:
        return NotifyInitializingText();
    default:
        return NotifyCallStateText(state, status.outgoingNumber.isEmpty() ? status.incomingNumber : status.outgoingNumber);
    }
}

void CallControl::NotifyState(int state, const QString &detail, bool success)
{
    VerboseLine("Enter NotifyState, state=" + QString::number(state));
    if (state == Initialized)
        showMsg("服务版本:" + ServiceVersion(), true);
    if (const QString text = StateNotification(state, detail, success); !text.isEmpty())
        Notify(text);
    VerboseLine("Leave NotifyState");
}

QString CallControl::CurrentStateNotification() const
{
    if (status.mState == Ring)
        return NotifyCallStateText(Ring, status.incomingNumber);
    return StateNotification(status.mState, readyKind, true);
}

void CallControl::NotifyOnDTMF(const QString &digits)
{
    VerboseLine("Enter NotifyOnDTMF, dtmf=" + digits);
    Notify(NotifyDtmfText(digits));
    VerboseLine("Leave NotifyOnDTMF");
}

void CallControl::NotifyMicIn(bool isIn)
{
    VerboseLine("Enter NotifyMicIn, isIn=" + QString(isIn ? "true" : "false"));
    Notify(NotifyMicInText(isIn));
    VerboseLine("Leave NotifyMicIn");
}

void CallControl::NotifyCallerNumber(const QString &number)
{
    if (!status.incomingNumber.isEmpty())
        return;
    view.prompt += ",来电号码:" + number;
    status.incomingNumber = number;
    Notify(NotifyCallStateText(Ring, number));
    view.Changed();
}

void CallControl::NotifyCallFailed(int reason)
{
    Notify(NotifyCallFailedText(reason));
}

void CallControl::NotifySipLoginResult(int accId, bool success)
{
    VerboseLine("Enter NotifySipLoginResult");
    Notify(NotifySipLoginResultText(accId, success));
    VerboseLine("Leave NotifySipLoginResult");
}

// ---- the call operations ----

void CallControl::CallTo(const QString &number)
{
    VerboseLine("request CallTo:" + number);
    if (media->Playing())
        media->DoStopPlay();
    const uint32_t now = clock.Now();
    if (status.callToSeen && MsDistance(now, status.lastCallToTime) < kCallToInterval) {
        VerboseLine("call interval is too close, wait a moment before call again!");
        return;
    }
    status.lastCallToTime = now;
    status.callToSeen = true;
    status.outgoingNumber = QString(number).remove('-');
    if (Startup().aiMode)
        status.micIn = true;

    if (!active->HasHook()) {
        if (active->SoftphoneControl())
            DoCall();
        return;
    }
    // A line with a hook dials once it is off-hook: lifted by the service when a
    // headset is plugged (the hook toggle of the hang-up), else by the agent.
    if (status.mState == Ready) {
        SetState(WaitOffHook, "-1");
        if (Startup().aiMode || CheckMicIn())
            DoHangup(true, false);
    } else if (status.mState == Offhook) {
        DoCall();
    }
}

void CallControl::DoCall()
{
    VerboseLine("Enter DoCall");
    if (status.doCallBusy)
        return;
    status.doCallBusy = true;
    ResetOnExit<bool> busy(status.doCallBusy, false);

    if (status.sipReconnectPending)
        active->Reconnect();
    if (status.ownNumber.trimmed().isEmpty())
        status.ownNumber = kZeroNumber;
    status.hangupRequested = true;
    while (status.lastSipHangupTime != 0 && MsDistance(clock.Now(), status.lastSipHangupTime) < kDialAfterSipHangup &&
           !clock.Exiting())
        clock.Wait(500);
    if (status.outgoingNumber.isEmpty()) {
        VerboseLine("Leave DoCall");
        return;
    }
    view.dial.enabled = false;
    view.hangUp.enabled = true;

    if (active->SoftphoneControl()) {
        if (!active->HasDevice()) {
            VerboseLine("Leave DoCall");
            return;
        }
        // A refused or lost registration keeps the line down: no call goes out.
        if (status.registerFailed || status.mState == NoRington) {
            showMsg("呼叫失败，sip帐户登录失败", true);
            status.outgoingNumber.clear();
            VerboseLine("Leave DoCall, Pjsip Register Error");
            return;
        }
        status.hangupRequested = false;
        status.callFailed = false;
        EnterStateUnannounced(Calling); // reported by the dial notice that follows
        if (settings.playDigits) {
            active->StopTone(Tone::Busy);
            active->StopTone(Tone::Fail);
            active->StopTone(Tone::Digits);
            active->StartTone(Tone::Digits, status.outgoingNumber);
        } else {
            active->StopTone(Tone::Digits);
        }
        SaveLastCallNumber(status.outgoingNumber);
        if (!active->Dial(status.outgoingNumber).ok()) {
            active->StopTone(Tone::Digits);
            PlayFailTone();
            showMsg("呼叫失败", true);
            status.outgoingNumber.clear();
            TraceLine("Call Failed to SetReady");
            DoSetReady();
            NotifyState(Ready, "", false);
            return;
        }
        clock.Wait(kWaitAfterSipDial);
    }
    if (active->HasHook())
        active->Dial(status.outgoingNumber);
    if (!status.outgoingNumber.isEmpty()) {
        view.prompt = "正在拨打:" + status.outgoingNumber;
        showMsg(view.prompt, true);
    }
    view.Changed();
    VerboseLine("Leave DoCall");
}

void CallControl::DoCallOutFinish()
{
    TraceLine("Enter DoCallOutFinish");
    status.lastCallToTime = clock.Now();
    status.callToSeen = true;
    SetState(Calling, "-1");
    if (active->SoftphoneControl() && active->HasDevice()) {
        ConnectMicToLine(true);
        active->CallPlaced();
    }
    TraceLine("Leave DoCallOutFinish");
}

void CallControl::DoConversation()
{
    TraceLine("Enter DoConversation, mInConversation=" + Flag(status.mInConversation));
    if (status.mInConversation) {
        TraceLine("Leave DoConversation");
        return;
    }
    if (status.mState == Ready) {
        TraceLine("Leave DoConversation, mState is ready");
        return;
    }
    status.mInConversation = true;
    if (active->SoftphoneControl()) {
        if (settings.playDigits) {
            active->StopTone(Tone::Busy);
            active->StopTone(Tone::Fail);
        }
        SettingsTable().Set("overSampleTo16k", JsonValue::FromBool(false));
    }

    const StartupSettings &startup = Startup();
    if (!startup.aiMode) {
        media->DoCallRecord();
    } else {
        media->PrepareConversation();
        if (startup.aiKeepRecording)
            media->DoCallRecord();
    }
    showMsg("开始新通话", true);
    // The agent's headset joins the call at the stored levels.
    if (active->SoftphoneControl() && !startup.aiMode)
        active->RouteAudio(AudioRoute::Normal, false);
    if (active->SoftphoneControl())
        active->ConversationBegun();

    if (!status.incomingNumber.isEmpty()) {
        view.prompt = "通话中，来电号码:" + status.incomingNumber;
        SetState(Conversation, "");
    } else if (!status.outgoingNumber.isEmpty()) {
        view.prompt = "通话中, 去电号码:" + status.outgoingNumber;
        if (!status.callFailed)
            SetState(Conversation, "");
    }
    TraceLine("Leave DoConversation");
}

void CallControl::DoOffhook()
{
    if (status.mState != Calling && status.mState != Ring) {
        status.outgoingNumber.clear();
        status.incomingNumber.clear();
    }
    if (active->HasHook()) {
        ConnectMicToLine(true);
        active->TakeOffHook();
        SetState(Offhook, "-1");
    } else if (active->SoftphoneControl() && !status.incomingNumber.isEmpty()) {
        active->Answer();
        DoAnwserCall();
    }
}

void CallControl::DoAnwserCall()
{
    TraceLine("Enter DoAnwserCall");
    if (status.ownNumber.trimmed().isEmpty())
        status.ownNumber = kZeroNumber;
    const QString text = "已接听来电，来电号码:" + status.incomingNumber;
    showMsg(text, true);
    view.prompt = text;
    view.answer.visible = false;
    view.dial = {true, false};
    view.hangUp.enabled = true;
    view.Changed();
    status.callAnswered = true;
    DoConversation();
    TraceLine("Leave DoAnwserCall");
}

void CallControl::DoHangup(bool keepNumbers, bool soft)
{
    VerboseLine("Enter DoHangup");
    const uint32_t now = clock.Now();
    if (status.hangupStartTime != 0 && MsDistance(now, status.hangupStartTime) < kHangupWindow) {
        TraceLine("Leave DoHangup, click too fast!");
        return;
    }
    status.hangupStartTime = now ? now : 1;
    ResetOnExit<uint32_t> running(status.hangupStartTime, 0);
    status.hangupRequested = true;

    if (active->SoftphoneControl()) {
        if (settings.playDigits) {
            active->StopTone(Tone::Busy);
            active->StopTone(Tone::Fail);
            active->StopTone(Tone::Digits);
        }
        if (status.lastSipHangupTime != 0 && MsDistance(now, status.lastSipHangupTime) < kSipHangupInterval)
            TraceLine("hangup interval is too close, wait a moment before hangup again!");
        else
            status.lastSipHangupTime = now ? now : 1;
        while (status.callToSeen && MsDistance(clock.Now(), status.lastCallToTime) < kSipHangupAfterCallTo &&
               !clock.Exiting())
            clock.Wait(500);
    }

    if (status.incomingNumber.isEmpty() && status.outgoingNumber.isEmpty()) {
        showMsg("通话已断开，无需再次挂断", true);
        if (status.mState != Ready) {
            TraceLine("Hangup To Direct SetReady");
            DoSetReady();
        }
    } else {
        showMsg("正在挂断当前电话, " + (status.incomingNumber.isEmpty() ? "去电号码:" + status.outgoingNumber
                                                                       : "来电号码:" + status.incomingNumber),
                true);
    }

    const HangupContext context{status.mState, status.mInConversation, keepNumbers};
    if (active->EndCall(context) == HangupFlow::Stop) {
        VerboseLine("Leave DoHangup");
        return;
    }
    if (!keepNumbers) {
        status.outgoingNumber.clear();
        status.incomingNumber.clear();
    }

    if (soft && active->HasHook()) {
        // A soft hang-up starts the device afresh.
        DoSetReady();
        CloseLine();
        deviceCheckBusy = true;
        active->Open(false);
        deviceCheckBusy = false;
        VerboseLine("Leave DoHangup");
        return;
    }
    active->ReleaseLine({status.mState, status.mInConversation, keepNumbers});
    VerboseLine("Leave DoHangup");
}

void CallControl::DoSetReady()
{
    VerboseLine("Enter DoSetReady");
    if (status.mState == Ready) {
        VerboseLine("Leave DoSetReady, alreay in ready state");
        return;
    }
    if (status.registerFailed) {
        VerboseLine("Leave DoSetReady, Pjsip Register Error");
        return;
    }
    deferred.CancelAllDeferred();
    status.callFailed = false;
    status.mInConversation = false;
    status.lineBrokenCount = 0;
    status.hangupRequested = false;
    media->DoStopPlay();
    media->DoStopCallAllRecord();
    media->DoStopCallRecord(false);
    SetState(Ready, "0");

    if (active->SoftphoneControl()) {
        if (active->HasDevice())
            active->RouteAudio(AudioRoute::Normal, true);
        NotifyMicIn(true);
        ConnectMicToLine(false);
    }
    if (active->HasHook()) {
        const bool robot = Startup().aiMode;
        active->RouteAudio(robot && settings.playOnLoudspeaker ? AudioRoute::Loudspeaker : AudioRoute::Normal,
                           true);
        if (robot) {
            VerboseLine("Leave DoSetReady");
            return;
        }
        ConnectMicToLine(true);
    }
    SwitchLogDay(Startup().instanceIndex);
    VerboseLine("Leave DoSetReady");
}

void CallControl::ConnectMicToLine(bool connect)
{
    // Robot calls never connect the microphone, whatever the caller asks, and the message shows
    // the state actually applied.
    if (Startup().aiMode)
        connect = false;
    active->ConnectMic(connect);
    showMsg(connect ? "麦克和线路已连接" : "麦克和线路的连接已断开", true);
}

bool CallControl::SendDTMF(const QString &digits)
{
    if (active->SendDtmf(digits).ok())
        return true;
    TraceLine("sendDTMF: the active line sends no DTMF, digits not sent: " + digits);
    return false;
}

void CallControl::DialButton(const QString &number)
{
    if (status.mState == Offhook || status.mState == Ready || status.mState == WaitOffHook)
        CallTo(number);
}

void CallControl::WaitTone(int ms)
{
    const uint32_t start = clock.Now();
    while (!clock.Exiting() && !status.hangupRequested && MsDistance(clock.Now(), start) < uint32_t(ms))
        clock.Wait(qMin(kToneWaitStep, ms - int(MsDistance(clock.Now(), start))));
}

void CallControl::PlayFailTone()
{
    // A delay of 0 or less turns the tone off.
    if (settings.failToneDelay <= 0 || !active->SoftphoneControl() || !active->HasDevice())
        return;
    active->SetToneLevel();
    active->StopTone(Tone::Digits);
    active->StartTone(Tone::Fail);
    WaitTone(settings.failToneDelay);
    // The device is checked again because it may have gone while events ran during the wait.
    if (active->HasDevice())
        active->StopTone(Tone::Fail);
}

void CallControl::PlayIdleTone()
{
    if (settings.idleToneDelay <= 0 || !active->SoftphoneControl() || !active->HasDevice())
        return;
    active->SetToneLevel();
    // The busy tone is started only with playDigits on, unlike the fail tone; the stop at the end
    // happens in both cases.
    if (settings.playDigits) {
        active->StopTone(Tone::Digits);
        active->StopTone(Tone::Busy);
        active->StartTone(Tone::Busy);
        WaitTone(settings.idleToneDelay);
    }
    if (active->HasDevice())
        active->StopTone(Tone::Busy);
}

// ---- the device of the active line ----

bool CallControl::CheckMicIn()
{
    status.micIn = active->CheckMicIn();
    NotifyMicIn(status.micIn);
    return status.micIn;
}

void CallControl::CloseLine()
{
    // On exit the timer is left to LineCheckTick, which stops it at its next tick.
    if (!clock.Exiting())
        tmrLineCheck.stop();
    active->Close();
}

void CallControl::DeviceReady(int serial, const QString &kind)
{
    this->serial = serial;
    readyKind = kind;
    NotifyState(Initialized, kind, true);
}

namespace {
// Pairs a settings key with the message texts for reading and for setting one volume.
struct VolumeText {
    const char *key;
    const char *shown;
    const char *set;
};
const VolumeText kSpeaker{"spkAM", "耳机音量:", "设置耳机音量值到:"};
const VolumeText kMicrophone{"micAM", "麦克音量:", "设置麦克音量值到:"};

int ReportVolume(const VolumeText &text, int value)
{
    // Reading a volume also writes it to the settings table; the setters do not, so a new level
    // gets there at the next read.
    SettingsTable().Set(text.key, JsonValue::FromNumber(value));
    showMsg(text.shown + QString::number(value), true);
    return value;
}
} // namespace

int CallControl::GetSpkVolumn()
{
    return ReportVolume(kSpeaker, active->SpeakerVolume());
}

int CallControl::GetMicVolumn()
{
    return ReportVolume(kMicrophone, active->MicVolume());
}

void CallControl::SetSpkVolumn(int level)
{
    active->SetSpeakerVolume(level);
    showMsg(kSpeaker.set + QString::number(level), true);
}

void CallControl::SetMicVolumn(int level)
{
    active->SetMicVolume(level);
    showMsg(kMicrophone.set + QString::number(level), true);
}

// ---- line events ----

void CallControl::Ringing()
{
    SetState(Ring, "-1");
}

void CallControl::HandsetLifted()
{
    SetState(Offhook, "-1");
}

void CallControl::FarAnswered()
{
    DoConversation();
}

void CallControl::Registered(int readyAfterMs)
{
    NotifyState(Initialized, "4", true);
    EnterStateUnannounced(Initialized);
    if (readyAfterMs > 0)
        clock.Wait(readyAfterMs);
    DoSetReady();
}

void CallControl::CallFailed(bool restartFirst)
{
    if (restartFirst)
        status.sipReconnectPending = true;
    status.callFailed = true;
}

void CallControl::LevelsChanged(int spkLevel, int micLevel)
{
    status.spkLevel = spkLevel;
    status.micLevel = micLevel;
}

void CallControl::EnterStateUnannounced(CallState state)
{
    status.mState = state;
}

void CallControl::FarHungUp()
{
    // Playback stops first, because DoHangup may wait before it gets to the line.
    media->DoStopPlay();
    DoHangup(false, false);
}

bool CallControl::LineBroken()
{
    if (++status.lineBrokenCount <= kLineBrokenLimit)
        return false;
    deviceCheckBusy = false;
    RedetectDevice();
    return true;
}

void CallControl::DeviceLost()
{
    // Entering Initializing ends playback and recording, unless a failed registration turns the
    // request into NoRington.
    SetState(Initializing, "-1");
}

void CallControl::MicPlugged(bool in)
{
    if (in)
        status.micIn = true;
    NotifyMicIn(in);
    // Robot calls have no headset: the line stays usable without one.
    if (!in && !Startup().aiMode)
        status.micIn = false;
}

void CallControl::Silence()
{
    // Silence ends only the per-utterance recordings of robot calls; agent calls and full
    // recordings continue through it.
    const StartupSettings &startup = Startup();
    if (startup.aiMode && !startup.aiKeepRecording)
        media->DoStopCallRecord(false);
}
