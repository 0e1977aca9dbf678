// callcontrol.h - the one call state of the line and the operations that place,
// answer, connect and end calls, written once and branching on the back-end.
//
// Everything runs on the event loop's thread. Operations wait with PumpWait, so
// events and client requests can run inside them: they re-read the state after
// every wait, and busy flags and minimum intervals keep them from re-entering
// themselves.
#pragma once
#include "callsettings.h"
#include "deferred.h"
#include "linestate.h"
#include "mediahooks.h"
#include "serverview.h"

#include <QObject>
#include <QTimer>

#include <functional>

class VoiceBoxLine;

class CallControl : public QObject {
    Q_OBJECT
public:
    explicit CallControl(ServerView &view);

    LineState line;
    CallSettings settings;
    DeferredQueue deferred;
    ServerView &view;
    int serial = 0; // the device's serial number, for the device-ready notification

    void SetVoiceBox(VoiceBoxLine *box) { this->box = box; }
    void SetMedia(MediaHooks *media) { this->media = media ? media : &noMedia; }
    VoiceBoxLine *VoiceBox() const { return box; }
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
    void ConnectMicToLine(bool connect);

    // The notifications of the line.
    void NotifyState(int state, const QString &detail, bool success);
    void NotifyOnDTMF(const QString &digits);
    void NotifyMicIn(bool isIn);
    // A caller number: reported (state 6) only for the first of a call.
    void NotifyCallerNumber(const QString &number);

    // Stops the timers of the line (the device is being closed).
    void StopLineTimers() { tmrLineCheck.stop(); }

    // Device detection marks itself busy here; a soft hang-up re-initialises the
    // box under the same mark.
    bool deviceCheckBusy = false;

private:
    void EnterState(CallState state, const QString &detail);
    void LineCheckTick();
    void ShowImage(StatusImage image);
    void Flap(StatusImage first, StatusImage second);

    VoiceBoxLine *box = nullptr;
    MediaHooks noMedia;
    MediaHooks *media = &noMedia;
    QTimer tmrLineCheck;
    QTimer tmrFlapImages;
};
