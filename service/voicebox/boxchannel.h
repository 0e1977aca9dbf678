// boxchannel.h - the voice box's channel as its event table and line use it: the
// switches, parameters and general operations of the SDK on the current channel,
// named by the codes the box and the service share.
#pragma once
#include "dialhost/voiceboxcodes.h"

#include <QString>

class BoxChannel {
public:
    virtual ~BoxChannel() = default;

    // Each returns the SDK's result.
    virtual int SetDevCtrl(int code, int value, bool channelZero = false) = 0;
    virtual int SetParam(int code, int value) = 0;
    virtual int General(int code, int value = 0, const QString &text = "0") = 0;
    virtual int GetDevCtrl(int code) = 0;
    virtual int GetParam(int code) = 0;

    int HookOff() { return SetDevCtrl(vbox::CtrlHook, 1); }
    int HookOn() { return SetDevCtrl(vbox::CtrlHook, 0); }

    // Asks the box for the state of the line, unless a check is pending; the
    // line-state event answers it.
    void CheckLineState()
    {
        if (lineCheckPending)
            return;
        lineCheckPending = true;
        General(vbox::GenLineCheck, 3000, "0");
    }
    bool lineCheckPending = false;
};
