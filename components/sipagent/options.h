/*
 * options.h - the component's settings beyond PjsipInit's parameters, and the
 * server address of an account.
 *
 * PjsipSetOption stores a setting by name for the next PjsipInit:
 *   "srtp"       off | offer | require  (off: calls offer plain RTP; an
 *                incoming SDES offer is still taken; offer: outgoing calls
 *                offer SDES keys and fall back to RTP; require: a call
 *                without SRTP is refused)
 *   "stunServer" host[:port] of a STUN server, empty for none
 *   "caFile"     a PEM file of certificate authorities trusted for TLS
 *                besides the system's, empty for the system's only
 *   "fromPort"   on | off  (on: the From and To of our requests keep the
 *                port of the address, "user@host:5070"; off: the SIP layer's
 *                own form without it)
 *
 * A server is "[sip:|sips:]host[:port][;parameters]": sips: and
 * ";transport=tls" go over TLS, ";transport=tcp" over TCP, else UDP.
 */
#ifndef SIPAGENT_OPTIONS_H
#define SIPAGENT_OPTIONS_H

#include <optional>
#include <string>

namespace sipagent {

enum class SrtpMode { Off, Offer, Require };

struct ExtraOptions {
    SrtpMode srtp = SrtpMode::Off;
    std::string stunServer;
    std::string caFile;
    bool fromPort = true;
};

// Whether From and To headers keep their URI's port (fromport.cpp); the
// component sets it from its options at each start.
void keepFromPort(bool on);

// False for an unknown name or a value the setting cannot take.
bool setExtraOption(ExtraOptions &options, const std::string &name, const std::string &value);

struct ServerAddress {
    std::string scheme = "sip"; // sip or sips
    std::string hostPort;       // as written: the port stays in the identity
    std::string parameters;     // ";transport=tcp" and the like, as written

    // The account's address of record: scheme:user@host:port.
    std::string identity(const std::string &user) const;
    // The registrar and outbound server: scheme:host:port;parameters.
    std::string registrar() const;
};

// Empty for a text without a host.
std::optional<ServerAddress> parseServerAddress(const std::string &text);

} // namespace sipagent

#endif
