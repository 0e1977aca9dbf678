// The component's definitions of belle-sip functions (internals.h) and the
// check of them at start.
//
// SIPAGENT_TEST_BYPASS_INTERNALS, for tests, makes the definitions here pass
// straight to the library's, as if the library never reached them: with
// "requests" once the start check is done (the SIP layer builds its requests
// with other functions: the first call finds it out), with any other value
// from the start (the start check finds each assumption broken). The
// component then runs on its fallbacks.

#include "internals.h"

#include "timers.h"

#include <belle-sip/belle-sip.h>
#include <linphone/core.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sipagent::internals {

namespace {

enum class Bypass { None, FromStart, AfterStart };
Bypass bypass = Bypass::None;
std::atomic<bool> bypassed{false};
bool portWanted = false;            // the component's option
std::atomic<bool> keepPort{false}; // wanted, and the start check found it can be done
// The stack made last through our belle_sip_stack_new (one component, one core, one stack).
std::atomic<belle_sip_stack_t *> madeStack{nullptr};
// Calls of our From and To constructors.
std::atomic<unsigned> fromToCalls{0};
unsigned fromToCallsAtStart = 0;
bool firstRequestChecked = false;

// The library's own definition of a name we define too.
template <typename Fn>
Fn library(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The definition the SIP layer calls for a name: the first in the lookup order
// of this library, which liblinphone, loaded with it, shares.
template <typename Fn>
Fn firstDefinition(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

bool active() { return !bypassed; }

template <typename Header>
Header *withPortOf(Header *header, const belle_sip_header_address_t *address)
{
    if (!header || !address || !keepPort)
        return header;
    belle_sip_uri_t *source = belle_sip_header_address_get_uri(address);
    belle_sip_uri_t *built = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(header));
    if (source && built && belle_sip_uri_get_port(source) > 0)
        belle_sip_uri_set_port(built, belle_sip_uri_get_port(source));
    return header;
}

template <typename Header>
Header *withPortOf(Header *header, const char *address)
{
    if (!header || !address || !keepPort)
        return header;
    belle_sip_header_address_t *parsed = belle_sip_header_address_parse(address);
    if (!parsed)
        return header;
    belle_sip_object_ref(parsed);
    withPortOf(header, parsed);
    belle_sip_object_unref(parsed);
    return header;
}

// The port of a From header's URI, 0 when it has none, -1 without a header;
// consumes the header.
int portOf(belle_sip_header_from_t *from)
{
    if (!from)
        return -1;
    belle_sip_object_ref(from);
    const belle_sip_uri_t *uri = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(from));
    const int port = uri ? belle_sip_uri_get_port(uri) : -1;
    belle_sip_object_unref(from);
    return port;
}

using FromCreate = belle_sip_header_from_t *(*)(const belle_sip_header_address_t *, const char *);
using FromCreate2 = belle_sip_header_from_t *(*)(const char *, const char *);
using ToCreate = belle_sip_header_to_t *(*)(const belle_sip_header_address_t *, const char *);
using ToCreate2 = belle_sip_header_to_t *(*)(const char *, const char *);

// A From or To header built by the library's constructor, with its port.
template <typename Header, typename Address>
Header *builtWithPort(Header *(*create)(Address, const char *), Address address, const char *tag)
{
    if (!create || !active())
        return create ? create(address, tag) : nullptr;
    ++fromToCalls;
    return withPortOf(create(address, tag), address);
}

constexpr const char *kProbeFrom = "<sip:probe@127.0.0.1:5070>";
constexpr int kProbePort = 5070;

constexpr char kPortsLost[] = ": From and To go out without their port";

// A line for the host's log: what does not hold, and what is left out for it.
std::string problem(const std::string &what, const char *fallback = "")
{
    return "SIP stack internals: " + what + fallback;
}

std::string checkStack(belle_sip_stack_t *stack)
{
    static const char kFallback[] = ": T1 stays the library's 500 ms and the worker polls the stack while idle";
    if (!stack)
        return problem("the core's stack was not made through the component's belle_sip_stack_new", kFallback);
    if (!BELLE_SIP_OBJECT_IS_INSTANCE_OF(stack, belle_sip_stack_t))
        return problem("what belle_sip_stack_new made is no belle-sip stack", kFallback);
    if (belle_sip_stack_get_timer_config(stack)->T1 != int(timerT1().count()))
        return problem("the stack's T1 did not take the component's value", kFallback);
    if (!belle_sip_stack_get_main_loop(stack))
        return problem("the stack has no main loop", kFallback);
    return {};
}

std::string checkFromTo()
{
    // The constructor from an address: the one from text builds on it.
    const auto real = library<FromCreate>("belle_sip_header_from_create");
    const auto called = firstDefinition<FromCreate>("belle_sip_header_from_create");
    for (const char *name : {"belle_sip_header_from_create", "belle_sip_header_from_create2",
                             "belle_sip_header_to_create", "belle_sip_header_to_create2",
                             "belle_sip_uri_check_components_from_context"})
        if (!dlsym(RTLD_NEXT, name))
            return problem(std::string("the SIP library has no ") + name, kPortsLost);
    belle_sip_header_address_t *probe = belle_sip_header_address_parse(kProbeFrom);
    if (!probe)
        return problem(std::string("the SIP library cannot read ") + kProbeFrom, kPortsLost);
    belle_sip_object_ref(probe);
    // The library's own constructor drops the port: else there is nothing to give back.
    const int libraryPort = portOf(real(probe, "t"));
    // The name resolves to our definition, which gives the port back.
    const unsigned before = fromToCalls;
    const int port = called ? portOf(called(probe, "t")) : -1;
    belle_sip_object_unref(probe);
    if (libraryPort == kProbePort)
        return problem("the SIP library keeps the From port itself; the component leaves From and To to it");
    if (fromToCalls == before)
        return problem("the SIP layer's From and To constructors resolve to the library's, not the component's",
                       kPortsLost);
    if (port != kProbePort)
        return problem("the From built by the component has no port", kPortsLost);
    return {};
}

} // namespace

