#include "options.h"

#include <algorithm>
#include <cctype>

namespace sipagent {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    return lower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

bool setExtraOption(ExtraOptions &options, const std::string &name, const std::string &value)
{
    if (name == "srtp") {
        const std::string mode = lower(value);
        if (mode == "off" || mode.empty())
            options.srtp = SrtpMode::Off;
        else if (mode == "offer")
            options.srtp = SrtpMode::Offer;
        else if (mode == "require")
            options.srtp = SrtpMode::Require;
        else
            return false;
        return true;
    }
    if (name == "stunServer") {
        if (value.find_first_of(" \t;<>@") != std::string::npos)
            return false;
        options.stunServer = value;
        return true;
    }
    if (name == "fromPort") {
        const std::string on = lower(value);
        if (on != "on" && on != "off")
            return false;
        options.fromPort = on == "on";
        return true;
    }
    if (name == "caFile") {
        options.caFile = value;
        return true;
    }
    return false;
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
