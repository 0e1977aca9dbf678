// voiceboxline.h - what the call operations ask of the voice box line. The voice
// box back-end implements it; every call works on the current channel unless
// channelZero is given.
#pragma once
#include <QString>

class VoiceBoxLine {
public:
    virtual ~VoiceBoxLine() = default;

    virtual bool InitVoiceBox(bool prompt) = 0;
    virtual void CloseDevices() = 0;
    virtual bool CheckMicIn() = 0;
    virtual void CheckLineState() = 0;

    virtual void SetDevCtrl(int code, int value, bool channelZero = false) = 0;
    virtual void SetParam(int code, int value) = 0;
    virtual void General(int code, int value = 0, const QString &text = "0") = 0;

    // Control 2: 1 takes the line off-hook, 0 puts it on-hook.
    void HookOff() { SetDevCtrl(2, 1); }
    void HookOn() { SetDevCtrl(2, 0); }
};
