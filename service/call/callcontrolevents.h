// callcontrolevents.h - what a line reports to call control: one set of events
// for every kind of line. The voice box's event table, the softphone's event
// decoding and the cloud line's poll all end here; call control turns each into
// its state changes, operations and notifications. A line holds nothing else of
// call control.
//
// Lines also read the state of the line and the call settings here, and may ask
// for the microphone routing, as their events require.
#pragma once
#include "callsettings.h"
#include "callcontrolstate.h"

#include <QString>

class Line;

class CallControlEvents {
public:
    virtual ~CallControlEvents() = default;

    virtual const CallControlState &State() const = 0;
    virtual const CallSettings &Settings() const = 0;

    // The line's device is open and ready (kind: the device's type in the
    // device-ready notification).
    virtual void DeviceReady(int serial, const QString &kind) = 0;
    // Reads the headset microphone of the line, keeps it and reports it.
    virtual bool CheckMicIn() = 0;

    // An incoming call rings.
    virtual void Ringing() = 0;
    // The caller's number; only the first of a call counts.
    virtual void CallerNumber(const QString &number) = 0;
    // The agent lifted the handset (answers a ringing call, otherwise dials).
    virtual void HandsetLifted() = 0;
    // The line is free again: the handset went down, the caller gave up, the far
    // end hung up before an answer, or the device found the line idle.
    virtual void LineIdle() = 0;
    // Every digit of the dialled number went out.
    virtual void Dialled() = 0;
    // The far end answered: the conversation begins.
    virtual void FarAnswered() = 0;
    // The far end hung up during the call.
    virtual void FarHungUp() = 0;
    // The line was cut while no call was possible; returns true once that happened
    // often enough to take the device as lost (detection then runs again).
    virtual bool LineBroken() = 0;
    // The device is gone.
    virtual void DeviceLost() = 0;
    // The line's account came up (the softphone registered, the cloud seat signed
    // in): the client hears Initialized at once and, readyAfterMs later, the line
    // is made ready. The state becomes Initialized without a state change of its
    // own: the ready state that follows is the change the client sees.
    virtual void Registered(int readyAfterMs) = 0;
    // The account's registration was refused (true), or a new registration begins
    // (false); no call goes out while it stays refused.
    virtual void RegistrationRefused(bool refused) = 0;
    // The call the line placed failed; with restartFirst the next call restarts
    // the line before it dials.
    virtual void CallFailed(bool restartFirst) = 0;
    // The line becomes the active one (the cloud line taking over from the
    // softphone); whether a line is the active one.
    virtual void TakeOver(Line &line) = 0;
    virtual bool IsActive(const Line &line) const = 0;
    // The line's account is down (the cloud service does not know the agent).
    virtual void AccountDown() = 0;
    // The line's device started (success) or failed to (the device-ready
    // notification of its kind).
    virtual void DeviceStarted(const QString &kind, bool success) = 0;
    // The client is told that no microphone was found (the line's start or its
    // call found none).
    virtual void NoMicrophone() = 0;
    // A test account's login ended.
    virtual void TestLoginResult(int account, bool success) = 0;
    // The line could not hang up (or log out) in a call: it is shown Ready.
    virtual void HangUpRefused() = 0;
    // The file the line played reached its end; the line's recording failed.
    virtual void PlayedFile(const QString &file) = 0;
    virtual void RecordingFailed() = 0;
    // Calls number again (the call a restart interrupted), without the digits
    // tone.
    virtual void Redial(const QString &number) = 0;
    // The line's service says the call is being put through to the far end.
    virtual void CallRinging() = 0;
    // The calls of a line without a hook, as its service reports them; call
    // control decides what follows (the tones, the messages, the retries).
    // The call went out: the dial notice, or Ready when it failed meanwhile.
    virtual void CallWentOut() = 0;
    // The far end answered.
    virtual void CallConnected() = 0;
    // The call ended in order.
    virtual void CallDisconnected() = 0;
    // The call failed with the service's reason (a SIP status or the cloud's code)
    // and message. A quick busy is retried: line restarts (Reconnect) up to three
    // times; other failures are notified, with line's own failure boxes
    // (ShowCallFailure).
    virtual void ConnectFailed(Line &line, int reason, const QString &message) = 0;
    // The line hangs up its call: the call is no longer in conversation.
    virtual void ConversationEnded() = 0;
    // A hang-up of the line's call was asked for (true), or the call is placed or
    // over (false).
    virtual void HangupRequested(bool requested) = 0;
    // The line's speaker and microphone levels.
    virtual void LevelsChanged(int spkLevel, int micLevel) = 0;
    // A DTMF digit heard on the line.
    virtual void Dtmf(const QString &digits) = 0;
    // A headset microphone was plugged in or pulled out.
    virtual void MicPlugged(bool in) = 0;
    // A file played into the line reached its end.
    virtual void FilePlayed() = 0;
    // The line went silent during a call.
    virtual void Silence() = 0;
    // The recording made while dialling is over (the call was answered or the line
    // was cut).
    virtual void StopDialRecord() = 0;
    // Routes the agent's microphone to the line, or away from it.
    virtual void ConnectMicToLine(bool connect) = 0;
};
