/*
 * Turns a stored JsonValue into an int, bool, double or text, with nullopt as the answer for
 * anything that does not fit. The readers are independent and keep no state; those for bool and
 * float share Number() for numeric text.
 */
#include "configvalue.h"

#include <cmath>
#include <limits>

namespace {

std::optional<double> Number(const QString &text)
{
    const auto number = DecimalNumber(text);
    // Text whose value is infinite or NaN is dropped here, so callers get finite numbers only.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

bool HasValue(const JsonValue &value)
{
    return !value.IsEmpty() && value.kind() != JsonValue::Kind::Null;
}

} // namespace

std::optional<int> SettingInt(const JsonValue &value)
{
    if (value.IsNumber()) {
        const double number = value.Number();
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined. 3.0 gives 3, while 3.5 and 3000000000 give nullopt.
        if (!std::isfinite(number) || std::trunc(number) != number
            || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(number);
    }
    if (value.IsString()) {
        bool ok = false;
        // Base 10 is fixed, so "010" reads as 10 and not as octal 8.
        const int number = value.String().trimmed().toInt(&ok, 10);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<bool> SettingBool(const JsonValue &value)
{
    if (value.IsBool())
        return value.Bool();
    if (value.IsNumber())
        return value.Number() != 0;
    if (!value.IsString())
        return std::nullopt;
    const QString text = value.String().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Numeric text counts by value, not by its first digit: "0.0" is false, "0.5" is true.
    if (const auto number = Number(text))
        return *number != 0;
    return std::nullopt;
}

std::optional<double> SettingFloat(const JsonValue &value)
{
    if (value.IsNumber())
        return std::isfinite(value.Number()) ? std::optional<double>(value.Number()) : std::nullopt;
    if (value.IsString())
        return Number(value.String());
    return std::nullopt;
}

std::optional<QString> SettingText(const JsonValue &value)
{
    if (!HasValue(value))
        return std::nullopt;
    return value.Text();
}