void prepare(bool keepFromPort)
{
    const char *test = std::getenv("SIPAGENT_TEST_BYPASS_INTERNALS");
    bypass = !test ? Bypass::None : std::strcmp(test, "requests") == 0 ? Bypass::AfterStart : Bypass::FromStart;
    bypassed = bypass == Bypass::FromStart;
    portWanted = keepFromPort;
    keepPort = false;
    madeStack = nullptr;
    firstRequestChecked = false;
}

StartCheck checkAtStart()
{
    StartCheck out;
    if (std::string problem = checkStack(madeStack); problem.empty())
        out.stack = madeStack;
    else
        out.problems.push_back(std::move(problem));
    if (portWanted) {
        keepPort = active();
        if (std::string problem = checkFromTo(); problem.empty())
            out.fromToPorts = true;
        else
            out.problems.push_back(std::move(problem));
    }
    keepPort = out.fromToPorts;
    fromToCallsAtStart = fromToCalls;
    if (bypass == Bypass::AfterStart)
        bypassed = true;
    return out;
}

std::string switchOffZrtp(LinphoneCore *core)
{
    using Switch = void (*)(LinphoneCore *, bool_t);
    const auto notAvailable = firstDefinition<Switch>("linphone_core_set_zrtp_not_available_simulation");
    if (notAvailable && active())
        notAvailable(core, TRUE);
    if (!linphone_core_media_encryption_supported(core, LinphoneMediaEncryptionZRTP))
        return {};
    return problem("the SIP library has no switch the component can turn ZRTP off with; calls accept ZRTP as it offers it");
}

std::string checkFirstRequest()
{
    if (firstRequestChecked || !keepPort)
        return {};
    firstRequestChecked = true;
    if (fromToCalls != fromToCallsAtStart)
        return {};
    keepPort = false;
    return problem("the SIP layer built the call's request without the component's From and To constructors",
                   kPortsLost);
}

} // namespace sipagent::internals

using namespace sipagent::internals;

extern "C" {

// The stack gets T1 (T2 and T4 scaled alike) before first use.
__attribute__((visibility("default"))) belle_sip_stack_t *belle_sip_stack_new(const char *properties)
{
    static const auto create = library<belle_sip_stack_t *(*)(const char *)>("belle_sip_stack_new");
    belle_sip_stack_t *stack = create ? create(properties) : nullptr;
    if (!stack || !active())
        return stack;
    const int t1 = int(sipagent::timerT1().count());
    if (t1 != belle_sip_stack_get_timer_config(stack)->T1) {
        belle_sip_timer_config_t timers = *belle_sip_stack_get_timer_config(stack);
        const auto scaled = [t1, standard = timers.T1](int value) { return std::max(1, value * t1 / standard); };
        timers.T2 = scaled(timers.T2);
        timers.T4 = scaled(timers.T4);
        timers.T1 = t1;
        belle_sip_stack_set_timer_config(stack, &timers);
    }
    madeStack = stack;
    return stack;
}

// Each From and To constructor builds the header with the library's own and
// gives the URI back the port of the address it was built from.

__attribute__((visibility("default"))) belle_sip_header_from_t *
belle_sip_header_from_create(const belle_sip_header_address_t *address, const char *tag)
{
    static const auto create = library<FromCreate>("belle_sip_header_from_create");
    return builtWithPort(create, address, tag);
}

__attribute__((visibility("default"))) belle_sip_header_from_t *belle_sip_header_from_create2(const char *address,
                                                                                               const char *tag)
{
    static const auto create = library<FromCreate2>("belle_sip_header_from_create2");
    return builtWithPort(create, address, tag);
}

__attribute__((visibility("default"))) belle_sip_header_to_t *
belle_sip_header_to_create(const belle_sip_header_address_t *address, const char *tag)
{
    static const auto create = library<ToCreate>("belle_sip_header_to_create");
    return builtWithPort(create, address, tag);
}

__attribute__((visibility("default"))) belle_sip_header_to_t *belle_sip_header_to_create2(const char *address,
                                                                                           const char *tag)
{
    static const auto create = library<ToCreate2>("belle_sip_header_to_create2");
    return builtWithPort(create, address, tag);
}

// The SIP layer refuses a From or To whose URI has a port: the check is made
// on the URI without it.
__attribute__((visibility("default"))) int belle_sip_uri_check_components_from_context(const belle_sip_uri_t *uri,
                                                                                       const char *method,
                                                                                       const char *header)
{
    static const auto check = library<int (*)(const belle_sip_uri_t *, const char *, const char *)>(
        "belle_sip_uri_check_components_from_context");
    if (!check)
        return 0;
    const bool fromOrTo = header && (std::strcmp(header, "From") == 0 || std::strcmp(header, "To") == 0);
    if (!uri || !fromOrTo || !keepPort || !active() || belle_sip_uri_get_port(uri) <= 0)
        return check(uri, method, header);
    auto *plain = BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(uri)));
    belle_sip_object_ref(plain);
    belle_sip_uri_set_port(plain, 0);
    const int result = check(plain, method, header);
    belle_sip_object_unref(plain);
    return result;
}

} // extern "C"
