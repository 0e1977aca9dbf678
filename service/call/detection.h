// detection.h - finding the line back-end: the voice box, then the softphone.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

class CallControl;
class VoiceBoxLine;

// Device options: 0 all, 1 and 3 kinds this service cannot drive, 2 the voice box,
// 4 the softphone.
enum DeviceOption { AllDevices = 0, VoiceBoxOption = 2, SoftphoneOption = 4 };

class DeviceDetection : public QObject {
    Q_OBJECT
public:
    DeviceDetection(CallControl &call, VoiceBoxLine &box);

    // Applies the settings (prompt, skip the softphone block).
    std::function<void(bool prompt, bool skipSipBlock)> applyConfig = [](bool, bool) {};
    // Starts the softphone; true when it works. None exists yet.
    std::function<bool()> initSoftphone = [] { return false; };

    // A device option chosen (by the client or in the window); detection follows
    // 500 ms later, or when the running one ends.
    void OptionClick(int index, bool log = true);
    // A serial chosen in the device list: detection at once.
    void SerialClick(int row);

    bool CheckDevice();
    bool CheckDeviceImp();

    bool sipAsDevice = false;

private:
    void StartCheckTick();

    CallControl &call;
    VoiceBoxLine &box;
    QTimer tmrStartCheck;
};
