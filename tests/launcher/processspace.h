// processspace.h - a process space of the test's own. Enter() moves the test
// into new PID, mount and network namespaces (a user namespace too when it is
// not root), with a /proc of its own and the loopback interface up, and runs
// the rest of the test as the first process there. The launcher's look at
// every process of the machine then sees only what the test started, and the
// client's fixed port on 127.0.0.1 belongs to the test: the tests run beside
// any other test, a real client or another copy of the suite.
#pragma once

#include <string>

namespace processspace {

// Call first thing in main, while the process has one thread. Returns in the
// new space with an empty text; the process that called it waits there for the
// test, ends with its status and never returns. When the space cannot be made
// it returns at once, in the machine's space, with the reason.
std::string Enter();

}  // namespace processspace
