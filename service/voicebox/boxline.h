// boxline.h - the USB voice box as a line: opening it and choosing the channel,
// its hook sequences for dialling and hanging up, the audio routings, the
// microphone and the volumes; its events reach call control through the box's
// event table (events.h).
#pragma once
#include "boxchannel.h"
#include "line.h"

#include <QString>
#include <memory>

class CallClock;
class CallControlEvents;
class BoxEvents;
class CZpWindowMsg;
class ServerView;

class BoxLine : public Line, public BoxChannel {
public:
    BoxLine(CallControlEvents &events, CallClock &clock, ServerView &view);
    ~BoxLine() override;

    LineBackend Backend() const override { return VoiceBoxBackend; }
    QString Trying() const override { return "正在检测子佩语音盒..."; }
    QString Found() const override { return "已连接子佩语音盒"; }
    bool HasHook() const override { return true; }

    bool Open(bool prompt) override; // InitVoiceBox
    void Close() override;           // the box's part of CloseDevices
    bool CheckMicIn() override;

    LineResult Dial(const QString &number) override;
    LineResult TakeOffHook() override;
    LineResult ReleaseLine(const HangupContext &context) override;
    LineResult SendDtmf(const QString &) override { return LineResult::NotSupported(); }

    void ConnectMic(bool connect) override;
    void RouteAudio(AudioRoute route, bool idle) override;

    // Recording and playback on the channel (QNV_RecordFile, QNV_PlayFile).
    LineResult StartRecord(RecordKind kind, const QString &path, int &handle) override;
    LineResult StopRecord(RecordKind kind, int handle) override;
    LineResult SetRecordLevel(int handle, int percent) override;
    QString RecordPath(RecordKind kind, int handle) override;
    int MaxRecordPathBytes() const override { return vbox::kRecordPathSize - 1; }
    LineResult StartPlay(const QString &file, bool toLine, int &handle) override;
    LineResult PausePlay(int handle) override;
    LineResult ResumePlay(int handle) override;
    LineResult StopPlay(int handle) override;
    LineResult SetPlayLevel(int handle, int percent) override;

    int SpeakerVolume() override { return GetParam(vbox::ParamSpeakerVolume); }
    LineResult SetSpeakerVolume(int level) override;
    int MicVolume() override { return GetParam(vbox::ParamMicVolume); }
    LineResult SetMicVolume(int level) override;

    // BoxChannel: the SDK on the current channel.
    int SetDevCtrl(int code, int value, bool channelZero = false) override;
    int SetParam(int code, int value) override;
    int General(int code, int value = 0, const QString &text = "0") override;
    int GetDevCtrl(int code) override;
    int GetParam(int code) override;

    // The reverse-polarity capability.
    bool ReversePolaritySupported() const;
    int Channel() const { return channel; }
    // A box was opened and not closed since.
    bool IsOpen() const { return hook != nullptr; }

private:
    void Hook();
    void Unhook();

    CallClock &clock;
    ServerView &view;
    CallControlEvents &lineEvents;
    std::unique_ptr<BoxEvents> events;
    std::unique_ptr<CZpWindowMsg> hook;
    int channel = 0;
};
