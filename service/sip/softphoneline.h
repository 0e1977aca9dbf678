// softphoneline.h - the SIP softphone as a line: the wrapper cPjsip (one object at
// a time, replaced on every reconnect), the account registration, and the
// handlers of the wrapper's call events.
//
// The line has no hook: calls are answered and ended by message, the softphone's
// hang-up and dial spacing and its settings block are in force while it is active,
// and the agent's levels live in the line state (spkLevel, micLevel).
//
// Files: softphoneline.cpp (the line), registration.cpp (InitPjsip ..
// OnRegState), callevents.cpp (OnRing .. OnError).
#pragma once
#include "line.h"
#include "pjsip.h"
#include "sipagent.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

class CallClock;
class DeferredQueue;
class CallControlEvents;
class CountdownBox;
class NetProbe;
struct ConfigValues;

class SoftphoneLine : public Line, public PjsipEvents {
public:
    // accountSetLine: the line that takes over when the server setting names a
    // cloud account set (a 7-character selector); without one such a setting
    // opens nothing.
    // deferred: the queue of the line's own commands (the rejection of a call,
    // the restart).
    SoftphoneLine(CallControlEvents &events, DeferredQueue &deferred, ConfigValues &values, SipAgent &agent, NetProbe &net,
                  CountdownBox &box, CallClock &clock, Line *accountSetLine = nullptr);
    ~SoftphoneLine() override;

    // Line.
    LineBackend Backend() const override { return SoftphoneBackend; }
    QString Trying() const override { return "正在检测SIP软电话"; }
    QString Found() const override { return "已检测到SIP软电话"; }
    bool SoftphoneControl() const override { return true; }
    bool Open(bool prompt) override;
    void Close() override;
    bool HasDevice() const override { return pjsip != nullptr; }
    void Reconnect() override { ReconnectPJSip(); }
    bool CheckMicIn() override { return true; }
    LineResult Dial(const QString &number) override;
    LineResult Answer() override;
    HangupFlow EndCall(const HangupContext &context) override;
    LineResult SendDtmf(const QString &digits) override;
    void ConnectMic(bool connect) override;
    void RouteAudio(AudioRoute route, bool idle) override;
    LineResult StartTone(Tone tone, const QString &digits = {}) override;
    LineResult StopTone(Tone tone) override;
    void SetToneLevel() override;
    int SpeakerVolume() override;
    LineResult SetSpeakerVolume(int level) override;
    int MicVolume() override;
    LineResult SetMicVolume(int level) override;
    LineResult StartRecord(RecordKind kind, const QString &path, int &handle) override;
    LineResult StopRecord(RecordKind kind, int handle) override;
    LineResult StartPlay(const QString &file, bool toLine, int &handle) override;
    LineResult PausePlay(int handle) override;
    LineResult ResumePlay(int handle) override;
    LineResult StopPlay(int handle) override;
    LineResult SetPlayLevel(int handle, int percent) override;

    // Registration.
    bool InitPjsip();
    bool InitDevicePjsip();
    void ReconnectPJSip();
    // The account id of a test registration, 0 when none was submitted.
    int DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password);
    // Logs out a test account; false (nothing done) for any other id.
    bool DoSipLogout(int accId);

    // The softphone's part of releasing everything: log out, shut down, drop.
    void Release();
    // The playback level of the client's setPlayVolumn.
    void SetPlayVolumn(int percent);
    // The window's volume buttons: one step up or down, then the levels the
    // component reports.
    void StepVolume(bool speaker, int delta);

    // The wrapper; null before the first start and after a release.
    cPjsip *Phone() { return pjsip.get(); }
    int MainAccount() const { return mainAccount; }
    int SipPort() const { return sipPort; }
    bool SipInitialised() const { return sipInitialised; }

    // PjsipEvents.
    void OnRing(const QString &number, int callId) override;
    void OnDial(const QString &text) override;
    void OnFailConnected(const QString &text, int callId, int reason, const QString &message) override;
    void OnEarlyConnected(const QString &text, int callId) override;
    void OnRegState(int accountId, int code, const QString &text) override;
    void OnConnected(const QString &text, int callId) override;
    void OnDisconnected(const QString &text, int callId) override;
    void OnDTMF(int callId, const QString &digit) override;
    void OnFilePlayed(const QString &file) override;
    void OnError(const QString &text) override;

private:
    // Keeps replaced wrappers alive while a wrapper call or event is on the stack.
    class InUse {
    public:
        explicit InUse(SoftphoneLine &line) : line(line) { ++line.inUse; }
        ~InUse();

    private:
        SoftphoneLine &line;
    };

    void DropPhone();
    void Dispatch(const SipEvent &event);
    SipInitOptions InitOptions() const;
    QString IniPath() const;
    void CheckGateway(const QString &server, const QString &user);
    void RedialAfterRegistration();
    bool EndOfRejectedCall(int id, int reason);
    QString AccountText(const QString &server, const QString &user, int id) const;

    CallControlEvents &events;
    DeferredQueue &deferred;
    ConfigValues &values;
    SipAgent &agent;
    NetProbe &net;
    CountdownBox &box;
    CallClock &clock;
    Line *accountSetLine;

    std::unique_ptr<cPjsip> pjsip;
    std::vector<std::unique_ptr<cPjsip>> retired;
    int inUse = 0;

    bool sipInitialised = false;
    int sipPort = 0;
    int mainAccount = -1;
    std::map<int, QString> sipTestAccounts;
    int registerRetryCount = 0;
    QString gatewayHost;
    int gatewayChannel = 0;
    int callId = -1;
    // The incoming call rejected without the client hearing of it: its end is
    // not reported either.
    int rejectedCall = -1;
};
