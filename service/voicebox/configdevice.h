// configdevice.h - what applying the settings asks of the voice box: numeric
// parameters and device controls of the current channel, and a capability.
#pragma once
#include <optional>

class ConfigDevice {
public:
    virtual ~ConfigDevice() = default;

    // False when the call could not be made.
    virtual bool SetParam(int code, int value) = 0;
    virtual bool SetDevCtrl(int code, int value) = 0;
    // nullopt when the read could not be made.
    virtual std::optional<int> GetParam(int code) = 0;
    virtual std::optional<int> GetDevCtrl(int code) = 0;
    // Reverse-polarity detection (capability bit 11).
    virtual bool ReversePolaritySupported() = 0;
};

class VoiceBoxDevice;

// The voice box through the device; parameter and control calls fail while no box
// is open (the library then answers nothing the box kept).
class BoxConfigDevice : public ConfigDevice {
public:
    explicit BoxConfigDevice(VoiceBoxDevice &box) : box(box) {}

    bool SetParam(int code, int value) override;
    bool SetDevCtrl(int code, int value) override;
    std::optional<int> GetParam(int code) override;
    std::optional<int> GetDevCtrl(int code) override;
    bool ReversePolaritySupported() override;

private:
    VoiceBoxDevice &box;
};
