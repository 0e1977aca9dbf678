/*
 * options.h - the settings of the next start that PjsipInit's arguments do
 * not carry, given by name through PjsipSetOption before it.
 *
 * Names and values:
 *   noRtpTimeout  whole seconds, 0 or more: a call whose far end sends no
 *                 RTP or RTCP for this long is ended by the stack (status
 *                 503); 0 never ends a call for silence. 30 unless set.
 */
#ifndef SIPAGENT_OPTIONS_H
#define SIPAGENT_OPTIONS_H

#include <string_view>

namespace sipagent {

struct AgentOptions;

constexpr int kStandardNoRtpTimeoutSeconds = 30;

// Ok, NotFound for an unknown name, InvalidArgument for a value it cannot take.
int setAgentOption(AgentOptions &options, std::string_view name, std::string_view value);

} // namespace sipagent

#endif
