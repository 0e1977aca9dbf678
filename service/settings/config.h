// config.h - applying the settings: config.ini merged over the settings table, then
// every key pushed to where it acts.
//
// Order of an apply: the service keys, the voice box's parameters and device
// controls (each read back), the reverse-polarity capability, the call keys, the
// other subsystems' keys, and, when softphone control is on and not skipped, the
// softphone block, which ends by reconnecting the softphone. Then the microphone is
// connected to the line. Reports need prompt unless a key is marked always; an
// existing config.ini always asks for reports.
#pragma once
#include "configdevice.h"
#include "configkeys.h"
#include "configvalues.h"
#include "json.h"

#include <QString>
#include <functional>

class CallControl;
class DeviceDetection;

// What an apply reads and writes.
struct ConfigPorts {
    JsonObject &settings;       // the settings table
    ConfigDevice &device;       // the voice box's parameters and controls
    CallControl &call;          // call settings, ignored rings, microphone, caption
    DeviceDetection &detection; // the softphone as the only device
    ConfigValues &values;       // the values other subsystems read
    QString &recordsFolder;     // where recordings go, ends with "/"
    QString configPath;         // config.ini, created empty when missing
};

class ConfigApplier {
public:
    explicit ConfigApplier(ConfigPorts ports) : ports(ports) {}

    // The softphone's part: whether its object exists, and its restart.
    std::function<bool()> softphoneExists = [] { return false; };
    std::function<void()> ReconnectPJSip = [] {};

    void ApplyConfig(bool prompt, bool skipSipBlock);

    // A key of 0 or more is set, else a default above 0; then the value the box
    // kept is reported (0 when it cannot be read). A set that cannot be made skips
    // the report.
    void ApplyDeviceParam(const DeviceKey &key, bool prompt);
    // The same for a device control, reported as label + " 已启用" (reads 1) or " 已禁用".
    void ApplyDeviceCtrl(const DeviceKey &key, bool prompt);

private:
    bool MergeConfigFile();
    void ApplyKeys(const std::vector<ConfigKey> &keys, bool prompt);
    void ApplySoftphoneBlock(bool prompt);
    void IgnoreRingsWhenConfigured();
    void ShowSoftphoneCaption();

    ConfigPorts ports;
};
