/*
 * options.h - the settings of the next start that PjsipInit's arguments do
 * not carry, given by name through PjsipSetOption before it, and the server
 * address of an account.
 *
 * Names and values:
 *   noRtpTimeout  whole seconds, 0 or more: a call whose far end sends no
 *                 RTP or RTCP for this long is ended by the stack (status
 *                 503); 0 never ends a call for silence. 30 unless set.
 *   srtp          off | offer | require. off: calls offer plain RTP (an
 *                 incoming SDES offer is still taken); offer: RTP/AVP with
 *                 SRTP as a potential configuration (capability
 *                 negotiation), which a far end without it leaves out;
 *                 require: RTP/SAVP only, a call without SRTP fails (488).
 *   stunServer    host[:port] of a STUN server, empty for none
 *   caFile        a PEM file of certificate authorities trusted for TLS
 *                 besides the system's, empty for the system's only
 *   fromPort      on | off. on (the default): the From and To of our
 *                 requests keep the port of the address, "user@host:5070";
 *                 off: the SIP layer's own form without it.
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
    int noRtpTimeoutSeconds = 30;
    SrtpMode srtp = SrtpMode::Off;
    std::string stunServer;
    std::string caFile;
    bool fromPort = true;
};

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
