// faults.h - failures a test asks the stand-in engines for: the environment
// setting DIALHOST_ASR_FAIL lists "Function=error" pairs separated by commas
// (for example "MSPLogin=10407,QISRAudioWrite=10108"); each named function then
// fails with that number.
#pragma once

namespace asrengine {
// The error number asked for the function, 0 when none.
int FaultFor(const char *function);
}
