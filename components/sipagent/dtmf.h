/*
 * dtmf.h - DTMF digits: which characters are digits, and the digit carried
 * by a SIP INFO body (application/dtmf-relay "Signal=5" or application/dtmf "5"),
 * and which way a received digit came.
 */
#ifndef SIPAGENT_DTMF_H
#define SIPAGENT_DTMF_H

#include "agentevents.h"

#include <map>
#include <mutex>
#include <string_view>

namespace sipagent {

bool isDtmfDigit(char c);
bool allDtmfDigits(std::string_view digits);

// The digit of an INFO body, or 0 when the body carries none.
// subtype is the content subtype ("dtmf-relay" or "dtmf"), case-insensitive.
char digitFromInfoBody(std::string_view subtype, std::string_view body);

// The stack reports digits from RTP events and from SIP INFO dtmf-relay
// through the same callback. The call's RTP session signals each RTP event
// (on the media thread) before the stack hears of it; the tracker counts
// those events and tells the two sources apart.
class DtmfSourceTracker {
public:
    // An RFC 4733 event number: 0-9, 10 '*', 11 '#', 12-15 'A'-'D'; others
    // are no digit and left out.
    void noteRtpEvent(int event);
    DtmfTransport classify(char digit); // consumes one noted RTP digit if there is one

private:
    std::mutex mutex_;
    std::map<char, int> rtpPending_;
};

} // namespace sipagent

#endif
