// pjsip.h - cPjsip, the one object through which the service uses a softphone
// line: it starts the SIP component on a free local port, turns the component's
// event records into ten events, maps the volume steps onto component levels and
// forwards calls, recording, playback, tones and DTMF.
#pragma once
#include "dialhost/messagesink.h"
#include "sipagent.h"

#include <QString>
#include <functional>

class CallClock;
class NetProbe;

// What the wrapper reports; the owner of the softphone handles them.
class PjsipEvents {
public:
    virtual ~PjsipEvents() = default;
    virtual void OnRing(const QString &number, int callId) = 0;
    virtual void OnDial(const QString &text) = 0;
    virtual void OnFailConnected(const QString &text, int callId, int reason, const QString &message) = 0;
    virtual void OnEarlyConnected(const QString &text, int callId) = 0;
    virtual void OnRegState(int accountId, int code, const QString &text) = 0;
    virtual void OnConnected(const QString &text, int callId) = 0;
    virtual void OnDisconnected(const QString &text, int callId) = 0;
    virtual void OnDTMF(int callId, const QString &digit) = 0;
    virtual void OnFilePlayed(const QString &file) = 0;
    virtual void OnError(const QString &text) = 0;
};

class cPjsip {
public:
    // The component's answers to Init that mean "no sound card".
    static constexpr int kNoSoundDevice = 3;
    static constexpr int kSoundDeviceDisabled = 4;
    static constexpr int kInitAttempts = 5;

    // Reports whether a hang-up of the call was asked for, to whoever keeps that
    // flag for the line (it outlives the wrapper).
    using HangupFlag = std::function<void(bool requested)>;
    cPjsip(SipAgent &agent, PjsipEvents &events, CallClock &clock, NetProbe &net, HangupFlag hangupRequested);
    ~cPjsip();
    cPjsip(const cPjsip &) = delete;
    cPjsip &operator=(const cPjsip &) = delete;

    bool Initialized() const { return initialized; }
    int CurrentCall() const { return currentCall; }

    // Starts the component on initialPort, or on a random port (0). The port used;
    // -3 without a sound card; 0 when five attempts failed.
    int Init(int initialPort, const SipInitOptions &options);
    // Salts of the password token rule (settings; empty turns the rule off).
    void SetTokenSalts(const QString &first, const QString &second);
    // Account id, or -1.
    int Register(const QString &server, const QString &user, const QString &password);
    int TestRegister(const QString &server, const QString &user, const QString &password);
    void Logout(int accountId);
    bool MakeCall(int accountId, const QString &number);
    void HangUp(int accountId, int callId);
    void Answer(int accountId, int callId, int code);
    void SendDTMF(const QString &digits);
    void ConnectMic(bool on);
    void ConnectSpk(bool on);
    int SetMicLevel(int step);
    int SetSpkLevel(int step);
    int SetPlayLevel(int percent);
    int SetRecordLevel(int percent);
    int GetAdjustLevel(int &mic, int &spk);
    int GetSignalLevel(int &mic, int &spk);
    // The starts return the component's status (0: started); kNotStarted
    // before the component started.
    static constexpr int kNotStarted = 70013;
    int StartRecord(const QString &path);
    int StopRecord();
    int StartAllRecord(const QString &path);
    int StopAllRecord();
    int StartPlay(const QString &path);
    int StopPlay();
    int PausePlay();
    int ResumePlay();
    int PlayBusy();
    int StopBusy();
    int PlayFail();
    int StopFail();
    int PlayDigits(const QString &digits);
    int StopDigits();
    void ShutDown();

    // One record of the component, already copied: decoded into the events.
    void WinProc(const SipEvent &event);

private:
    void ApplyOptions(const SipInitOptions &options);
    int RegisterWith(const QString &server, const QString &user, const QString &password, bool keep);
    void DecodeCallState(int callId, int b, const QString &text);

    SipAgent &agent;
    PjsipEvents &events;
    CallClock &clock;
    NetProbe &net;
    HangupFlag hangupRequested;
    QString firstSalt, secondSalt;
    bool initialized = false;
    int accountId = -1;
    QString server;
    bool earlyReported = false;
    int currentCall = -1;
};
