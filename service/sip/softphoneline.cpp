#include "softphoneline.h"

#include "callclock.h"
#include "callcontrolevents.h"
#include "configvalues.h"
#include "deferred.h"
#include "eventsink.h"
#include "log.h"
#include "redialfile.h"
#include "startup.h"

namespace {

// The earphone step tones play at, and the idle line's.
constexpr int kToneSpeakerStep = 3;
// SIP status sent with an answer: 200 is OK, which accepts the call.
constexpr int kAnswerCode = 200;

} // namespace

SoftphoneLine::InUse::~InUse()
{
    // Guards can nest, for example 1 in Dial and 2 in a Dispatch running inside it, so only the
    // outermost one frees the retired wrappers.
    if (--line.inUse == 0)
        line.retired.clear();
}

SoftphoneLine::SoftphoneLine(CallControlEvents &events, DeferredQueue &deferred, ConfigValues &values, SipAgent &agent,
                             NetProbe &net, CountdownBox &box, CallClock &clock, Line *accountSetLine)
    : events(events), deferred(deferred), values(values), agent(agent), net(net), box(box), clock(clock),
      accountSetLine(accountSetLine)
{
    SetSipEventHandler([this](const SipEvent &event) { Dispatch(event); });
    deferred.Register("HangupCall", [this](const QStringList &) {
        if (!pjsip)
            return;
        rejectedCall = callId;
        pjsip->HangUp(mainAccount, callId);
    });
    deferred.Register("DoReconnect", [this](const QStringList &) { ReconnectPJSip(); });
}

SoftphoneLine::~SoftphoneLine()
{
    // The handler holds this, so it is removed before the wrappers are destroyed and no event
    // enters Dispatch during the teardown.
    SetSipEventHandler({});
    pjsip.reset();
    retired.clear();
}

// The component's records go to the wrapper started last.
void SoftphoneLine::Dispatch(const SipEvent &event)
{
    // Taken before WinProc: if an event handler replaces the wrapper, the object whose WinProc is
    // still running must survive until it returns.
    InUse use(*this);
    if (pjsip && pjsip->Initialized())
        pjsip->WinProc(event);
}

void SoftphoneLine::DropPhone()
{
    if (!pjsip)
        return;
    // The accounts end with the component that made them: a new component
    // knows none of their ids.
    mainAccount = -1;
    sipTestAccounts.clear();
    rejectedCall = -1;
    pjsip->ShutDown();
    retired.push_back(std::move(pjsip));
    if (inUse == 0)
        retired.clear();
}

bool SoftphoneLine::Open(bool)
{
    if (!InitDevicePjsip())
        return false;
    if (values.softPhonePassword.isEmpty()) {
        events.DeviceStarted("4", true);
        if (values.localSipMode) {
            events.LineIdle();
            showMsg("软电话控制已开启", true);
        }
    }
    return true;
}

void SoftphoneLine::Close()
{
    // Only announces the closing: the wrapper stays in place, and logging out is left to Release.
    if (pjsip)
        showMsg("软电话控制已关闭", true);
}

void SoftphoneLine::Release()
{
    if (!sipInitialised && !pjsip)
        return;
    // Logging out needs the live wrapper, so it comes before DropPhone. A negative mainAccount,
    // its starting value, means there is no account to log out.
    if (pjsip && mainAccount >= 0)
        pjsip->Logout(mainAccount);
    DropPhone();
    sipInitialised = false;
}

LineResult SoftphoneLine::Dial(const QString &number)
{
    if (!pjsip)
        return LineResult::NotSupported();
    // Keeps this wrapper alive until MakeCall has returned, even if the line switches to another
    // one meanwhile.
    InUse use(*this);
    return pjsip->MakeCall(mainAccount, number) ? LineResult::Success() : LineResult::Failure(-1);
}

LineResult SoftphoneLine::Answer()
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->Answer(mainAccount, callId, kAnswerCode);
    return LineResult::Success();
}

HangupFlow SoftphoneLine::EndCall(const HangupContext &context)
{
    if (context.state == Ready ||
        !(context.inConversation || context.state == Calling || context.state == Conversation))
        return HangupFlow::Continue;
    events.ConversationEnded();
    DeleteLastCallNumber();
    if (pjsip)
        pjsip->HangUp(mainAccount, callId);
    clock.Wait(500);
    return HangupFlow::Continue;
}

LineResult SoftphoneLine::SendDtmf(const QString &digits)
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->SendDTMF(digits);
    return LineResult::Success();
}

void SoftphoneLine::ConnectMic(bool connect)
{
    if (pjsip)
        pjsip->ConnectMic(connect);
}

