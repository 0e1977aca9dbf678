// configdevice.h - what applying the settings asks of the line's device: numeric
// parameters and device controls of the current channel, and a capability.
#pragma once
#include <optional>

class ConfigDevice {
public:
    virtual ~ConfigDevice() = default;

    // False while there is no device to apply to (no box open): its keys are then
    // skipped, set and report alike.
    virtual bool Available() = 0;
    // False when the call could not be made.
    virtual bool SetParam(int code, int value) = 0;
    virtual bool SetDevCtrl(int code, int value) = 0;
    // nullopt when the read could not be made.
    virtual std::optional<int> GetParam(int code) = 0;
    virtual std::optional<int> GetDevCtrl(int code) = 0;
    // Reverse-polarity detection (capability bit 11).
    virtual bool ReversePolaritySupported() = 0;
};
