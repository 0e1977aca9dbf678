// configvalue.h - one setting read as the type its key needs.
//
// Settings hold text (from config.ini) or JSON values (from setConfig). Numbers and
// booleans are converted when read:
// - int: a JSON number without a fraction, or a whole decimal number as text
//   (blanks around it allowed), within 32 bits;
// - bool: a JSON boolean, a JSON number, or the text "True"/"False" (any case) or
//   a number (0 is false, any other number true);
// - float: a JSON number, or a decimal number as text (DecimalNumber: no
//   hexadecimal, no "inf");
// - text: a string as it is, a number or boolean as its text.
// A missing value, null, an object, an array or a text that does not fit the type
// reads as nullopt: the key counts as absent.
#pragma once
#include "json.h"

#include <QString>
#include <optional>

std::optional<int> SettingInt(const JsonValue &value);
std::optional<bool> SettingBool(const JsonValue &value);
std::optional<double> SettingFloat(const JsonValue &value);
std::optional<QString> SettingText(const JsonValue &value);

// The setting under key as T (int, bool, double or QString).
template <typename T>
std::optional<T> ReadSetting(const JsonObject &settings, const QString &key)
{
    const JsonValue value = settings.Value(key);
    if constexpr (std::is_same_v<T, int>)
        return SettingInt(value);
    else if constexpr (std::is_same_v<T, bool>)
        return SettingBool(value);
    else if constexpr (std::is_same_v<T, double>)
        return SettingFloat(value);
    else
        return SettingText(value);
}
