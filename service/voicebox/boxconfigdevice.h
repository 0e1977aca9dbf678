// boxconfigdevice.h - the voice box as the settings see it: parameter and control
// calls fail while no box is open (the library then answers nothing the box kept).
#pragma once
#include "configdevice.h"

class BoxLine;

class BoxConfigDevice : public ConfigDevice {
public:
    explicit BoxConfigDevice(BoxLine &box) : box(box) {}

    bool Available() override;
    bool SetParam(int code, int value) override;
    bool SetDevCtrl(int code, int value) override;
    std::optional<int> GetParam(int code) override;
    std::optional<int> GetDevCtrl(int code) override;
    bool ReversePolaritySupported() override;

private:
    BoxLine &box;
};
