/*
 * Runs one text command against the box and returns its one-line answer. A line is an optional
 * "@index", a command name and an argument; RunCommand() takes it apart, finds the name in kVerbs,
 * checks the argument against the entry and calls its function with a Context. Those functions
 * return an empty string for success or the reason for a refusal, which becomes "ok" or "error
 * ...". The exception is "state", which is answered with JSON built by StateJson() and changes
 * nothing.
 */
#include "command.h"

#include "charset.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vbox {
namespace {

constexpr size_t kMaxDataBytes = 599;  // the event record's text field, less its NUL
constexpr size_t kMaxEcho = 40;        // of an unknown command's name in the answer

enum class Arg { None, Optional, Required };

// Lives for one command only: it refers to the box and the line, and `arg` points into the
// caller's text.
struct Context {
    VirtualBox &box;
    int index;
    LineModel &line;
    std::string_view arg;
    Ms now;
};

// `run` is a plain function pointer, so the lambdas in the table cannot capture; whatever they
// need must come through Context.
struct Verb {
    const char *name;
    Arg arg;
    std::string (*run)(Context &c);
};

std::string Ring(Context &c)
{
    if (c.arg.size() > kMaxDataBytes)
        return "the number is too long";
    // Bytes are compared as unsigned, otherwise those of a multi-byte character could be negative
    // and be taken for control characters. An empty number passes all the checks.
    if (std::any_of(c.arg.begin(), c.arg.end(), [](unsigned char ch) { return ch < 0x20; }))
        return "the number holds a control character";
    auto number = c.box.toHost(c.arg);
    if (!number)
        return "the number cannot be written in the box's code page";
    return c.line.ring(*number, c.now);
}

std::string Mic(Context &c)
{
    if (c.arg == "in")
        return c.line.plugMic(true);
    if (c.arg == "out")
        return c.line.plugMic(false);
    return "usage: mic in|out";
}

std::string FarFile(Context &c)
{
    // The path is used as given. Unlike the configuration's farFile it is not joined to the box
    // folder, so a relative one depends on the process's working directory.
    std::string path(c.arg);
    return c.box.setFarFile(c.index, path);
}

std::string Unplug(Context &c)
{
    // Takes the whole box off, whatever channel the command named; after it only "state" is
    // carried out.
    c.box.unplug(c.now);
    return {};
}

const Verb kVerbs[] = {
    {"lift", Arg::None, [](Context &c) { return c.line.lift(c.now); }},
    {"hangup", Arg::None, [](Context &c) { return c.line.hangUp(); }},
    {"ring", Arg::Optional, Ring},
    {"stopring", Arg::None, [](Context &c) { return c.line.stopRing(); }},
    {"answer", Arg::None, [](Context &c) { return c.line.farAnswer(c.now); }},
    {"busy", Arg::None, [](Context &c) { return c.line.farBusy(c.now); }},
    {"farhangup", Arg::None, [](Context &c) { return c.line.farHangUp(c.now); }},
    {"dtmf", Arg::Required, [](Context &c) { return c.line.dtmf(c.arg, c.now); }},
    {"mic", Arg::Required, Mic},
    {"unplug", Arg::None, Unplug},
    {"linebroken", Arg::None, [](Context &c) { return c.line.lineBroken(); }},
    {"silence", Arg::None, [](Context &c) { return c.line.speech(false); }},
    {"voice", Arg::None, [](Context &c) { return c.line.speech(true); }},
    {"farfile", Arg::Required, FarFile},
    {"linecheck", Arg::None, [](Context &c) { return c.line.answerLineCheck(); }},
};

std::string JsonString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

std::string JsonMap(const std::map<int, int> &values)
{
    std::string out = "{";
    for (const auto &[code, value] : values) {
        // A length above 1 means an entry already follows the brace, so a comma is due. Codes are
        // quoted because JSON names must be strings: 5 to 1 and 8 to 0 give {"5":1,"8":0}.
        if (out.size() > 1)
            out += ",";
        out += "\"" + std::to_string(code) + "\":" + std::to_string(value);
    }
    return out + "}";
}

const char *Bool(bool b) { return b ? "true" : "false"; }

} // namespace

