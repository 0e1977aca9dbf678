// sipeventcodes.h - every number and fixed text of the SIP component's event
// records (SipEvent): the event types, the call states with their texts and the
// operations whose failure opens an error's text ("<operation> > <reason>").
//
// The component and the service that decodes its records share these names;
// neither uses a bare number or repeats one of these texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sipev {

// The record's type.
enum EventType : int32_t {
    EvInitialised = 0,  // a 1, text "Intialized!"
    EvIncomingCall = 1, // a call id, text the caller
    EvCallState = 2,    // a call id, b per CallState, text CallStateText
    EvMediaActive = 3,  // a call id, b the media status
    EvDtmf = 4,         // a call id, b the digit's code
    EvCallPlaced = 5,   // text the dialled URI
    EvFilePlayed = 6,   // text the file's path
    EvError = 7,        // a the status, text "<operation> > <reason>"
    EvLog = 8,          // a the level, text the line
    EvRegistration = 9, // b the SIP status, text its reason
};

inline constexpr std::string_view kInitialisedText = "Intialized!";

// Call states of EvCallState, in the component's numbering. b is the
// provisional status for Early, the final status for Disconnected, and the
// state's number for the others.
enum class CallState : int32_t {
    Calling = 1,
    Incoming = 2,
    Early = 3,
    Connecting = 4,
    Confirmed = 5,
    Disconnected = 6,
};

inline constexpr std::string_view CallStateText(CallState state)
{
    switch (state) {
    case CallState::Calling: return "CALLING";
    case CallState::Incoming: return "INCOMING";
    case CallState::Early: return "EARLY";
    case CallState::Connecting: return "CONNECTING";
    case CallState::Confirmed: return "CONFIRMED";
    case CallState::Disconnected: return "DISCONNCTD";
    }
    return "";
}

// The state whose text the record carries; none for any other text.
inline std::optional<CallState> CallStateOf(std::string_view text)
{
    for (const CallState state : {CallState::Calling, CallState::Incoming, CallState::Early,
                                  CallState::Connecting, CallState::Confirmed, CallState::Disconnected})
        if (text == CallStateText(state))
            return state;
    return std::nullopt;
}

// What failed, for EvError.
enum class FailedOperation { MakeCall, HangUp, DeleteAccount, SoundDevice, WriteRecording };

inline constexpr std::string_view kReasonSeparator = " > ";

inline constexpr std::string_view FailedOperationText(FailedOperation what)
{
    switch (what) {
    case FailedOperation::MakeCall: return "Error making call";
    case FailedOperation::HangUp: return "Error in pjsua_call_hangup()";
    case FailedOperation::DeleteAccount: return "Error deleting account";
    case FailedOperation::SoundDevice: return "Error in sound device";
    case FailedOperation::WriteRecording: return "Error writing recording";
    }
    return "";
}

// An error's operation and reason, read from its text; none for a text that
// does not open with an operation and the separator.
struct Failure {
    FailedOperation what;
    std::string_view reason;
};

inline std::optional<Failure> FailureOf(std::string_view text)
{
    for (const FailedOperation what : {FailedOperation::MakeCall, FailedOperation::HangUp,
                                       FailedOperation::DeleteAccount, FailedOperation::SoundDevice,
                                       FailedOperation::WriteRecording}) {
        const std::string_view head = FailedOperationText(what);
        if (text.size() >= head.size() + kReasonSeparator.size() && text.substr(0, head.size()) == head &&
            text.substr(head.size(), kReasonSeparator.size()) == kReasonSeparator)
            return Failure{what, text.substr(head.size() + kReasonSeparator.size())};
    }
    return std::nullopt;
}

// The reasons of a call that could not start for want of a microphone: the
// system's own texts, in Chinese and in English.
inline constexpr std::string_view kNoMicrophoneReasons[] = {"使用的设备标识号",
                                                            "Unable to find default audio device"};

inline bool IsNoMicrophoneReason(std::string_view reason)
{
    for (const std::string_view known : kNoMicrophoneReasons)
        if (reason.find(known) != std::string_view::npos)
            return true;
    return false;
}

} // namespace sipev
