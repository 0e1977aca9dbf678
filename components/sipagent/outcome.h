/*
 * outcome.h - the SIP status the host sees when a call or a registration ends.
 *
 * The SIP stack reports some endings without a status (code 0): a call we
 * cancelled, a call the far end cleared with BYE, an incoming call the caller
 * cancelled, a registrar that never answered. These rules give every ending
 * the status a SIP peer would have seen, so the host can tell a normal end
 * (200) from a failure (anything else). An answer the stack cannot take ends
 * the call with 488 Not Acceptable Here, as an offer it cannot take does.
 */
#ifndef SIPAGENT_OUTCOME_H
#define SIPAGENT_OUTCOME_H

#include <string>

namespace sipagent {

struct CallEnding {
    int protocolCode = 0;  // final SIP status the stack reports, 0 when none
    int reasonCode = 0;    // the stack's reason turned into a SIP status, 0 when none
    bool connected = false;      // the call was answered at some point
    bool hungUpLocally = false;  // our side asked to end it
    bool incoming = false;
    int declinedWith = 0;  // status we rejected an incoming call with, 0 when not rejected
    bool timedOut = false; // our own INVITE timer gave up
    bool answerRefused = false; // the far end's answer had no media we can take (no SRTP where required)
};

int finalCallStatus(const CallEnding &ending);

struct RegistrationOutcome {
    int status;
    std::string text;
};

// ok: the registrar accepted; noResponse: the request never got an answer.
RegistrationOutcome registrationOutcome(bool ok, int protocolCode, const std::string &phrase,
                                        bool noResponse);

// Log levels of the host's log event: 1 error ... 5 debug.
enum class LogSeverity { Fatal, Error, Warning, Message, Debug, Trace };
int hostLogLevel(LogSeverity severity);

} // namespace sipagent

#endif
