/*
 * Passes settings calls to the BoxLine only while it is open; otherwise a write returns false and
 * a read gives nullopt.
 */
#include "boxconfigdevice.h"

#include "boxline.h"

bool BoxConfigDevice::Available()
{
    return box.IsOpen();
}

bool BoxConfigDevice::SetParam(int code, int value)
{
    if (!box.IsOpen())
        return false;
    // The SDK's result is dropped, so true means that the call was made, not that the box accepted
    // the value.
    box.SetParam(code, value);
    return true;
}

bool BoxConfigDevice::SetDevCtrl(int code, int value)
{
    if (!box.IsOpen())
        return false;
    box.SetDevCtrl(code, value);
    return true;
}

std::optional<int> BoxConfigDevice::GetParam(int code)
{
    if (!box.IsOpen())
        return std::nullopt;
    return box.GetParam(code);
}

std::optional<int> BoxConfigDevice::GetDevCtrl(int code)
{
    if (!box.IsOpen())
        return std::nullopt;
    return box.GetDevCtrl(code);
}

bool BoxConfigDevice::ReversePolaritySupported()
{
    // Asked without the IsOpen check: a capability word of zero or less already gives false.
    return box.ReversePolaritySupported();
}
