// The SIP layer drops the port from the URI of every From and To header it
// builds, so an account at "host:5070" would be registered and call as
// "user@host": a server that tells its domains apart by port, or a far end
// that calls back the address it was shown, gets the wrong one. These
// definitions come before the belle-sip library's in the lookup order of what
// this component brings in (as belle_sip_stack_new in timers.cpp): each builds
// the header with the library's own function and gives the URI back the port
// of the address it was built from.

#include "options.h"

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> keepPort{true};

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

template <typename Fn>
Fn library(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

void sipagent::keepFromPort(bool on)
{
    keepPort = on;
}

extern "C" {

__attribute__((visibility("default"))) belle_sip_header_from_t *
belle_sip_header_from_create(const belle_sip_header_address_t *address, const char *tag)
{
    static const auto create = library<belle_sip_header_from_t *(*)(const belle_sip_header_address_t *, const char *)>(
        "belle_sip_header_from_create");
    return create ? withPortOf(create(address, tag), address) : nullptr;
}

__attribute__((visibility("default"))) belle_sip_header_from_t *belle_sip_header_from_create2(const char *address,
                                                                                               const char *tag)
{
    static const auto create =
        library<belle_sip_header_from_t *(*)(const char *, const char *)>("belle_sip_header_from_create2");
    return create ? withPortOf(create(address, tag), address) : nullptr;
}

__attribute__((visibility("default"))) belle_sip_header_to_t *
belle_sip_header_to_create(const belle_sip_header_address_t *address, const char *tag)
{
    static const auto create = library<belle_sip_header_to_t *(*)(const belle_sip_header_address_t *, const char *)>(
        "belle_sip_header_to_create");
    return create ? withPortOf(create(address, tag), address) : nullptr;
}

__attribute__((visibility("default"))) belle_sip_header_to_t *belle_sip_header_to_create2(const char *address,
                                                                                           const char *tag)
{
    static const auto create =
        library<belle_sip_header_to_t *(*)(const char *, const char *)>("belle_sip_header_to_create2");
    return create ? withPortOf(create(address, tag), address) : nullptr;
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
    if (!uri || !fromOrTo || !keepPort || belle_sip_uri_get_port(uri) <= 0)
        return check(uri, method, header);
    auto *plain = BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(uri)));
    belle_sip_object_ref(plain);
    belle_sip_uri_set_port(plain, 0);
    const int result = check(plain, method, header);
    belle_sip_object_unref(plain);
    return result;
}

} // extern "C"
