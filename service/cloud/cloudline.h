// cloudline.h - the cloud call-centre as a line: calls placed and cleared by the
// cloud services (cloudapi.h), and the phone-state poll that follows a call in
// place of call-state events.
//
// It is not tried by detection on its own: the softphone line hands over to it
// when its server setting is a 7-character account-set selector, and this line
// then becomes the active one. It reports to call control through CallControlEvents
// alone, its calls as the softphone does (CallWentOut, CallDisconnected,
// ConnectFailed). The PC carries
// no audio: microphone, levels, tones and DTMF do nothing, and the provider keeps
// the recording (RecordingUrl).
#pragma once
#include "cloudapi.h"
#include "cloudtransport.h"
#include "line.h"

class CallClock;
class DeferredQueue;
class CallControlEvents;
class CountdownBox;
struct ConfigValues;

class CloudLine : public Line {
public:
    struct Ports {
        CallControlEvents &events;
        DeferredQueue &deferred; // the poll's steps
        ConfigValues &values;
        CountdownBox &box;
        CallClock &clock;
    };
    explicit CloudLine(Ports ports);
    ~CloudLine() override;

    // The cloud start for agent: the account set, the desktop client, the
    // sign-in or seat binding. True once the line is ready.
    bool InitCloudPhone(const QString &agent, const QString &password);
    // The phone-state poll: expected is a list such as "|1|4|".
    void MHCheckState(const QString &expected, int checks, int interval);
    // The call-centre's desktop client runs, or was started now (the path setting;
    // without one it is not used and counts as running).
    bool StartDesktopClient();
    // The cloud line's part of releasing everything: no poll, no seat.
    void Release();

    // Line.
    LineBackend Backend() const override { return SoftphoneBackend; }
    QString Trying() const override { return "正在检测SIP软电话"; }
    QString Found() const override { return "已检测到SIP软电话"; }
    bool SoftphoneControl() const override { return true; }
    bool Open(bool prompt) override;
    void Close() override {}
    // From the cloud start to the release.
    bool HasDevice() const override { return started; }
    void Reconnect() override { Open(false); }
    void ShowCallFailure(int reason, const QString &message) override;
    bool CheckMicIn() override { return true; }
    LineResult Dial(const QString &number) override;
    HangupFlow EndCall(const HangupContext &context) override;
    LineResult SendDtmf(const QString &) override { return LineResult::Success(); }
    void ConnectMic(bool) override {}
    void RouteAudio(AudioRoute, bool) override {}
    int SpeakerVolume() override;
    LineResult SetSpeakerVolume(int level) override;
    int MicVolume() override;
    LineResult SetMicVolume(int level) override;
    void CallPlaced() override;
    void ConversationBegun() override;
    QString RecordingUrl() override;
    int RecordedSeconds() override;

private:
    // The failed call, as the service reported it.
    void CallFailed(int reason, const QString &message);
    // The agent's state as the service answers it (callback: the call's status).
    int PhoneState();
    // Ends the poll running: its pending step is cancelled, and a step waiting
    // for its answer finds itself superseded and does nothing.
    void StopPoll();
    void PollNow(const QString &expected, int checks);

    Ports p;
    HttpCloudTransport transport;
    CloudApi api;
    bool started = false;
    QString agentNumber;         // the seat's work number, or the phone the callback service rings
    unsigned pollGeneration = 0; // the poll started last; a step of an older one stops
};
