// detection.h - finding the line: each kind of line is registered once, in the
// order detection tries them (the voice box, then the softphone); the first one
// that opens becomes the active line of call control.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

class CallControl;
class Line;

// Device options: 0 all, 1 and 3 kinds this service cannot drive, 2 the voice box,
// 4 the softphone.
enum DeviceOption { AllDevices = 0, VoiceBoxOption = 2, SoftphoneOption = 4 };

// How detection treats a registered line.
struct DetectionStep {
    DeviceOption option;
    Line *line;
    bool applyConfigWhenFound = false; // the settings are applied again to the opened device
    int waitAfterFailureMs = 0;        // the device needs a pause before the next try
};

class DeviceDetection : public QObject {
    Q_OBJECT
public:
    explicit DeviceDetection(CallControl &call);

    // Adds a line to try, after the ones added before.
    void AddLine(const DetectionStep &step) { steps.push_back(step); }

    // Applies the settings (prompt, skip the softphone block).
    std::function<void(bool prompt, bool skipSipBlock)> applyConfig = [](bool, bool) {};

    // A device option chosen (by the client or in the window); detection follows
    // 500 ms later, or when the running one ends.
    void OptionClick(int index, bool log = true);
    // A serial chosen in the device list: detection at once.
    void SerialClick(int row);

    bool CheckDevice();
    bool CheckDeviceImp();

    // The softphone is the only device: set by the client or the settings.
    bool sipAsDevice = false;

private:
    void StartCheckTick();

    CallControl &call;
    std::vector<DetectionStep> steps;
    QTimer tmrStartCheck;
};
