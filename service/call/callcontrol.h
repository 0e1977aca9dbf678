// callcontrol.h - the one call state and the operations that place,
// answer, connect and end calls, written once for every kind of line.
//
// Call control owns which line is active (detection picks it) and keeps the order
// and the shared steps of each operation; what differs between lines is asked of
// the active line (line.h). Lines report back through CallControlEvents, which call
// control implements. Notifications go to the Notifier, waits and the clock to the
// CallClock, so the rules here are tested without sockets or real time.
//
// Everything runs on the event loop's thread. Operations wait, so events and
// client requests can run inside them: they re-read the state after every wait,
// and busy flags and minimum intervals keep them from re-entering themselves.
#pragma once
#include "callclock.h"
#include "callsettings.h"
#include "deferred.h"
#include "line.h"
#include "callcontrolevents.h"
#include "callcontrolstate.h"
#include "log.h"
#include "mediahooks.h"
#include "noline.h"
#include "notifier.h"
#include "serverview.h"

#include <QObject>
#include <QTimer>

#include <functional>

class CallControl : public QObject, public CallControlEvents, public Notifier {
    Q_OBJECT
public:
    explicit CallControl(ServerView &view, CallClock &clock = ServiceClock());

    CallSettings settings;
    DeferredQueue deferred;
    ServerView &view;
    int serial = 0; // the device's serial number, for the device-ready notification
    QString readyKind; // and the device kind it reported

    // The active line; the line without a device until detection picks one.
    Line &ActiveLine() { return *active; }
    void SetActiveLine(Line *line);
    void ClearActiveLine() { SetActiveLine(nullptr); }

    // Where the notifications of the line go; every part that notifies may send
    // through call control (Notify), before the notifier is set too (the log).
    void SetNotifier(Notifier *notifier) { this->notifier = notifier; }
    void Notify(const QString &text) override;
    void SetMedia(MediaHooks *media) { this->media = media ? media : &noMedia; }
    MediaHooks &Media() { return *media; }

    // Runs device detection again (the line was lost); set by detection.
    std::function<void()> RedetectDevice = [] {};

    // The state machine.
    void SetState(CallState state, const QString &detail);

    // The call operations.
    void CallTo(const QString &number);
    void DoCall();
    void DoCallOutFinish();
    void DoConversation();
    void DoOffhook();
    void DoAnwserCall();
    void DoHangup(bool keepNumbers = false, bool soft = false);
    void DoSetReady();
    void ConnectMicToLine(bool connect) override;
    // Sends DTMF digits on the line; false when the line sends none.
    bool SendDTMF(const QString &digits);
    // The call-end tones of a line under softphone control, for their configured
    // time; a hang-up or the exit ends them early.
    void PlayFailTone();
    void PlayIdleTone();

    // The window's dial button with the number of its field: dials from a line
    // that is free or off-hook, else does nothing.
    void DialButton(const QString &number);

    // Closes the active line's device and stops the line's timers.
    void CloseLine();

    // Volumes of the agent's earphone and microphone on the active line.
    int GetSpkVolumn();
    void SetSpkVolumn(int level);
    int GetMicVolumn();
    void SetMicVolumn(int level);

    // Rings are ignored until the service restarts.
    void IgnoreRings() { status.ringsIgnored = true; }
    // The microphone counts as plugged in without being read (no headset to wait for).
    void TakeMicAsPlugged() { status.micIn = true; }

    // The notifications of the line.
    void NotifyState(int state, const QString &detail, bool success);
    // The state notification of the current state, as NotifyState sends it; for a
    // ringing line the caller-number one (state 6 with the number known so far).
    QString CurrentStateNotification() const;
    void NotifyOnDTMF(const QString &digits);
    void NotifyMicIn(bool isIn);
    // A caller number: reported (state 6) only for the first of a call.
    void NotifyCallerNumber(const QString &number);
    void NotifyCallFailed(int reason);
    void NotifySipLoginResult(int accId, bool success);

    // Device detection marks itself busy here; a soft hang-up reopens the device
    // under the same mark.
    bool deviceCheckBusy = false;

    // CallControlEvents.
    const CallControlState &State() const override { return status; }
    const CallSettings &Settings() const override { return settings; }
    void DeviceReady(int serial, const QString &kind) override;
    bool CheckMicIn() override;
    void Ringing() override;
    void CallerNumber(const QString &number) override { NotifyCallerNumber(number); }
    void HandsetLifted() override;
    void LineIdle() override { DoSetReady(); }
    void Dialled() override { DoCallOutFinish(); }
    void FarAnswered() override;
    void FarHungUp() override;
    bool LineBroken() override;
    void DeviceLost() override;
    void Registered(int readyAfterMs) override;
    void RegistrationRefused(bool refused) override { status.registerFailed = refused; }
    void CallFailed(bool restartFirst) override;
    void ConversationEnded() override { status.mInConversation = false; }
    void HangupRequested(bool requested) override { status.hangupRequested = requested; }
    void LevelsChanged(int spkLevel, int micLevel) override;
    void Dtmf(const QString &digits) override { NotifyOnDTMF(digits); }
    void MicPlugged(bool in) override;
    void FilePlayed() override { media->DoStopPlay(); }
    void Silence() override;
    void StopDialRecord() override { media->DoStopDialRecord(); }
    void TakeOver(Line &line) override { SetActiveLine(&line); }
    bool IsActive(const Line &line) const override { return active == &line; }
    void AccountDown() override { SetState(NoRington, "-1"); }
    void CallRinging() override { SetState(Calling, "-1"); }
    void DeviceStarted(const QString &kind, bool success) override { NotifyState(Initialized, kind, success); }
    void NoMicrophone() override { NotifyMicIn(false); }
    void TestLoginResult(int account, bool success) override { NotifySipLoginResult(account, success); }
    void HangUpRefused() override { SetState(Ready, "-1"); }
    void PlayedFile(const QString &file) override { media->LinePlayedFile(file); }
    void RecordingFailed() override { media->LineRecordingFailed(); }
    void Redial(const QString &number) override;
    void CallWentOut() override;
    void CallConnected() override;
    void CallDisconnected() override;
    void ConnectFailed(Line &line, int reason, const QString &message) override;

private:
    friend struct CallControlProbe; // tests set a state up directly

    // The one state of the line: lines and media read it through State() and
    // change it through the CallControlEvents above.
    CallControlState status;
    void EnterState(CallState state, const QString &detail);
    // The two state changes that skip SetState (no entry actions, no log line, no
    // notification, the previous state kept): a line whose account came up is
    // Initialized until it is made ready, and a call being dialled is Calling
    // before the line's dial notice reports it.
    void EnterStateUnannounced(CallState state);
    // The line check ends a robot call's recording on the voice box after the speech
    // time-out. Its timer runs only where it can act, so an idle line wakes nobody.
    bool LineCheckApplies() const;
    void LineCheckTick();
    void ShowImage(StatusImage image);
    void Flap(StatusImage first, StatusImage second);
    // The notification of a state; empty for Ring.
    QString StateNotification(int state, const QString &detail, bool success) const;
    void WaitTone(int ms);

    CallClock &clock;
    NoLine noLine{status};
    Line *active = &noLine;
    Notifier *notifier = nullptr;
    MediaHooks noMedia;
    MediaHooks *media = &noMedia;
    QTimer tmrLineCheck;
    QTimer tmrFlapImages;
    int busyRetries = 0; // quick busy answers of the call, each retried after a restart
};
