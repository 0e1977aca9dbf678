#include "options.h"

#include "agent.h"
#include "status.h"

#include <algorithm>
#include <cctype>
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

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool srtpMode(std::string_view text, SrtpMode &out)
{
    const std::string mode = lower(text);
    if (mode == "off" || mode.empty())
        out = SrtpMode::Off;
    else if (mode == "offer")
        out = SrtpMode::Offer;
    else if (mode == "require")
        out = SrtpMode::Require;
    else
        return false;
    return true;
}

bool onOff(std::string_view text, bool &out)
{
    const std::string value = lower(text);
    if (value != "on" && value != "off")
        return false;
    out = value == "on";
    return true;
}

bool hostAndPort(std::string_view text, std::string &out)
{
    if (text.find_first_of(" \t;<>@") != std::string_view::npos)
        return false;
    out = std::string(text);
    return true;
}

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    return lower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

int setAgentOption(AgentOptions &options, std::string_view name, std::string_view value)
{
    bool taken = false;
    if (name == "noRtpTimeout")
        taken = wholeNumber(value, options.noRtpTimeoutSeconds);
    else if (name == "srtp")
        taken = srtpMode(value, options.srtp);
    else if (name == "stunServer")
        taken = hostAndPort(value, options.stunServer);
    else if (name == "caFile")
        taken = (options.caFile = std::string(value), true);
    else if (name == "fromPort")
        taken = onOff(value, options.fromPort);
    else
        return NotFound;
    return taken ? Ok : InvalidArgument;
}

std::optional<ServerAddress> parseServerAddress(const std::string &text)
{
    ServerAddress out;
    std::string rest = text;
    if (startsWithNoCase(rest, "sips:")) {
        out.scheme = "sips";
        rest.erase(0, 5);
    } else if (startsWithNoCase(rest, "sip:")) {
        rest.erase(0, 4);
    }
    const size_t params = rest.find(';');
    out.hostPort = rest.substr(0, params);
    out.parameters = params == std::string::npos ? std::string() : rest.substr(params);
    if (out.hostPort.empty() || out.hostPort.front() == ':' ||
        out.hostPort.find_first_of(" \t<>@") != std::string::npos)
        return std::nullopt;
    return out;
}

std::string ServerAddress::identity(const std::string &user) const
{
    return scheme + ":" + user + "@" + hostPort;
}

std::string ServerAddress::registrar() const
{
    return scheme + ":" + hostPort + parameters;
}

} // namespace sipagent
