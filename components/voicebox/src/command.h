// command.h - the control channel's language: one text command a line, for
// the world around the box (the far end, the handset, the headset, the cable).
//
//   [@CHANNEL] COMMAND [ARGUMENT]
//
// Commands act on channel 0 unless "@N " comes first. The answer is "ok",
// "error " + reason, or for "state" one line of JSON.
#pragma once
#include "box.h"

#include <string>
#include <string_view>

namespace vbox {

std::string RunCommand(VirtualBox &box, std::string_view line, Ms now);

// One line of JSON describing a channel: hook, handset, line phase, every
// control and parameter the host set, the digits dialled, playbacks and
// recordings.
std::string StateJson(const VirtualBox &box, int channel, Ms now);

} // namespace vbox
