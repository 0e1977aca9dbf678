// recording.h - what the box's event table and line are tested against: the
// channel's SDK calls and call control's events, each written down as text.
#pragma once
#include "boxchannel.h"
#include "callcontrolevents.h"

#include <QStringList>

// Records the SDK calls made on the channel as "ctrl 2=1", "param 51=3",
// "general 85 3000", "ctrl0 5=0" (channel 0).
class RecordingChannel : public BoxChannel {
public:
    QStringList calls;
    int micPlugged = 1;

    int SetDevCtrl(int code, int value, bool channelZero = false) override
    {
        calls << QString("ctrl%1 %2=%3").arg(channelZero ? "0" : "").arg(code).arg(value);
        return 0;
    }
    int SetParam(int code, int value) override
    {
        calls << QString("param %1=%2").arg(code).arg(value);
        return 0;
    }
    int General(int code, int value = 0, const QString &text = "0") override
    {
        calls << QString("general %1 %2%3").arg(code).arg(value).arg(text == "0" ? "" : " " + text);
        return 0;
    }
    int GetDevCtrl(int code) override { return code == vbox::CtrlMicPlugged ? micPlugged : 0; }
    int GetParam(int) override { return 0; }
};

// Call control as a line sees it, recording each event.
class RecordingEvents : public CallControlEvents {
public:
    CallControlState state;
    CallSettings settings;
    QStringList events;
    bool deviceLostAfterBreak = false;

    const CallControlState &State() const override { return state; }
    const CallSettings &Settings() const override { return settings; }
    void DeviceReady(int serial, const QString &kind) override { events << QString("ready %1 %2").arg(serial).arg(kind); }
    bool CheckMicIn() override { return events << "check mic", true; }
    void Ringing() override { events << "ringing"; }
    void CallerNumber(const QString &number) override { events << "caller " + number; }
    void HandsetLifted() override { events << "lifted"; }
    void LineIdle() override { events << "idle"; }
    void Dialled() override { events << "dialled"; }
    void FarAnswered() override { events << "answered"; }
    void FarHungUp() override { events << "far hung up"; }
    bool LineBroken() override { return events << "broken", deviceLostAfterBreak; }
    void DeviceLost() override { events << "lost"; }
    void Registered(int readyAfterMs) override { events << QString("registered %1").arg(readyAfterMs); }
    void RegistrationRefused(bool refused) override { events << QString("refused %1").arg(refused); }
    void CallFailed(bool restartFirst) override { events << QString("call failed %1").arg(restartFirst); }
    void ConversationEnded() override { events << "conversation ended"; }
    void HangupRequested(bool requested) override { events << QString("hang-up asked %1").arg(requested); }
    void LevelsChanged(int spk, int mic) override { events << QString("levels %1 %2").arg(spk).arg(mic); }
    void Dtmf(const QString &digits) override { events << "dtmf " + digits; }
    void MicPlugged(bool in) override { events << QString("plugged %1").arg(in); }
    void FilePlayed() override { events << "played"; }
    void Silence() override { events << "silence"; }
    void StopDialRecord() override { events << "dial record stopped"; }
    void TakeOver(Line &) override { events << "take over"; }
    bool IsActive(const Line &) const override { return false; }
    void AccountDown() override { events << "account down"; }
    void CallRinging() override { events << "ringing far end"; }
    void DeviceStarted(const QString &kind, bool success) override { events << QString("started %1 %2").arg(kind).arg(success); }
    void NoMicrophone() override { events << "no microphone"; }
    void TestLoginResult(int account, bool success) override { events << QString("test login %1 %2").arg(account).arg(success); }
    void HangUpRefused() override { events << "hang-up refused"; }
    void PlayedFile(const QString &file) override { events << "played " + file; }
    void RecordingFailed() override { events << "recording failed"; }
    void Redial(const QString &number) override { events << "redial " + number; }
    void CallWentOut() override { events << "went out"; }
    void CallConnected() override { events << "connected"; }
    void CallDisconnected() override { events << "disconnected"; }
    void ConnectFailed(Line &, int reason, const QString &message) override
    {
        events << QString("connect failed %1 %2").arg(reason).arg(message);
    }
    void ConnectMicToLine(bool connect) override { events << QString("mic %1").arg(connect); }
};
