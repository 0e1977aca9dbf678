// configkeys.h - every configuration key as a row of data: the type of its value,
// its default, the message that reports it and where it acts. A change to a key is
// a change to its row. The tables are applied in the order of the functions below
// (config.h).
#pragma once
#include "json.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

struct ConfigPorts;
struct ConfigValues;

// Where a key's value acts; the type of the reference is the key's type.
template <typename T>
using FieldOf = T &(*)(const ConfigPorts &);
using ConfigField = std::variant<FieldOf<int>, FieldOf<bool>, FieldOf<double>, FieldOf<QString>>;
using ConfigValue = std::variant<int, bool, double, QString>;

// The default of a key, set when the key is absent; KeepValue keeps the value in
// force instead.
struct KeepValue {};
using ConfigDefault = std::variant<KeepValue, int, bool, double, QString>;

// How a key's value is reported. A text may hold several messages, one per line.
enum class Form {
    None,
    Value,        // text + value
    TwoDecimals,  // text + value with two decimals
    OnOff,        // text + "开启" or "关闭"
    OnWhenFalse,  // text + "开启" when the value is false, else "关闭"
    Choice,       // text when true, otherText when false
    WhenTrue,     // text, only when true
    Delay,        // a value above 0: text with %1 replaced by it; else otherText
    TextOrElse,   // a value that is not empty: text + value; else otherText
    WhenEmpty,    // text, only when the value is empty
    WhenNotEmpty, // text (without the value), only when the value is not empty
};

struct ConfigKey {
    const char *key;
    ConfigField field;
    ConfigDefault fallback = KeepValue{};
    Form form = Form::None;
    const char *text = "";
    const char *otherText = "";
    bool always = false; // reported even when the apply does not ask for reports
    // Reported only when this holds (present: the key holds a readable value).
    bool (*when)(const ConfigPorts &ports, bool present) = nullptr;
    // An effect beyond storing the value; runs after storing, before the report.
    void (*rule)(const ConfigPorts &ports, bool present, bool prompt) = nullptr;
    bool secret = false; // the value is never shown or logged
};

// A voice box parameter or device control.
struct DeviceKey {
    const char *key;
    int code;
    int fallback = 0;       // above 0: set when the key is absent or negative
    const char *label = ""; // the read-back is reported as label + value; empty: not reported
    // Reports the value read back with a message of its own instead of the label.
    QString (*readBack)(int value) = nullptr;
};

// In the order they are applied.
const std::vector<ConfigKey> &ServiceKeys();      // filePlayVolumn .. recordSavePath, mediaStateConnect, forceMinWait, outputLines, allowCoreDump
const std::vector<DeviceKey> &DeviceParamKeys();  // the box's parameters
const std::vector<DeviceKey> &DeviceCtrlKeys();   // the box's device controls
const std::vector<ConfigKey> &CallKeys();         // microphone and loudspeaker of the call operations
const std::vector<ConfigKey> &SubsystemKeys();    // recognition, softphone media, tones, device choice
const std::vector<ConfigKey> &SoftphoneKeys();    // the softphone account block

// The messages that report value for key.
QStringList ConfigKeyMessages(const ConfigKey &key, const ConfigValue &value);

// Keys whose values are never shown or logged: the rows marked secret, and whether
// a key is one of them (case ignored). Every question "is this key secret?" of the
// service (the link's masking of logged messages included) asks this.
const QStringList &SecretKeys();
bool IsSecretKey(const QString &key);

// The settings as "key", "value" pairs for a log, the values of secret keys masked.
std::vector<std::pair<QString, QString>> SettingsForLog(const JsonObject &settings);

// The engines' default keys (recognition) from a settings table, empty when
// absent: the recognition test mode applies no settings but these.
void ReadEngineDefaultKeys(const JsonObject &settings, ConfigValues &values);