std::string StateJson(const VirtualBox &box, int index, Ms now)
{
    // The index must exist, as the pointer is not checked here. RunCommand() passes one it has
    // looked up, or 0, which needs a box with at least one channel.
    const Channel &ch = *box.channel(index);
    const LineModel &line = *ch.line;
    std::string playing = "[";
    for (const auto &[handle, play] : ch.playbacks) {
        if (playing.size() > 1)
            playing += ",";
        playing += "{\"handle\":" + std::to_string(handle) + ",\"file\":" + JsonString(play.hostPath()) +
                   ",\"paused\":" + Bool(play.paused()) + ",\"volume\":" + std::to_string(play.volume()) +
                   ",\"positionMs\":" + std::to_string(play.positionMs(now)) + "}";
    }
    std::string recording = "[";
    for (const auto &[handle, rec] : ch.recordings) {
        if (recording.size() > 1)
            recording += ",";
        recording += "{\"handle\":" + std::to_string(handle) + ",\"file\":" + JsonString(rec->hostPath()) +
                     ",\"volume\":" + std::to_string(rec->volume()) + "}";
    }
    return std::string("{\"channel\":") + std::to_string(index) + ",\"serial\":" + std::to_string(ch.serial) +
           ",\"plugged\":" + Bool(box.plugged()) + ",\"hook\":\"" + (line.hookOff() ? "off" : "on") +
           "\",\"handset\":\"" + (line.handsetUp() ? "up" : "down") + "\",\"line\":\"" + PhaseName(line.phase()) +
           "\",\"mic\":" + Bool(line.micPlugged()) + ",\"caller\":" + JsonString(box.toUtf8(line.caller())) +
           ",\"dialled\":" + JsonString(box.toUtf8(line.dialled())) + ",\"controls\":" + JsonMap(line.controlsSet()) +
           ",\"params\":" + JsonMap(line.paramsSet()) + ",\"farFile\":" + JsonString(ch.farFile) +
           ",\"playing\":" + playing + "],\"recording\":" + recording + "]}";
}

std::string RunCommand(VirtualBox &box, std::string_view line, Ms now)
{
    std::string_view rest = Trim(line);
    int index = 0;
    if (!rest.empty() && rest[0] == '@') {
        size_t space = rest.find(' ');
        // In "@2 ring 123" the space is at 2, so the number is the one character "2" and the rest
        // "ring 123". A bare "@2" leaves nothing and ends as an empty command.
        std::string_view number = rest.substr(1, space == std::string_view::npos ? rest.npos : space - 1);
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
        // Refuses a missing number, trailing characters as in "@2x", and an index outside the box,
        // negative ones included.
        if (ec != std::errc() || end != number.data() + number.size() || !box.channel(index))
            return "error no channel " + std::string(number);
        rest = space == std::string_view::npos ? std::string_view() : Trim(rest.substr(space));
    }
    size_t space = rest.find(' ');
    std::string_view name = rest.substr(0, space);
    std::string_view arg = space == std::string_view::npos ? std::string_view() : Trim(rest.substr(space));
    if (name.empty())
        return "error empty command";
    // Answered ahead of the plugged check below, so the state can still be read from an unplugged
    // box.
    if (name == "state")
        return arg.empty() ? StateJson(box, index, now) : "error state takes no argument";
    auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const Verb &v) { return name == v.name; });
    if (verb == std::end(kVerbs))
        return "error unknown command '" + std::string(name.substr(0, kMaxEcho)) + "'";
    // The form of a command is checked before the state of the box, so a malformed one gets the
    // same answer plugged in or not.
    if (verb->arg == Arg::None && !arg.empty())
        return "error " + std::string(name) + " takes no argument";
    if (verb->arg == Arg::Required && arg.empty())
        return "error " + std::string(name) + " needs an argument";
    if (!box.plugged())
        return "error the box is unplugged";
    Context c{box, index, *box.channel(index)->line, arg, now};
    std::string error = verb->run(c);
    return error.empty() ? "ok" : "error " + error;
}

} // namespace vbox
