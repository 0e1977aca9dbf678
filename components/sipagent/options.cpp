#include "options.h"

#include <charconv>

namespace sipagent {

namespace {

// Whole number 0 or more, nothing else.
bool wholeNumber(const std::string &text, int &out)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 0)
        return false;
    out = value;
    return true;
}

} // namespace

bool setExtraOption(ExtraOptions &options, const std::string &name, const std::string &value)
{
    if (name == "noRtpTimeout")
        return wholeNumber(value, options.noRtpTimeoutSeconds);
    return false;
}

} // namespace sipagent
