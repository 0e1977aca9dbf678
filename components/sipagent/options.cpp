#include "options.h"

#include "agent.h"
#include "status.h"

#include <charconv>

namespace sipagent {

namespace {

bool wholeNumber(std::string_view text, int &out)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0)
        return false;
    out = value;
    return true;
}

} // namespace

int setAgentOption(AgentOptions &options, std::string_view name, std::string_view value)
{
    if (name == "noRtpTimeout")
        return wholeNumber(value, options.noRtpTimeoutSeconds) ? Ok : InvalidArgument;
    return NotFound;
}

} // namespace sipagent