void SoftphoneLine::RouteAudio(AudioRoute, bool idle)
{
    if (!pjsip)
        return;
    if (idle) {
        pjsip->SetSpkLevel(kToneSpeakerStep);
        pjsip->ConnectMic(false);
        pjsip->ConnectSpk(false);
        return;
    }
    pjsip->ConnectMic(true);
    pjsip->ConnectSpk(true);
    pjsip->SetMicLevel(events.State().micLevel);
    pjsip->SetSpkLevel(events.State().spkLevel);
}

LineResult SoftphoneLine::StartTone(Tone tone, const QString &digits)
{
    if (!pjsip)
        return LineResult::NotSupported();
    switch (tone) {
    case Tone::Fail: pjsip->PlayFail(); break;
    case Tone::Busy: pjsip->PlayBusy(); break;
    case Tone::Digits: pjsip->PlayDigits(digits); break;
    }
    return LineResult::Success();
}

LineResult SoftphoneLine::StopTone(Tone tone)
{
    if (!pjsip)
        return LineResult::NotSupported();
    switch (tone) {
    case Tone::Fail: pjsip->StopFail(); break;
    case Tone::Busy: pjsip->StopBusy(); break;
    case Tone::Digits: pjsip->StopDigits(); break;
    }
    return LineResult::Success();
}

void SoftphoneLine::SetToneLevel()
{
    // Changes the wrapper only; SpeakerVolume still returns the agent's own level, which
    // RouteAudio puts back.
    if (pjsip)
        pjsip->SetSpkLevel(kToneSpeakerStep);
}

int SoftphoneLine::SpeakerVolume()
{
    return events.State().spkLevel;
}

LineResult SoftphoneLine::SetSpeakerVolume(int level)
{
    events.LevelsChanged(level, events.State().micLevel);
    if (pjsip)
        pjsip->SetSpkLevel(level);
    return LineResult::Success();
}

int SoftphoneLine::MicVolume()
{
    return events.State().micLevel;
}

LineResult SoftphoneLine::SetMicVolume(int level)
{
    events.LevelsChanged(events.State().spkLevel, level);
    if (pjsip)
        pjsip->SetMicLevel(level);
    return LineResult::Success();
}

void SoftphoneLine::StepVolume(bool speaker, int delta)
{
    if (!pjsip)
        return;
    if (speaker)
        SetSpeakerVolume(events.State().spkLevel + delta);
    else
        SetMicVolume(events.State().micLevel + delta);
    int mic = 0, spk = 0;
    pjsip->GetAdjustLevel(mic, spk);
    showMsg("micLevel:" + QString::number(mic) + ", spkLevel:" + QString::number(spk), true);
}

void SoftphoneLine::SetPlayVolumn(int percent)
{
    if (pjsip)
        pjsip->SetPlayLevel(percent);
}

LineResult SoftphoneLine::StartRecord(RecordKind kind, const QString &path, int &handle)
{
    handle = 0;
    if (!pjsip || kind == RecordKind::Dial)
        return LineResult::NotSupported();
    // Status 0 is success; other values are handed to the caller in Failure, with handle left at
    // 0.
    const int status = kind == RecordKind::Call ? pjsip->StartRecord(path) : pjsip->StartAllRecord(path);
    if (status != 0)
        return LineResult::Failure(status);
    // A fixed mark for "started", not an identifier: StopRecord ignores the handle and chooses by
    // kind, so callers must pass the kind they started with.
    handle = 1;
    return LineResult::Success();
}

LineResult SoftphoneLine::StopRecord(RecordKind kind, int)
{
    if (!pjsip || kind == RecordKind::Dial)
        return LineResult::NotSupported();
    if (kind == RecordKind::Call)
        pjsip->StopRecord();
    else
        pjsip->StopAllRecord();
    return LineResult::Success();
}

LineResult SoftphoneLine::StartPlay(const QString &file, bool, int &handle)
{
    handle = 0;
    if (!pjsip)
        return LineResult::NotSupported();
    if (const int status = pjsip->StartPlay(file); status != 0)
        return LineResult::Failure(status);
    // Also a fixed mark; pausing, resuming and stopping ignore the handle and act on the wrapper's
    // playback.
    handle = 1;
    return LineResult::Success();
}

LineResult SoftphoneLine::PausePlay(int)
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->PausePlay();
    return LineResult::Success();
}

LineResult SoftphoneLine::ResumePlay(int)
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->ResumePlay();
    return LineResult::Success();
}

LineResult SoftphoneLine::StopPlay(int)
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->StopPlay();
    return LineResult::Success();
}

LineResult SoftphoneLine::SetPlayLevel(int, int percent)
{
    if (!pjsip)
        return LineResult::NotSupported();
    pjsip->SetPlayLevel(percent);
    return LineResult::Success();
}
