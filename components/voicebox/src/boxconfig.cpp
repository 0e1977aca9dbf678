/*
 * Turns the text of the settings file into a BoxConfig and a list of warnings. ParseBoxConfig()
 * splits each line at its "=", looks the lower-case key up in kKeys and lets that entry's setter
 * convert and store the value through one of the To... helpers. A setter that returns false
 * becomes a warning with the line number, and parsing goes on. The "channels" key is handled apart
 * from the table, because it takes effect only after the last line, when the serials are known.
 */
#include "boxconfig.h"

#include "charset.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>

namespace vbox {
namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 0x7F have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool ToInt(std::string_view s, int &out)
{
    // The whole text must be a number, but `out` can change even when the answer is false: "12ab"
    // stores 12. Callers therefore pass a local variable or reset theirs.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool ToBool(std::string_view s, bool &out)
{
    std::string v = Lower(s);
    if (v == "1" || v == "true" || v == "yes" || v == "on") {
        out = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "no" || v == "off") {
        out = false;
        return true;
    }
    return false;
}

bool ToSerials(std::string_view s, std::vector<int> &out)
{
    std::vector<int> serials;
    while (!s.empty()) {
        size_t comma = s.find(',');
        int n = 0;
        // An empty item fails as a number, so "1,,2" is refused, while "1001," passes because the
        // loop ends on the empty rest.
        if (!ToInt(Trim(s.substr(0, comma)), n) || n <= 0)
            return false;
        serials.push_back(n);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    // An empty list is refused, which keeps the configured serials from ever being empty;
    // ParseBoxConfig() relies on that when it calls back().
    if (serials.empty())
        return false;
    out = std::move(serials);
    return true;
}

bool ToFarEnd(std::string_view s, FarEnd &out)
{
    std::string v = Lower(s);
    if (v == "answer")
        out = FarEnd::Answer;
    else if (v == "busy")
        out = FarEnd::Busy;
    else if (v == "noanswer")
        out = FarEnd::NoAnswer;
    else
        return false;
    return true;
}

// Accepts zero and up. It also serves refusesharedopens, which is a count and not a time.
bool ToMs(std::string_view s, int &out)
{
    int v = 0;
    if (!ToInt(s, v) || v < 0)
        return false;
    out = v;
    return true;
}

// A fraction in (0, 1], as a decimal with a point whatever the locale.
bool ToFraction(std::string_view s, double &out)
{
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The range test is written as a negation so that "nan", which from_chars accepts, is refused
    // too.
    if (ec != std::errc() || end != s.data() + s.size() || !(v > 0 && v <= 1))
        return false;
    out = v;
    return true;
}

using Setter = std::function<bool(BoxConfig &, std::string_view)>;

struct Key {
    const char *name;
    Setter set;
};

// Names must be in lower case here, since the key is lowered before it is compared; one with a
// capital would never match.
const Key kKeys[] = {
    {"plugged", [](BoxConfig &c, std::string_view v) { return ToBool(v, c.plugged); }},
    {"serials", [](BoxConfig &c, std::string_view v) { return ToSerials(v, c.serials); }},
    {"headset", [](BoxConfig &c, std::string_view v) { return ToBool(v, c.headset); }},
    {"reversepolarity", [](BoxConfig &c, std::string_view v) { return ToBool(v, c.reversePolarity); }},
    {"refusesharedopens", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.refuseSharedOpens); }},
    {"farfile", [](BoxConfig &c, std::string_view v) { c.farFile = std::string(v); return true; }},
    {"codepage", [](BoxConfig &c, std::string_view v) { c.codePage = std::string(v); return !v.empty(); }},
    {"dialtone", [](BoxConfig &c, std::string_view v) { return ToBool(v, c.line.dialTone); }},
    {"farend", [](BoxConfig &c, std::string_view v) { return ToFarEnd(v, c.line.farEnd); }},
    {"answerms", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.line.answerMs); }},
    {"noanswerms", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.line.noAnswerMs); }},
    {"ringintervalms", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.line.ringIntervalMs) && c.line.ringIntervalMs > 0; }},
    {"busytonems", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.line.busyToneMs) && c.line.busyToneMs > 0; }},
    {"linecheckms", [](BoxConfig &c, std::string_view v) { return ToMs(v, c.line.lineCheckMs); }},
    {"timescale", [](BoxConfig &c, std::string_view v) { return ToFraction(v, c.line.timeScale); }},
};

} // namespace

// When a key is repeated, the later line wins.
ConfigResult ParseBoxConfig(std::string_view text)
{
    ConfigResult result;
    int channels = 0;
    int lineNo = 0;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string_view line = Trim(raw);
        // A comment sign counts only at the start of a line; after a value it belongs to the
        // value. Section lines are skipped, so a key means the same in every section.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        // Only the first "=" splits the line, so "farfile = a=b.wav" gives the value "a=b.wav".
        size_t eq = line.find('=');
        std::string where = "virtualbox.ini line " + std::to_string(lineNo) + ": ";
        if (eq == std::string_view::npos) {
            result.warnings.push_back(where + "no '=' in the line");
            continue;
        }
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string_view value = Trim(line.substr(eq + 1));
        if (key == "channels") {
            if (!ToInt(value, channels) || channels < 1 || channels > 64) {
                // Zero means no channel count was given, so a bad line also cancels a good one
                // before it.
                channels = 0;
                result.warnings.push_back(where + "channels must be 1 to 64");
            }
            continue;
        }
        auto k = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const Key &k) { return key == k.name; });
        if (k == std::end(kKeys))
            result.warnings.push_back(where + "unknown key '" + key + "'");
        else if (!k->set(result.config, value))
            result.warnings.push_back(where + "bad value for '" + key + "'");
    }
    // More channels than serials: the serials go on counting from the last one.
    auto &serials = result.config.serials;
    // Done after the loop so that the order of the two keys in the file does not matter. With
    // serials 1001 and channels 3 the list becomes 1001, 1002, 1003; with serials 5, 6 and
    // channels 1 only 5 remains.
    while (channels > int(serials.size()))
        serials.push_back(serials.back() + 1);
    if (channels > 0)
        serials.resize(channels);
    return result;
}

ConfigResult LoadBoxConfig(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    // Any failure to open the file ends here, not just a missing one, and leaves no warning.
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseBoxConfig(text.str());
}

} // namespace vbox
