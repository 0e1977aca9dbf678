#include "timers.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace sipagent {

namespace {
constexpr int kStandardT1Ms = 500;
constexpr int kInviteTimeoutInT1 = 120;
constexpr int kRegisterRetryInT1 = 64;
constexpr int kStandardCardLostMs = 4000;

// Whole milliseconds from the environment, 1 to `standard`; anything else
// (unset, not a number, out of range) gives `standard`.
std::chrono::milliseconds millisecondsFrom(const char *variable, int standard)
{
    const char *text = std::getenv(variable);
    int ms = 0;
    if (!text || std::from_chars(text, text + std::strlen(text), ms).ptr != text + std::strlen(text) || ms < 1
        || ms > standard)
        ms = standard;
    return std::chrono::milliseconds(ms);
}
} // namespace

std::chrono::milliseconds timerT1() { return millisecondsFrom("SIPAGENT_T1_MS", kStandardT1Ms); }

std::chrono::milliseconds cardLostAfter() { return millisecondsFrom("SIPAGENT_CARD_LOST_MS", kStandardCardLostMs); }

std::chrono::milliseconds inviteTimeout() { return timerT1() * kInviteTimeoutInT1; }

std::chrono::milliseconds registerRetryInterval() { return timerT1() * kRegisterRetryInT1; }

} // namespace sipagent
