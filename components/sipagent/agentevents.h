/*
 * agentevents.h - how the component's happenings become SipEvent records.
 *
 * One function per event type fills the record exactly as the host's
 * decoder reads it: five int32 (account, type, a, b, text length) and a
 * NUL-terminated text of at most SIP_EVENT_TEXT_SIZE - 1 bytes. Texts are
 * already in the host's code page when they get here, but for a file path,
 * which is in the file system's encoding, byte for byte as the host gave it.
 */
#ifndef SIPAGENT_EVENTS_H
#define SIPAGENT_EVENTS_H

#include <dialhost/messagesink.h>
#include <dialhost/sipeventcodes.h>

#include <string>
#include <string_view>

namespace sipagent {

using sipev::CallState;
using sipev::EventType;
using sipev::FailedOperation;
using enum sipev::EventType;

enum class DtmfTransport { Rtp, SipInfo };

SipEvent makeEvent(int32_t account, EventType type, int32_t a, int32_t b, std::string_view text);

SipEvent initialisedEvent();
// The caller as the host reads it: `"display" <uri>`, or `<uri>` without a
// display name (quotes in the name are dropped: they would end it early).
std::string callerText(std::string_view displayName, std::string_view uri);
SipEvent incomingCallEvent(int32_t account, int32_t callId, std::string_view remote);
// b is the provisional status for Early, the final status for Disconnected,
// and ignored (the state number is used) for the others.
SipEvent callStateEvent(int32_t account, int32_t callId, CallState state, int32_t status);
SipEvent mediaActiveEvent(int32_t account, int32_t callId);
SipEvent dtmfEvent(int32_t account, int32_t callId, char digit, DtmfTransport transport);
SipEvent callPlacedEvent(int32_t account, std::string_view uri);
SipEvent filePlayedEvent(std::string_view path);
SipEvent errorEvent(int32_t status, FailedOperation what, std::string_view reason);
SipEvent logEvent(int32_t level, std::string_view line);
SipEvent registrationEvent(int32_t account, int32_t status, std::string_view text);

} // namespace sipagent

#endif
