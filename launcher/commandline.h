// The launcher's command line: only the first argument counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Removes blanks and control characters (code 32 and below) from both ends.
std::string TrimBlanks(std::string_view text);

// True when the first argument, trimmed, is exactly "-restart" (case counts).
// A restart starts a further client even when one already runs.
bool IsRestartRequest(const std::vector<std::string>& arguments);
