// stateprobe.h - the state of a call control, writable, for tests that set
// up a situation directly instead of driving call control into it.
#pragma once
#include "callcontrol.h"

struct CallControlProbe {
    static CallControlState &State(CallControl &call) { return call.status; }
};

inline CallControlState &StateOf(CallControl &call) { return CallControlProbe::State(call); }
