// The handlers of the softphone's call events: they move the call through the
// call operations, reject unwanted incoming calls and decide which failed calls
// are retried by restarting the softphone.
#include "callclock.h"
#include "callcontrol.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "log.h"
#include "msclock.h"
#include "redialfile.h"
#include "sipdecode.h"
#include "softphoneline.h"

#include "dialhost/sipeventcodes.h"

namespace {

constexpr int kShortestCaller = 7;     // shorter caller numbers are rejected
constexpr int kLongestHiddenCaller = 5; // caller numbers this short are shown as zeros
const char kHiddenCaller[] = "00000000000";
constexpr int kRejectDelayMs = 100;
constexpr int kBusyRetries = 3;
constexpr uint32_t kQuickBusyMs = 5999;
constexpr uint32_t kLineCutMs = 30000;
constexpr uint32_t kLongRingMs = 50000;
constexpr int kFailWaitMs = 1000;
constexpr int kHangupErrorWaitMs = 2000;
constexpr int kMicBoxSeconds = 15;

} // namespace

void SoftphoneLine::OnRing(const QString &text, int id)
{
    callId = id;
    QString number = text;
    if (number.isEmpty()) {
        call.DoSetReady();
        return;
    }
    if (values.ignoreIncomingCall || number.size() < kShortestCaller) {
        VerboseLine("自动拒绝来电，号码:" + number);
        call.deferred.QueueDeferred("HangupCall", "HangupCall", kRejectDelayMs);
        return;
    }
    call.SetState(Ring, "-1");
    if (number.contains('@'))
        number = number.section('@', 0, 0);
    if (number.contains("unknown") || number.size() <= kLongestHiddenCaller)
        number = kHiddenCaller;
    call.NotifyCallerNumber(number);
    // The client may have answered while the state changed (requests run inside
    // it): only a line still ringing moves on to Calling.
    if (call.State().mState == Ring)
        call.SetState(Calling, "-1");
    TraceLine("OnRing", number);
}

void SoftphoneLine::OnDial(const QString &text)
{
    TraceLine("OnDial:" + text);
    // An outgoing call is the wrapper's current call from its first state on,
    // so that a hang-up before any answer cancels it.
    if (pjsip)
        callId = pjsip->CurrentCall();
    if (call.State().callFailed) {
        call.SetState(Ready, "-1");
        return;
    }
    if (pjsip)
        pjsip->ConnectSpk(true);
    call.DoCallOutFinish();
}

void SoftphoneLine::OnEarlyConnected(const QString &, int id)
{
    callId = id;
}

void SoftphoneLine::OnConnected(const QString &, int id)
{
    TraceLine("OnConnected");
    callId = id;
    busyRetryCount = 0;
    const CallState state = call.State().mState;
    if (state == Offhook || state == Calling || state == Ready || state == Ring) {
        call.Media().DoStopDialRecord();
        call.DoConversation();
    }
}

void SoftphoneLine::OnDisconnected(const QString &, int)
{
    TraceLine("OnDisConnected");
    busyRetryCount = 0;
    DeleteLastCallNumber();
    if (!call.ActiveLine().SoftphoneControl())
        return;
    call.Media().DoStopCallAllRecord();
    call.Media().DoStopCallRecord(false);
    if (!call.State().hangupRequested)
        call.PlayIdleTone();
    else if (!values.hangupWithoutDelay)
        call.PlayFailTone();
    if (call.State().mState == Conversation) {
        showMsg("通话已断开", true);
        VerboseLine("Disconnect To SetReady");
        call.DoSetReady();
    }
}

void SoftphoneLine::OnFailConnected(const QString &, int id, int reason, const QString &message)
{
    TraceLine("OnFailConnected");
    if (EndOfRejectedCall(id, reason))
        return;
    const LineState &line = call.State();
    const uint32_t elapsed = MsDistance(clock.Now(), line.lastCallToTime);
    if (!line.mInConversation) {
        if (reason == 486) {
            TraceLine("callfailed timer", QString::number(elapsed));
            if (elapsed <= kQuickBusyMs) {
                if (busyRetryCount < kBusyRetries) {
                    ++busyRetryCount;
                    showMsg("可延时恢复错误的自动重试处理！当前错误号：" + QString::number(reason) +
                                "，重试次数:" + QString::number(busyRetryCount),
                            true);
                    ReconnectPJSip();
                    clock.Wait(kFailWaitMs);
                    return;
                }
                busyRetryCount = 0;
                DeleteLastCallNumber();
                call.NotifyCallFailed(reason);
                call.PlayFailTone();
            } else if (!line.hangupRequested) {
                call.NotifyCallFailed(reason);
                call.PlayFailTone();
                showMsg(elapsed > kLineCutMs ? QString("通话线路已断开") : "呼叫已断开，错误号:" + QString::number(reason),
                        true);
            }
        } else if (reason == 480 && elapsed > kLongRingMs) {
            call.NotifyCallFailed(reason);
            call.PlayFailTone();
            showMsg("呼叫已断开，被叫长时间未接听", true);
        } else if (reason == 487) {
            if (!values.hangupWithoutDelay)
                call.PlayFailTone();
            showMsg("呼叫已被主叫方挂断", true);
        } else {
            call.NotifyCallFailed(reason);
            if (ShowCloudFailure)
                ShowCloudFailure(reason, message);
        }
    }
    VerboseLine("Fail Disconnect to SetReady");
    DeleteLastCallNumber();
    clock.Wait(kFailWaitMs);
    call.DoSetReady();
    call.CallFailed(false);
}

// A caller rejected without ringing at the client ends unseen too: no
// onCallFailed for a call the client never saw, and the line stays as it is.
bool SoftphoneLine::EndOfRejectedCall(int id, int reason)
{
    if (id < 0 || id != rejectedCall)
        return false;
    rejectedCall = -1;
    TraceLine("自动拒绝的来电已结束，代码:" + QString::number(reason));
    return true;
}

void SoftphoneLine::OnDTMF(int, const QString &digit)
{
    TraceLine("onDTMF", digit);
    call.NotifyOnDTMF(SipDtmfDigit(digit.toInt()));
}

void SoftphoneLine::OnFilePlayed(const QString &file)
{
    call.Media().LinePlayedFile(file);
}

void SoftphoneLine::OnError(const QString &text)
{
    showMsg(text, true);
    if (!sipInitialised)
        return;
    const std::string bytes = text.toStdString();
    const std::optional<sipev::Failure> failure = sipev::FailureOf(bytes);
    if (!failure)
        return;
    using sipev::FailedOperation;
    if (failure->what == FailedOperation::WriteRecording) {
        call.Media().LineRecordingFailed();
        return;
    }
    const LineState &line = call.State();
    if (failure->what == FailedOperation::HangUp || failure->what == FailedOperation::DeleteAccount) {
        if (line.mState != Ready && line.mState != Initializing && line.mState != Initialized) {
            clock.Wait(kHangupErrorWaitMs);
            call.SetState(Ready, "-1");
        }
    }
    if (failure->what == FailedOperation::MakeCall) {
        const bool noMicrophone = sipev::IsNoMicrophoneReason(failure->reason);
        if (noMicrophone) {
            call.NotifyMicIn(false);
            box.ShowMessage("未检测到麦克风！\n\n请确保麦克风已插入并可以正常使用后再拨打电话!\n"
                            "右键点击右下角的小喇嘛图标然后选'录音设备'可查看麦克风状态",
                            kMicBoxSeconds);
        }
        call.CallFailed(noMicrophone);
    }
}
