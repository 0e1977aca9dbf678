// valuelimits.h - the longest values the service takes from outside (requests,
// config.ini, setConfig), in characters. They keep every reply and notification
// that carries such values well under the frame limit (framing.h), all of them at
// their longest in one message included; a longer value is refused.
#pragma once

inline constexpr int kMaxNumberChars = 128; // a number to call, DTMF digits
inline constexpr int kMaxNameChars = 256;   // a call id, a serial, an account, a request id, a setting's key
inline constexpr int kMaxTextChars = 4096;  // a path (the system's longest), a URL, any other value
