/*
 * Passes settings calls to the VoiceBoxDevice once the SDK library is loaded; before that a write
 * returns false and a read gives nullopt.
 */
#include "configdevice.h"

#include "device.h"
#include "sdk.h"

bool BoxConfigDevice::SetParam(int code, int value)
{
    if (!VoiceBoxSdk::Loaded())
        return false;
    // The device's setter returns nothing, so true says that the call was made, not that the box
    // took the value.
    box.SetParam(code, value);
    return true;
}

bool BoxConfigDevice::SetDevCtrl(int code, int value)
{
    if (!VoiceBoxSdk::Loaded())
        return false;
    box.SetDevCtrl(code, value);
    return true;
}

std::optional<int> BoxConfigDevice::GetParam(int code)
{
    if (!VoiceBoxSdk::Loaded())
        return std::nullopt;
    return box.GetParam(code);
}

std::optional<int> BoxConfigDevice::GetDevCtrl(int code)
{
    if (!VoiceBoxSdk::Loaded())
        return std::nullopt;
    return box.GetDevCtrl(code);
}

bool BoxConfigDevice::ReversePolaritySupported()
{
    return box.ReversePolaritySupported();
}
