// device.h - the voice box: opening it, choosing the channel, its switches and
// volumes, and the event hook that brings its events to the event handler.
#pragma once
#include "voiceboxline.h"

#include <QString>
#include <memory>

class CallControl;
class BoxEvents;
class CZpWindowMsg;

class VoiceBoxDevice : public VoiceBoxLine {
public:
    explicit VoiceBoxDevice(CallControl &call);
    ~VoiceBoxDevice() override;

    bool InitVoiceBox(bool prompt) override;
    void CloseDevices() override;
    bool CheckMicIn() override;
    void CheckLineState() override;

    void SetDevCtrl(int code, int value, bool channelZero = false) override;
    void SetParam(int code, int value) override;
    void General(int code, int value = 0, const QString &text = "0") override;
    int GetDevCtrl(int code) const;
    int GetParam(int code) const;

    int GetSpkVolumn();
    void SetSpkVolumn(int level);
    int GetMicVolumn();
    void SetMicVolumn(int level);

    // The reverse-polarity capability (bit 11 of the capability word).
    bool ReversePolaritySupported() const;

    int Channel() const { return channel; }
    // A box was opened and not closed since.
    bool IsOpen() const { return hook != nullptr; }
    bool lineCheckPending = false;

private:
    void Hook();
    void Unhook();

    CallControl &call;
    std::unique_ptr<BoxEvents> events;
    std::unique_ptr<CZpWindowMsg> hook;
    int channel = 0;
};
