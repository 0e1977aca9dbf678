// How the calls of a line without a hook (the softphone, the cloud lines) go out,
// connect and end: the line reports what its service said, and the decisions
// are taken here, once for every such line: which failed call is retried after a
// restart, which one is notified, which tone plays and what the log says.
#include "callcontrol.h"

#include "log.h"
#include "msclock.h"
#include "redialfile.h"

namespace {

constexpr int kBusyRetries = 3;
constexpr uint32_t kQuickBusyMs = 5999;
constexpr uint32_t kLineCutMs = 30000;
constexpr uint32_t kLongRingMs = 50000;
constexpr int kFailWaitMs = 1000;
constexpr int kSipBusy = 486;
constexpr int kSipUnavailable = 480;
constexpr int kSipCancelled = 487;

} // namespace

void CallControl::Redial(const QString &number)
{
    const bool playDigits = settings.playDigits;
    settings.playDigits = false;
    CallTo(number);
    settings.playDigits = playDigits;
}

void CallControl::CallWentOut()
{
    if (status.callFailed) {
        SetState(Ready, "-1");
        return;
    }
    DoCallOutFinish();
}

void CallControl::CallConnected()
{
    busyRetries = 0;
    const CallState state = status.mState;
    if (state == Offhook || state == Calling || state == Ready || state == Ring) {
        media->DoStopDialRecord();
        DoConversation();
    }
}

void CallControl::CallDisconnected()
{
    TraceLine("OnDisConnected");
    busyRetries = 0;
    DeleteLastCallNumber();
    if (!active->SoftphoneControl())
        return;
    media->DoStopCallAllRecord();
    media->DoStopCallRecord(false);
    if (!status.hangupRequested)
        PlayIdleTone();
    else if (!settings.hangupWithoutDelay)
        PlayFailTone();
    if (status.mState == Conversation) {
        showMsg("通话已断开", true);
        VerboseLine("Disconnect To SetReady");
        DoSetReady();
    }
}

void CallControl::ConnectFailed(Line &by, int reason, const QString &message)
{
    const uint32_t elapsed = MsDistance(clock.Now(), status.lastCallToTime);
    if (!status.mInConversation) {
        if (reason == kSipBusy) {
            TraceLine("callfailed timer", QString::number(elapsed));
            if (elapsed <= kQuickBusyMs) {
                if (busyRetries < kBusyRetries) {
                    ++busyRetries;
                    showMsg("可延时恢复错误的自动重试处理！当前错误号：" + QString::number(reason) +
                                "，重试次数:" + QString::number(busyRetries),
                            true);
                    by.Reconnect();
                    clock.Wait(kFailWaitMs);
                    return;
                }
                busyRetries = 0;
                DeleteLastCallNumber();
                NotifyCallFailed(reason);
                PlayFailTone();
            } else if (!status.hangupRequested) {
                NotifyCallFailed(reason);
                PlayFailTone();
                showMsg(elapsed > kLineCutMs ? QString("通话线路已断开") : "呼叫已断开，错误号:" + QString::number(reason),
                        true);
            }
        } else if (reason == kSipUnavailable && elapsed > kLongRingMs) {
            NotifyCallFailed(reason);
            PlayFailTone();
            showMsg("呼叫已断开，被叫长时间未接听", true);
        } else if (reason == kSipCancelled) {
            if (!settings.hangupWithoutDelay)
                PlayFailTone();
            showMsg("呼叫已被主叫方挂断", true);
        } else {
            NotifyCallFailed(reason);
            by.ShowCallFailure(reason, message);
        }
    }
    VerboseLine("Fail Disconnect to SetReady");
    DeleteLastCallNumber();
    clock.Wait(kFailWaitMs);
    DoSetReady();
    CallFailed(false);
}
