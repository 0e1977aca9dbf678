// Starting the client as a process of its own.
#pragma once

#include <string>

// Starts `executable` with `argument` as its one argument, in a session of its
// own, inheriting the environment and the current folder; does not wait for
// it. False when the program could not be started.
bool StartDetached(const std::string& executable, const std::string& argument);
