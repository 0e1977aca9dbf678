// lineprobe.h - the line state of a call control, writable, for tests that set
// up a situation directly instead of driving call control into it.
#pragma once
#include "callcontrol.h"

struct CallControlProbe {
    static LineState &Line(CallControl &call) { return call.line; }
};

inline LineState &LineOf(CallControl &call) { return CallControlProbe::Line(call); }
