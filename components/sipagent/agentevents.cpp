#include "agentevents.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sipagent {

namespace {

constexpr int32_t kMediaActive = 1;

} // namespace

SipEvent makeEvent(int32_t account, EventType type, int32_t a, int32_t b, std::string_view text)
{
    SipEvent ev{};
    ev.account = account;
    ev.type = type;
    ev.a = a;
    ev.b = b;
    const size_t n = std::min(text.size(), size_t(SIP_EVENT_TEXT_SIZE - 1));
    std::memcpy(ev.text, text.data(), n);
    ev.textLength = int32_t(n);
    return ev;
}

SipEvent initialisedEvent() { return makeEvent(-1, EvInitialised, 1, 0, sipev::kInitialisedText); }

std::string callerText(std::string_view displayName, std::string_view uri)
{
    std::string name;
    for (const char c : displayName)
        if (c != '"')
            name += c;
    const std::string address = "<" + std::string(uri) + ">";
    return name.empty() ? address : "\"" + name + "\" " + address;
}

SipEvent incomingCallEvent(int32_t account, int32_t callId, std::string_view remote)
{
    return makeEvent(account, EvIncomingCall, callId, 0, remote);
}

SipEvent callStateEvent(int32_t account, int32_t callId, CallState state, int32_t status)
{
    const bool carriesStatus = state == CallState::Early || state == CallState::Disconnected;
    return makeEvent(account, EvCallState, callId, carriesStatus ? status : int32_t(state),
                     sipev::CallStateText(state));
}

SipEvent mediaActiveEvent(int32_t account, int32_t callId)
{
    return makeEvent(account, EvMediaActive, callId, kMediaActive, "");
}

SipEvent dtmfEvent(int32_t account, int32_t callId, char digit, DtmfTransport transport)
{
    const int32_t code = transport == DtmfTransport::Rtp ? int32_t(static_cast<unsigned char>(digit))
                                                         : int32_t(digit) - int32_t('0');
    return makeEvent(account, EvDtmf, callId, code, "");
}

SipEvent callPlacedEvent(int32_t account, std::string_view uri)
{
    return makeEvent(account, EvCallPlaced, 0, 0, uri);
}

SipEvent filePlayedEvent(std::string_view path) { return makeEvent(-1, EvFilePlayed, 0, 0, path); }

SipEvent errorEvent(int32_t status, FailedOperation what, std::string_view reason)
{
    std::string text(sipev::FailedOperationText(what));
    text += sipev::kReasonSeparator;
    text += reason;
    return makeEvent(-1, EvError, status, 0, text);
}

SipEvent logEvent(int32_t level, std::string_view line) { return makeEvent(-1, EvLog, level, 0, line); }

SipEvent registrationEvent(int32_t account, int32_t status, std::string_view text)
{
    return makeEvent(account, EvRegistration, 0, status, text);
}

} // namespace sipagent
