/*
 * Turns option text into typed settings, and splits a server address into scheme, host with port,
 * and parameters, from which the identity and registrar URIs are built. Each option parser writes
 * its output only on success, so a refused value leaves the earlier setting in place.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace sipagent {

namespace {

// Whole number 0 or more, nothing else.
bool wholeNumber(const std::string &text, int &out)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Stopping before the end refuses "30s"; a number too large for int sets error.
    if (text.empty() || error != std::errc() || stop != end || value < 0)
        return false;
    out = value;
    return true;
}

std::string lower(const std::string &text)
{
    std::string out(text);
    // tolower needs an unsigned char value; a negative char would be undefined behaviour.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool srtpMode(const std::string &text, SrtpMode &out)
{
    const std::string mode = lower(text);
    // Empty text means off here, whereas onOff refuses it.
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

bool onOff(const std::string &text, bool &out)
{
    const std::string value = lower(text);
    if (value != "on" && value != "off")
        return false;
    out = value == "on";
    return true;
}

bool hostAndPort(const std::string &text, std::string &out)
{
    // Empty text passes and clears the setting.
    if (text.find_first_of(" \t;<>@") != std::string::npos)
        return false;
    out = text;
    return true;
}

bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    // The prefix must already be lower case, as only the text is folded.
    return lower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

bool setExtraOption(ExtraOptions &options, const std::string &name, const std::string &value)
{
    if (name == "noRtpTimeout")
        return wholeNumber(value, options.noRtpTimeoutSeconds);
    if (name == "srtp")
        return srtpMode(value, options.srtp);
    if (name == "stunServer")
        return hostAndPort(value, options.stunServer);
    if (name == "caFile") {
        options.caFile = value;
        return true;
    }
    if (name == "fromPort")
        return onOff(value, options.fromPort);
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
    // The semicolon stays with the parameters so registrar() can append them unchanged:
    // "SIPS:host:5061;a=b" gives "sips", "host:5061" and ";a=b".
    const size_t params = rest.find(';');
    out.hostPort = rest.substr(0, params);
    out.parameters = params == std::string::npos ? std::string() : rest.substr(params);
    // An address with a user part is refused here, since identity() adds its own user and "@".
    if (out.hostPort.empty() || out.hostPort.front() == ':' ||
        out.hostPort.find_first_of(" \t<>@") != std::string::npos)
        return std::nullopt;
    return out;
}

std::string ServerAddress::identity(const std::string &user) const
{
    // The parameters are left out here; only the registrar URI carries them.
    return scheme + ":" + user + "@" + hostPort;
}

std::string ServerAddress::registrar() const
{
    return scheme + ":" + hostPort + parameters;
}

} // namespace sipagent
