/*
 * Checks DTMF characters, reads the digit from a SIP INFO body, and tells by counting which way a
 * digit came. Both body formats end in the same check, which gives an upper-case digit or 0. The
 * tracker's noteRtpEvent() adds to a count per digit and classify() takes from it, so an event has
 * to be noted before its digit is classified.
 */
#include "dtmf.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace sipagent {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

char normalised(std::string_view value)
{
    value = trim(value);
    if (value.size() != 1)
        return 0;
    // Upper-cased first because isDtmfDigit() takes only capital A to D.
    const char c = char(std::toupper(static_cast<unsigned char>(value[0])));
    return isDtmfDigit(c) ? c : 0;
}

} // namespace

bool isDtmfDigit(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

bool allDtmfDigits(std::string_view digits)
{
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return isDtmfDigit(c); });
}

char digitFromInfoBody(std::string_view subtype, std::string_view body)
{
    const std::string kind = lower(subtype);
    if (kind == "dtmf")
        return normalised(body);
    if (kind != "dtmf-relay")
        return 0;
    // Lines of "Name=value"; the digit is the value of Signal.
    size_t pos = 0;
    while (pos <= body.size()) {
        const size_t end = std::min(body.find('\n', pos), body.size());
        const std::string_view line = body.substr(pos, end - pos);
        const size_t eq = line.find('=');
        // The first Signal line decides, even when its value is no digit. In
        // "Signal=5\r\nDuration=160" the value is "5\r", and trimming leaves 5.
        if (eq != std::string_view::npos && lower(trim(line.substr(0, eq))) == "signal")
            return normalised(line.substr(eq + 1));
        pos = end + 1;
    }
    return 0;
}

void DtmfSourceTracker::noteRtpEvent(int event)
{
    // The position is the event number, so event 11 gives '#'.
    constexpr std::string_view kDigits = "0123456789*#ABCD";
    if (event < 0 || size_t(event) >= kDigits.size())
        return;
    std::lock_guard lock(mutex_);
    ++rtpPending_[kDigits[size_t(event)]];
}

DtmfTransport DtmfSourceTracker::classify(char digit)
{
    std::lock_guard lock(mutex_);
    auto it = rtpPending_.find(digit);
    // With no noted event left for this digit, it is put down to SIP INFO.
    if (it == rtpPending_.end() || it->second == 0)
        return DtmfTransport::SipInfo;
    --it->second;
    return DtmfTransport::Rtp;
}

} // namespace sipagent
