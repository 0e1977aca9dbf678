// The handlers of the softphone's call events: they reject unwanted incoming
// calls and report the rest to call control, which decides what follows.
#include "callclock.h"
#include "callcontrolevents.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "deferred.h"
#include "log.h"
#include "sipdecode.h"
#include "softphoneline.h"

#include "dialhost/sipeventcodes.h"

namespace {

constexpr int kShortestCaller = 7;     // shorter caller numbers are rejected
constexpr int kLongestHiddenCaller = 5; // caller numbers this short are shown as zeros
const char kHiddenCaller[] = "00000000000";
constexpr int kRejectDelayMs = 100;
constexpr int kHangupErrorWaitMs = 2000;
constexpr int kMicBoxSeconds = 15;

} // namespace

void SoftphoneLine::OnRing(const QString &text, int id)
{
    callId = id;
    QString number = text;
    if (number.isEmpty()) {
        events.LineIdle();
        return;
    }
    if (values.ignoreIncomingCall || number.size() < kShortestCaller) {
        VerboseLine("自动拒绝来电，号码:" + number);
        deferred.QueueDeferred("HangupCall", "HangupCall", kRejectDelayMs);
        return;
    }
    events.Ringing();
    if (number.contains('@'))
        number = number.section('@', 0, 0);
    if (number.contains("unknown") || number.size() <= kLongestHiddenCaller)
        number = kHiddenCaller;
    events.CallerNumber(number);
    // The client may have answered while the state changed (requests run inside
    // it): only a line still ringing moves on to Calling.
    if (events.State().mState == Ring)
        events.CallRinging();
    TraceLine("OnRing", number);
}

void SoftphoneLine::OnDial(const QString &text)
{
    TraceLine("OnDial:" + text);
    // An outgoing call is the wrapper's current call from its first state on,
    // so that a hang-up before any answer cancels it.
    if (pjsip)
        callId = pjsip->CurrentCall();
    if (pjsip && !events.State().callFailed)
        pjsip->ConnectSpk(true);
    events.CallWentOut();
}

void SoftphoneLine::OnEarlyConnected(const QString &, int id)
{
    callId = id;
}

void SoftphoneLine::OnConnected(const QString &, int id)
{
    TraceLine("OnConnected");
    callId = id;
    events.CallConnected();
}

void SoftphoneLine::OnDisconnected(const QString &, int)
{
    events.CallDisconnected();
}

void SoftphoneLine::OnFailConnected(const QString &, int id, int reason, const QString &message)
{
    TraceLine("OnFailConnected");
    if (EndOfRejectedCall(id, reason))
        return;
    events.ConnectFailed(*this, reason, message);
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
    events.Dtmf(SipDtmfDigit(digit.toInt()));
}

void SoftphoneLine::OnFilePlayed(const QString &file)
{
    events.PlayedFile(file);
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
        events.RecordingFailed();
        return;
    }
    const CallControlState &line = events.State();
    if (failure->what == FailedOperation::HangUp || failure->what == FailedOperation::DeleteAccount) {
        if (line.mState != Ready && line.mState != Initializing && line.mState != Initialized) {
            clock.Wait(kHangupErrorWaitMs);
            events.HangUpRefused();
        }
    }
    if (failure->what == FailedOperation::MakeCall) {
        const bool noMicrophone = sipev::IsNoMicrophoneReason(failure->reason);
        if (noMicrophone) {
            events.NoMicrophone();
            box.ShowMessage("未检测到麦克风！\n\n请确保麦克风已插入并可以正常使用后再拨打电话!\n"
                            "右键点击右下角的小喇嘛图标然后选'录音设备'可查看麦克风状态",
                            kMicBoxSeconds);
        }
        events.CallFailed(noMicrophone);
    }
}
