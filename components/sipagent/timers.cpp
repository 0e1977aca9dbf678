#include "timers.h"

#include "stackloop.h"

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>

#include <algorithm>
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

// The stack offers no way to its timers from above: its SIP layer creates the
// belle-sip stack out of reach. This definition comes before the belle-sip
// library's in the lookup order of the libraries this component brings in, so
// the stack is made here and given T1 (T2 and T4 scaled alike) before first use.
extern "C" __attribute__((visibility("default"))) belle_sip_stack_t *belle_sip_stack_new(const char *properties)
{
    using Create = belle_sip_stack_t *(*)(const char *);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "belle_sip_stack_new"));
    belle_sip_stack_t *stack = create ? create(properties) : nullptr;
    const int t1 = int(sipagent::timerT1().count());
    if (stack && t1 != belle_sip_stack_get_timer_config(stack)->T1) {
        belle_sip_timer_config_t timers = *belle_sip_stack_get_timer_config(stack);
        const auto scaled = [t1, standard = timers.T1](int value) { return std::max(1, value * t1 / standard); };
        timers.T2 = scaled(timers.T2);
        timers.T4 = scaled(timers.T4);
        timers.T1 = t1;
        belle_sip_stack_set_timer_config(stack, &timers);
    }
    sipagent::rememberStack(stack);
    return stack;
}
