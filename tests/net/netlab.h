// netlab.h - a test network of the test process's own. Enter() moves the process
// into new network, mount and host-name namespaces (a user namespace too when it
// is not root), puts its own end on a bridge as 10.77.0.20/24 with the default
// route, and starts one child per host, each in a network namespace of its own,
// joined to the bridge by a veth pair with a fixed hardware address. /etc/hosts,
// resolv.conf and nsswitch.conf are replaced inside the mount namespace, so
// name lookups stay in the test. Nothing of the machine's own network is seen.
#pragma once
#include <QString>
#include <string>

namespace netlab {

constexpr const char *kServiceAddress = "10.77.0.20";
constexpr const char *kServiceName = "dialnet-service"; // resolves to kServiceAddress
constexpr const char *kOtherName = "dialnet-other";     // resolves to 10.77.0.99 (on no interface)
constexpr const char *kEmptyName = "dialnet-empty";     // resolves to 10.88.0.20: a /24 with nobody in it
constexpr const char *kDebianName = "dialnet-debian";   // resolves to 127.0.1.1, as a Debian host's own line

enum class Kind { PingOnly, Web, SilentWeb };
struct Host {
    const char *address;
    const char *hardware; // as MacOf gives it
    Kind kind;
};
// .3 answers echoes only; .5 and .30 serve port 80; .9 serves port 80 but ignores echoes.
inline constexpr Host kHosts[] = {
    {"10.77.0.3", "020000000003", Kind::PingOnly},
    {"10.77.0.5", "020000000005", Kind::Web},
    {"10.77.0.9", "020000000009", Kind::SilentWeb},
    {"10.77.0.30", "02000000001E", Kind::Web},
};

// Builds the network; call first thing in main, while the process has one thread.
// Empty on success, else why it could not be built.
std::string Enter();

// Sets the host name (the tests' way to choose what LocalAddress resolves).
bool SetHostName(const char *name);

} // namespace netlab
