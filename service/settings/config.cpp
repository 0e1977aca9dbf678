#include "config.h"

#include "callcontrol.h"
#include "configfile.h"
#include "configvalue.h"
#include "detection.h"
#include "log.h"
#include "startup.h"

#include <QFile>

namespace {

// A ring threshold of exactly this value makes the service ignore rings until it
// restarts.
const char kRingThresholdKey[] = "ringThreshold";
constexpr int kIgnoreRingsThreshold = 15;
const char kSipCaptionMark[] = "sip模式";

bool CreateEmpty(const QString &path)
{
    QFile file(path);
    // NewOnly makes the open fail if the file has appeared since the existence check, so it is
    // never truncated.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

void ConfigApplier::ApplyConfig(bool prompt, bool skipSipBlock)
{
    VerboseLine("Enter ApplyConfig");
    // An existing config.ini turns the messages on even when the caller passed prompt as false,
    // and also when the file could not be loaded.
    if (MergeConfigFile())
        prompt = true;

    ApplyKeys(ServiceKeys(), prompt);
    for (const DeviceKey &key : DeviceParamKeys())
        ApplyDeviceParam(key, prompt);
    IgnoreRingsWhenConfigured();
    for (const DeviceKey &key : DeviceCtrlKeys())
        ApplyDeviceCtrl(key, prompt);
    showMsg(QString("设备反极检测支持:") + (ports.device.ReversePolaritySupported() ? "支持" : "不支持"), prompt);

    ApplyKeys(CallKeys(), prompt);
    // Set between the two groups, so it replaces whatever an earlier pass or CallKeys left there,
    // while SubsystemKeys still run after it.
    ports.values.localProfile = {true, true, 200};
    ApplyKeys(SubsystemKeys(), prompt);
    if (ports.call.ActiveLine().SoftphoneControl() && !skipSipBlock)
        ApplySoftphoneBlock(prompt);

    // The microphone is connected first in every case and disconnected again only when the device
    // is a softphone that exists.
    ports.call.ConnectMicToLine(true);
    if (ports.detection.sipAsDevice) {
        ShowSoftphoneCaption();
        if (softphoneExists())
            ports.call.ConnectMicToLine(false);
    }
    VerboseLine("Leave ApplyConfig");
}

// True when config.ini exists (its keys are then merged); a missing one is created empty.
bool ConfigApplier::MergeConfigFile()
{
    if (!QFile::exists(ports.configPath)) {
        if (!CreateEmpty(ports.configPath))
            TraceLine("配置文件创建失败:" + ports.configPath);
        // False even after a successful creation: an empty file has nothing to merge, and prompt
        // stays as the caller chose.
        return false;
    }
    if (const auto table = LoadConfig(ports.configPath))
        MergeConfig(*table, ports.settings);
    else
        TraceLine("配置文件读取失败:" + ports.configPath);
    return true;
}

void ConfigApplier::ApplyKeys(const std::vector<ConfigKey> &keys, bool prompt)
{
    for (const ConfigKey &key : keys) {
        std::visit(
            [&](auto field) {
                // A reference into ports, so the assignments below take effect at once. With
                // neither a setting nor a fallback of the field's type, the field keeps its
                // previous value.
                auto &target = field(ports);
                using T = std::decay_t<decltype(target)>;
                const std::optional<T> value = ReadSetting<T>(ports.settings, key.key);
                if (value)
                    target = *value;
                else if (const T *fallback = std::get_if<T>(&key.fallback))
                    target = *fallback;
                // The rule runs after the field is set and before the messages are built, so a
                // value it changes is shown as changed. It is also told whether the setting was
                // present.
                if (key.rule)
                    key.rule(ports, value.has_value(), prompt);
                // This condition only silences the message; the value is already applied.
                if (key.when && !key.when(ports, value.has_value()))
                    return;
                for (const QString &text : ConfigKeyMessages(key, ConfigValue(target)))
                    showMsg(text, prompt || key.always);
            },
            key.field);
    }
}

namespace {

enum class DeviceKind { Param, Ctrl };

// Sets the key's value (or its default) and reads back what the box kept; nullopt
// when the set could not be made.
std::optional<int> SetAndReadBack(ConfigDevice &device, DeviceKind kind, const DeviceKey &key, const JsonObject &settings)
{
    // -1 stands for a missing entry, and a negative entry is treated the same: both use the
    // fallback.
    const int configured = ReadSetting<int>(settings, key.key).value_or(-1);
    const int value = configured >= 0 ? configured : key.fallback;
    // An explicit 0 is written, but a fallback of 0 is not: with no entry and fallback 0 the
    // device keeps its value, which is only read. With no entry and fallback 5, 5 is written.
    if (value > 0 || configured >= 0) {
        const bool set = kind == DeviceKind::Param ? device.SetParam(key.code, value) : device.SetDevCtrl(key.code, value);
        if (!set)
            return std::nullopt;
    }
    const auto read = kind == DeviceKind::Param ? device.GetParam(key.code) : device.GetDevCtrl(key.code);
    // A value that can't be read back is reported as 0; nullopt is kept for a failed set.
    return read.value_or(0);
}

} // namespace

void ConfigApplier::ApplyDeviceParam(const DeviceKey &key, bool prompt)
{
    if (!ports.device.Available())
        return;
    const auto kept = SetAndReadBack(ports.device, DeviceKind::Param, key, ports.settings);
    if (!kept)
        return;
    // A key's own formatter takes precedence over the label; with neither, the value is set
    // silently.
    if (key.readBack)
        showMsg(key.readBack(*kept), prompt);
    else if (*key.label)
        showMsg(key.label + QString::number(*kept), prompt);
}

void ConfigApplier::ApplyDeviceCtrl(const DeviceKey &key, bool prompt)
{
    if (!ports.device.Available())
        return;
    const auto kept = SetAndReadBack(ports.device, DeviceKind::Ctrl, key, ports.settings);
    // Only a read-back of exactly 1 shows as enabled; any other value shows as disabled.
    if (kept && *key.label)
        showMsg(key.label + QString(*kept == 1 ? " 已启用" : " 已禁用"), prompt);
}

void ConfigApplier::IgnoreRingsWhenConfigured()
{
    if (ReadSetting<int>(ports.settings, kRingThresholdKey) == kIgnoreRingsThreshold)
        ports.call.IgnoreRings();
}

void ConfigApplier::ApplySoftphoneBlock(bool prompt)
{
    ApplyKeys(SoftphoneKeys(), prompt);
    if (ports.values.localSipMode) {
        showMsg("sip客户端使用内网语音设备直连模式", true);
        // Cleared after ApplyKeys has filled them and before the reconnect, so the direct mode
        // runs without an account, and the caption built later shows an empty one.
        ports.values.softPhoneUserName.clear();
        ports.values.softPhonePassword.clear();
    } else {
        showMsg("sip客户端使用sip服务器帐户模式", true);
    }
    ReconnectPJSip();
}

void ConfigApplier::ShowSoftphoneCaption()
{
    QString &caption = ports.call.view.captionSuffix;
    // The mark shows that the suffix was already added, so applying the configuration again does
    // not append it twice.
    if (caption.contains(kSipCaptionMark))
        return;
    caption += " 版本:" + QString::number(DIALHOST_REVISION) + " " + kSipCaptionMark + ", 帐户:" + ports.values.softPhoneUserName;
    ports.call.view.Changed();
}
