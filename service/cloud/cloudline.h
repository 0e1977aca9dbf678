// cloudline.h - the cloud call-centre as a line: the softphone wrapper in cloud
// mode, whose calls are placed and cleared by the cloud services (cloudapi.h),
// and the phone-state poll that follows a call in place of call-state events.
//
// It is not tried by detection on its own: the softphone line hands over to it
// when its server setting is a 7-character account-set selector, and this line
// then becomes the active one. Its events are the softphone's handlers
// (PjsipEvents), as for a SIP call. The PC carries no audio: microphone, levels,
// tones and DTMF do nothing, and the provider keeps the recording (RecordingUrl).
#pragma once
#include "cloudapi.h"
#include "cloudtransport.h"
#include "line.h"
#include "pjsip.h"

#include <memory>

class CallClock;
class CallControl;
class CountdownBox;
class NetProbe;
class SipAgent;
struct ConfigValues;

class CloudLine : public Line, public CloudCalls {
public:
    struct Ports {
        CallControl &call;
        ConfigValues &values;
        SipAgent &agent;
        NetProbe &net;
        CountdownBox &box;
        CallClock &clock;
        PjsipEvents &events; // the softphone's call-event handlers
    };
    explicit CloudLine(Ports ports);
    ~CloudLine() override;

    // The cloud start: a wrapper in cloud mode for agent, the account set, the
    // desktop client, the sign-in or seat binding. True once the line is ready.
    bool InitCloudPhone(const QString &agent, const QString &password);
    // The phone-state poll: expected is a list such as "|1|4|".
    void MHCheckState(const QString &expected, int checks, int interval);
    // The failure boxes of a failed cloud call (the softphone's failure handler).
    void ShowCallFailure(int reason, const QString &message);
    // The call-centre's desktop client runs, or was started now (the path setting;
    // without one it is not used and counts as running).
    bool StartDesktopClient();
    // The cloud line's part of releasing everything: no poll, no wrapper.
    void Release();

    CloudApi &Api() { return api; }
    HttpCloudTransport &Transport() { return transport; }
    cPjsip *Phone() { return phone.get(); }

    // Line.
    LineBackend Backend() const override { return SoftphoneBackend; }
    QString Trying() const override { return "正在检测SIP软电话"; }
    QString Found() const override { return "已检测到SIP软电话"; }
    bool SoftphoneControl() const override { return true; }
    bool Open(bool prompt) override;
    void Close() override {}
    bool HasDevice() const override { return phone != nullptr; }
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

    // CloudCalls.
    int CallOut(const QString &agent, const QString &number, QString &message) override;
    void SignIn(const QString &agent) override;
    void CancelCall() override;
    int PhoneState() override;

private:
    // Ends the poll running: its pending step is cancelled, and a step waiting
    // for its answer finds itself superseded and does nothing.
    void StopPoll();
    void PollNow(const QString &expected, int checks);

    Ports p;
    HttpCloudTransport transport;
    CloudApi api;
    std::unique_ptr<cPjsip> phone;
    std::unique_ptr<cPjsip> previous; // the replaced wrapper, kept while a call of it may be on the stack
    unsigned pollGeneration = 0;      // the poll started last; a step of an older one stops
};
