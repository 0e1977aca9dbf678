/*
 * dtmf.h - DTMF digits: which characters are digits, and the digit carried
 * by a SIP INFO body (application/dtmf-relay "Signal=5" or application/dtmf "5").
 */
#ifndef SIPAGENT_DTMF_H
#define SIPAGENT_DTMF_H

#include <string_view>

namespace sipagent {

bool isDtmfDigit(char c);
bool allDtmfDigits(std::string_view digits);

// The digit of an INFO body, or 0 when the body carries none.
// subtype is the content subtype ("dtmf-relay" or "dtmf"), case-insensitive.
char digitFromInfoBody(std::string_view subtype, std::string_view body);

} // namespace sipagent

#endif
