// The component's decisions: ending statuses, registration results, event
// records, level conversions, DTMF bodies, code-page texts.

#include "agentcodepage.h"
#include "dtmf.h"
#include "agentevents.h"
#include "levels.h"
#include "options.h"
#include "outcome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <thread>
#include <optional>
#include <string>

using namespace sipagent;

namespace {

// One row of the finalCallStatus table. The name becomes the generated test's suffix, so it must
// be unique and hold only letters, digits and underscores.
struct EndingCase {
    const char *name;
    CallEnding ending;
    int status;
};

// Builds a CallEnding from positional facts; the trailing defaults let a row spell out just what
// matters. ending(0, false, true, true, 603) is an unanswered incoming call, hung up locally and
// declined with 603. Two adjacent bools swapped still compile, so mind their order.
CallEnding ending(int code, bool connected, bool local, bool incoming, int declined = 0, int reason = 0, bool timedOut = false,
                  bool answerRefused = false)
{
    CallEnding e;
    e.protocolCode = code;
    e.connected = connected;
    e.hungUpLocally = local;
    e.incoming = incoming;
    e.declinedWith = declined;
    e.reasonCode = reason;
    e.timedOut = timedOut;
    e.answerRefused = answerRefused;
    return e;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in EndingCase's namespace.
// Without it a failing row is printed as raw bytes.
void PrintTo(const EndingCase &c, std::ostream *os) { *os << c.name; }

class FinalCallStatus : public ::testing::TestWithParam<EndingCase> {};

TEST_P(FinalCallStatus, IsWhatTheSipPeerSaw)
{
    EXPECT_EQ(finalCallStatus(GetParam().ending), GetParam().status);
}

// The rows fix the order of precedence as well as the values. A decline beats the reported code
// (480 over 486); a local hang-up before the answer gives 487, unless the timer ran out (408) or
// the answer was refused (488). With no protocol code the reason code serves, and with no facts at
// all the result is 500. Once connected, both sides' hang-ups give 200.
INSTANTIATE_TEST_SUITE_P(
    Endings, FinalCallStatus,
    ::testing::Values(EndingCase{"RemoteBusy", ending(486, false, false, false), 486},
                      EndingCase{"RemoteByeAfterAnswer", ending(0, true, false, false), 200},
                      EndingCase{"LocalByeAfterAnswer", ending(0, true, true, true), 200},
                      EndingCase{"LocalCancelBeforeAnswer", ending(0, false, true, false), 487},
                      EndingCase{"CallerCancelledIncoming", ending(0, false, false, true), 487},
                      EndingCase{"WeDeclinedIncoming", ending(0, false, true, true, 603), 603},
                      EndingCase{"DeclineBeatsReportedCode", ending(486, false, true, true, 480), 480},
                      EndingCase{"OwnInviteTimer", ending(0, false, true, false, 0, 0, true), 408},
                      EndingCase{"ReasonOnly", ending(0, false, false, false, 0, 503), 503},
                      // Answered without the SRTP we require: the stack ends it at once.
                      EndingCase{"AnswerWithoutRequiredMedia", ending(0, false, false, false, 0, 0, false, true), 488},
                      EndingCase{"AnswerRefusedThenLocalBye", ending(0, false, true, false, 0, 0, false, true), 488},
                      EndingCase{"NothingKnown", ending(0, false, false, false), 500}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegistrationOutcome, MapsSilenceToTimeoutAndKeepsAnswers)
{
    // Success given with code 0 and an empty text still has to come out as a full 200 "OK".
    EXPECT_EQ(registrationOutcome(true, 0, "", false).status, 200);
    EXPECT_EQ(registrationOutcome(true, 0, "", false).text, "OK");
    const auto refused = registrationOutcome(false, 403, "Forbidden", false);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.text, "Forbidden");
    // Two forms of silence: a 503 with the last argument true, and code 0 with it false. Both lose
    // their own code and text, so "io error" must not reach the result.
    for (const auto &silent : {registrationOutcome(false, 503, "io error", true), registrationOutcome(false, 0, "", false)}) {
        EXPECT_EQ(silent.status, 408);
        EXPECT_EQ(silent.text, "Request Timeout");
    }
}

TEST(EventRecords, CallStatesCarryTheirNumberOrStatus)
{
    // Field b has two meanings. Early and Disconnected put the SIP status there (183, 486), while
    // the other states put their own number, such as 5 for Confirmed. The texts are matched letter
    // for letter, "DISCONNCTD" included, because CallStateOf reads the state back from them.
    struct {
        CallState state;
        int status;
        const char *text;
        int b;
    } cases[] = {
        {CallState::Calling, 0, "CALLING", 1},        {CallState::Incoming, 0, "INCOMING", 2},
        {CallState::Early, 183, "EARLY", 183},        {CallState::Connecting, 0, "CONNECTING", 4},
        {CallState::Confirmed, 0, "CONFIRMED", 5},    {CallState::Disconnected, 486, "DISCONNCTD", 486},
    };
    for (const auto &c : cases) {
        const SipEvent ev = callStateEvent(7, 3, c.state, c.status);
        EXPECT_EQ(ev.account, 7);
        EXPECT_EQ(ev.type, 2);
        EXPECT_EQ(ev.a, 3);
        EXPECT_EQ(ev.b, c.b) << c.text;
        EXPECT_STREQ(ev.text, c.text);
        // The length leaves out the terminating zero; the cast keeps the comparison between signed
        // values.
        EXPECT_EQ(ev.textLength, int(std::strlen(c.text)));
        EXPECT_EQ(sipev::CallStateOf(ev.text), c.state) << c.text;
    }
    // Near misses: wrong case, a trailing blank, a longer text. CallStateOf must match the whole
    // text exactly, or other events' texts would pass for call states.
    for (const char *other : {"", "calling", "CALLING ", "EARLY MEDIA", "Request Timeout"})
        EXPECT_EQ(sipev::CallStateOf(other), std::nullopt) << other;
}

// An error's text reads back as the operation and the reason it was made of;
// a text that only mentions an operation is no failure of it.
TEST(EventRecords, ErrorTextsReadBackAsTheirOperation)
{
    // Each row is checked in both directions: errorEvent must produce the text and FailureOf must
    // split it again. "lost > twice" shows that the split comes at the separator after the
    // operation, so a later " > " stays in the reason. An empty reason still leaves " > " with its
    // trailing blank.
    const struct {
        FailedOperation what;
        const char *reason;
        const char *text;
    } made[] = {
        {FailedOperation::MakeCall, "Invalid URI", "Error making call > Invalid URI"},
        {FailedOperation::HangUp, "Invalid call id", "Error in pjsua_call_hangup() > Invalid call id"},
        {FailedOperation::DeleteAccount, "", "Error deleting account > "},
        {FailedOperation::SoundDevice, "lost > twice", "Error in sound device > lost > twice"},
        {FailedOperation::WriteRecording, "No space left on device",
         "Error writing recording > No space left on device"},
    };
    for (const auto &c : made) {
        const SipEvent ev = errorEvent(5, c.what, c.reason);
        EXPECT_STREQ(ev.text, c.text);
        const std::optional<sipev::Failure> read = sipev::FailureOf(ev.text);
        // ASSERT, not EXPECT: the lines below dereference the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->what, c.what) << c.text;
        EXPECT_EQ(read->reason, c.reason) << c.text;
    }
    // "Error making call >" lacks just the blank after the sign, yet it is refused, whereas the
    // same form with the blank and an empty reason is accepted. The operation must also open the
    // text, in the same case.
    for (const char *other : {"", "Error making call", "Error making call >", "error making call > x",
                              "pjsua_call_hangup() failed", "Not an Error deleting account > x"})
        EXPECT_FALSE(sipev::FailureOf(other)) << other;
}

TEST(EventRecords, NoMicrophoneReasonsAreTheSystemTexts)
{
    // The function takes the bare reason, as FailureOf returns it, without the "Error ... > "
    // prefix. It knows the message in English and in Chinese; the latter is compared as encoded
    // here, so the file's encoding matters.
    EXPECT_TRUE(sipev::IsNoMicrophoneReason("Unable to find default audio device"));
    EXPECT_TRUE(sipev::IsNoMicrophoneReason("指定的设备标识号: 使用的设备标识号超出范围"));
    EXPECT_FALSE(sipev::IsNoMicrophoneReason("Invalid URI"));
    EXPECT_FALSE(sipev::IsNoMicrophoneReason(""));
}

// The caller's text keeps the URI in angle brackets, with or without a name.
struct Caller {
    const char *display;
    const char *uri;
    const char *text;
};

class CallerTexts : public testing::TestWithParam<Caller> {};

TEST_P(CallerTexts, NameTheCallerAsTheHostReadsIt)
{
    EXPECT_EQ(callerText(GetParam().display, GetParam().uri), GetParam().text);
}

// Without a name there are neither quotes nor a leading blank. Quotes inside a name are dropped,
// since the name itself is set in quotes: say "hi" becomes "say hi". In the "1001" row the name
// looks like a number but differs from the URI's, and both must survive.
INSTANTIATE_TEST_SUITE_P(
    EventRecords, CallerTexts,
    testing::Values(Caller{"", "sip:13700000003@127.0.0.1:5060", "<sip:13700000003@127.0.0.1:5060>"},
                    Caller{"Bob Smith", "sip:bob@10.0.0.2", "\"Bob Smith\" <sip:bob@10.0.0.2>"},
                    Caller{"1001", "sip:13900000000@10.0.0.2", "\"1001\" <sip:13900000000@10.0.0.2>"},
                    Caller{"say \"hi\"", "sip:3001@127.0.0.1", "\"say hi\" <sip:3001@127.0.0.1>"}));

// Over RTP, b is the character code ('5' is 53, '#' is 35); over SIP INFO it is the digit's value.
// A b of 0 is therefore the digit 0, not a missing digit.
TEST(EventRecords, DtmfCodeDependsOnTransport)
{
    EXPECT_EQ(dtmfEvent(1, 2, '5', DtmfTransport::Rtp).b, 53);
    EXPECT_EQ(dtmfEvent(1, 2, '#', DtmfTransport::Rtp).b, 35);
    EXPECT_EQ(dtmfEvent(1, 2, '5', DtmfTransport::SipInfo).b, 5);
    EXPECT_EQ(dtmfEvent(1, 2, '0', DtmfTransport::SipInfo).b, 0);
}

TEST(EventRecords, FixedTextsAndLongTextsAreCut)
{
    const SipEvent init = initialisedEvent();
    EXPECT_EQ(init.account, -1);
    EXPECT_EQ(init.a, 1);
    EXPECT_STREQ(init.text, "Intialized!");

    // The first argument lands in a here, whereas registrationEvent's lands in account. 70004 also
    // exceeds 16 bits, so a narrower field would fail.
    const SipEvent err = errorEvent(70004, FailedOperation::HangUp, "Invalid call id");
    EXPECT_EQ(err.type, 7);
    EXPECT_EQ(err.a, 70004);
    EXPECT_STREQ(err.text, "Error in pjsua_call_hangup() > Invalid call id");

    // The line must stay longer than SIP_EVENT_TEXT_SIZE for the cut to happen; if that constant
    // grows past 5000, lengthen it too.
    const std::string longLine(5000, 'x');
    const SipEvent log = logEvent(3, longLine);
    EXPECT_EQ(log.textLength, SIP_EVENT_TEXT_SIZE - 1);
    EXPECT_EQ(log.text[SIP_EVENT_TEXT_SIZE - 1], '\0');

    const SipEvent reg = registrationEvent(4, 403, "Forbidden");
    EXPECT_EQ(reg.account, 4);
    EXPECT_EQ(reg.a, 0);
    EXPECT_EQ(reg.b, 403);
}

// The gain of a level is level / 128 truncated toward zero, + 1: whole steps.
struct LevelGain {
    int level;
    double gain;
};

class LevelGains : public testing::TestWithParam<LevelGain> {};

// Rounding down instead would turn -127 into -1 + 1 = 0 and silence the level; truncation gives 0
// + 1 = 1. The result also stops at zero: -500 / 128 is -3, and -3 + 1 would be -2, but the
// expected gain is 0.
TEST_P(LevelGains, TruncateTowardZero)
{
    EXPECT_DOUBLE_EQ(gainFromLevel(GetParam().level), GetParam().gain) << GetParam().level;
}

// The steps of the microphone and speaker tables, and the edges around them.
INSTANTIATE_TEST_SUITE_P(Levels, LevelGains,
                         testing::Values(LevelGain{-500, 0.0}, LevelGain{-256, 0.0}, LevelGain{-129, 0.0},
                                         LevelGain{-128, 0.0}, LevelGain{-127, 1.0}, LevelGain{-64, 1.0},
                                         LevelGain{-32, 1.0}, LevelGain{0, 1.0}, LevelGain{64, 1.0},
                                         LevelGain{127, 1.0}, LevelGain{128, 2.0}, LevelGain{255, 2.0},
                                         LevelGain{256, 3.0}, LevelGain{320, 3.0}, LevelGain{384, 4.0},
                                         LevelGain{512, 5.0}, LevelGain{960, 8.0}));

// Settings by name: a known name takes the values it can, the rest are refused
// and leave the setting as it was.
struct NamedOption {
    const char *name;
    const char *value;
    bool taken;
    // The value expected after the call. In refused rows it is the default of 30, which shows that
    // the setting was left alone.
    int noRtpTimeout;
};

class NamedOptions : public testing::TestWithParam<NamedOption> {};

TEST_P(NamedOptions, SetWhatTheyCanTake)
{
    ExtraOptions options;
    EXPECT_EQ(setExtraOption(options, GetParam().name, GetParam().value), GetParam().taken);
    EXPECT_EQ(options.noRtpTimeoutSeconds, GetParam().noRtpTimeout);
}

// "0" is a valid value and must not be confused with a failed parse. "5s" is refused because the
// whole text has to be a number, and "noRtpTimeOut" because names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Options, NamedOptions,
                         testing::Values(NamedOption{"noRtpTimeout", "5", true, 5},
                                         NamedOption{"noRtpTimeout", "0", true, 0},
                                         NamedOption{"noRtpTimeout", "-1", false, 30},
                                         NamedOption{"noRtpTimeout", "5s", false, 30},
                                         NamedOption{"noRtpTimeout", "", false, 30},
                                         NamedOption{"noRtpTimeOut", "5", false, 30}));

TEST(Levels, Conversions)
{
    EXPECT_DOUBLE_EQ(gainFromPercent(100), 1.0);
    EXPECT_DOUBLE_EQ(gainFromPercent(50), 0.5);
    EXPECT_DOUBLE_EQ(gainFromPercent(-20), 0.0);
    // The level is the peak divided by 128 and capped at 255: 16384 gives 128, while 32768 would
    // give 256 and is held at 255.
    EXPECT_EQ(signalLevel(0), 0);
    EXPECT_EQ(signalLevel(16384), 128);
    EXPECT_EQ(signalLevel(32768), 255);
    EXPECT_EQ(signalLevel(99999), 255);

    // Doubling 30000 gives 60000, which would wrap around in 16 bits; applyGain works in place and
    // must clamp it.
    int16_t samples[] = {1000, -1000, 30000, -30000};
    applyGain(samples, 4, 2.0);
    EXPECT_EQ(samples[0], 2000);
    EXPECT_EQ(samples[1], -2000);
    EXPECT_EQ(samples[2], 32767) << "saturates";
    EXPECT_EQ(samples[3], -32768);
    // The magnitude of -32768 is one more than int16_t can hold, so the peak has to be computed in
    // a wider type.
    EXPECT_EQ(peakOf(samples, 4), 32768);
}

TEST(Dtmf, InfoBodies)
{
    // Subtype and key ignore case, blanks around "=" are allowed, the Signal line may come after
    // others, and the final line end may be missing. Letters come back in upper case.
    EXPECT_EQ(digitFromInfoBody("dtmf-relay", "Signal=5\r\nDuration=160\r\n"), '5');
    EXPECT_EQ(digitFromInfoBody("DTMF-Relay", "Duration=100\r\nsignal = #\r\n"), '#');
    EXPECT_EQ(digitFromInfoBody("dtmf-relay", "Signal=a"), 'A');
    EXPECT_EQ(digitFromInfoBody("dtmf", "9\r\n"), '9');
    // A "dtmf" body must be a single digit. The result 0 means no digit and differs from the
    // character '0'.
    EXPECT_EQ(digitFromInfoBody("dtmf", "12"), 0);
    EXPECT_EQ(digitFromInfoBody("dtmf-relay", "Duration=160"), 0);
    EXPECT_EQ(digitFromInfoBody("plain", "5"), 0);
    EXPECT_TRUE(allDtmfDigits("0123456789*#ABCD"));
    EXPECT_FALSE(allDtmfDigits("12e"));
    EXPECT_FALSE(allDtmfDigits(""));
}

TEST(Dtmf, SourceTrackerPairsRtpEventsWithDigits)
{
    DtmfSourceTracker tracker;
    tracker.noteRtpEvent(5);
    tracker.noteRtpEvent(11); // '#'
    tracker.noteRtpEvent(15); // 'D'
    // Numbers outside the digit range must leave nothing behind that a later digit could pair
    // with.
    tracker.noteRtpEvent(16); // a tone, no digit
    tracker.noteRtpEvent(-1);
    EXPECT_EQ(tracker.classify('5'), DtmfTransport::Rtp);
    EXPECT_EQ(tracker.classify('5'), DtmfTransport::SipInfo) << "each event pairs with one digit";
    // A digit without a noted event must not use up the pending ones: '#' and 'D' still pair
    // below.
    EXPECT_EQ(tracker.classify('7'), DtmfTransport::SipInfo);
    EXPECT_EQ(tracker.classify('#'), DtmfTransport::Rtp);
    EXPECT_EQ(tracker.classify('D'), DtmfTransport::Rtp);
}

TEST(CodePage, GbkRoundTripAndBadBytes)
{
    const std::string utf8 = "\xE5\xBC\xA0\xE4\xB8\x89"; // two Chinese characters
    const std::string gbk = convertText(utf8, "UTF-8", "GBK");
    EXPECT_EQ(gbk, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(convertText(gbk, "GBK", "UTF-8"), utf8);
    // The literal is split because "\xFFb" would be read as one longer hex escape. The invalid
    // byte becomes a single "?" and conversion carries on after it.
    EXPECT_EQ(convertText("a\xFF" "b", "UTF-8", "GBK"), "a?b");
    EXPECT_EQ(convertText("sip:1001@10.0.0.2", "GBK", "UTF-8"), "sip:1001@10.0.0.2");
}

// The SIP stack logs from its per-thread clean-up as a thread ends, after the
// thread's own objects (its open conversions among them) are destroyed; those
// lines are converted too. Freed memory is filled, so that a use of the
// destroyed conversions shows.
TEST(CodePage, ConvertsWhileTheThreadEnds)
{
    // Static because the key's destructor is a plain function pointer, so its lambda cannot
    // capture a local.
    static std::string converted;
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, [](void *) { converted = convertText("\xE5\xBC\xA0\xE4\xB8\x89", "UTF-8", "GBK"); }), 0);
    mallopt(M_PERTURB, 0xA5);
    std::thread([key] {
        // This first conversion gives the thread something to destroy; without it the destructor
        // would open fresh conversions and prove nothing.
        EXPECT_EQ(convertText("\xE5\xBC\xA0", "UTF-8", "GBK"), "\xD5\xC5"); // the thread's conversions open
        // The key's destructor runs only for a non-null value. It ignores its argument, so any
        // non-null pointer would do.
        pthread_setspecific(key, &converted);
    }).join();
    // The setting is process-wide, so it is undone for later tests. The join above comes first:
    // once it returns the destructor has run, and converted can be read without a lock.
    mallopt(M_PERTURB, 0);
    pthread_key_delete(key);
    EXPECT_EQ(converted, "\xD5\xC5\xC8\xFD");
}

} // namespace
