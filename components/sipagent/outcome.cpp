/*
 * Reduces what the stack reported about an ending to one SIP status, and a log severity to one of
 * five levels. The functions keep no state, so the result depends on the arguments alone. In
 * finalCallStatus the first rule that matches wins, so the order of the tests carries the meaning.
 */
#include "outcome.h"

namespace sipagent {

namespace {
constexpr int kOk = 200;
constexpr int kRequestTerminated = 487;
constexpr int kRequestTimeout = 408;
constexpr int kServerError = 500;
constexpr int kNotAcceptableHere = 488;
} // namespace

int finalCallStatus(const CallEnding &e)
{
    if (e.declinedWith > 0)
        return e.declinedWith;
    if (e.timedOut)
        return kRequestTimeout;
    if (e.answerRefused)
        return kNotAcceptableHere;
    // Codes below 300 are not failures: an answered call with protocolCode 200 or 0 falls through
    // to 200.
    if (e.protocolCode >= 300)
        return e.protocolCode;
    if (e.connected)
        return kOk;
    // Not answered and no final status: a cancel from either side.
    if (e.hungUpLocally || e.incoming)
        return kRequestTerminated;
    if (e.reasonCode >= 300)
        return e.reasonCode;
    return kServerError;
}

RegistrationOutcome registrationOutcome(bool ok, int protocolCode, const std::string &phrase,
                                        bool noResponse)
{
    if (ok)
        return {kOk, "OK"};
    if (noResponse || protocolCode == 0)
        return {kRequestTimeout, "Request Timeout"};
    return {protocolCode, phrase};
}

int hostLogLevel(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::Fatal:
    case LogSeverity::Error: return 1;
    case LogSeverity::Warning: return 2;
    case LogSeverity::Message: return 3;
    case LogSeverity::Debug: return 4;
    case LogSeverity::Trace: return 5;
    }
    return 5;
}

} // namespace sipagent
