// libsipagent.so against real SIP peers: sipp with our scenarios on loopback,
// and a UDP socket as the far end's RTP port; the sound card, where one is
// used, is a PulseAudio server of the test's own.

#include "peers.h"
#include "soundserver.h"

#include "sipagentapi.h"
#include "agentwav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sipagent::test;

namespace {

// What PjsipInit returns when a sound device is asked for and there is none; the taken-port test
// checks that its failure gives another value.
constexpr int kNoSoundDevice = 3;

std::string sippTarget(int port) { return "127.0.0.1:" + std::to_string(port); }

// Matches any event after the first `count` ones.
std::function<bool(const SipEvent &)> eventAfter(size_t count)
{
    // Counts how often it is called, so it suits one wait that is shown the events from the first
    // one on. With count 3 the calls give false, false, false, true; a second wait needs a new
    // predicate.
    return [count, seen = size_t(0)](const SipEvent &) mutable { return ++seen > count; };
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The component must leave the home folder alone.
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() + "/.local/share").c_str(), 1);
        // As in a desktop session; without it the sound server's client
        // library keeps a link to its runtime folder under the home folder.
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // No sound server unless a test brings its own: the user's is left
        // alone and none is started on demand.
        setenv("PULSE_SERVER", ("unix:" + runtime_.file("no-sound-server")).c_str(), 1);
        setenv("SIPAGENT_BIND_ADDRESS", "127.0.0.1", 1);
        // Transactions without an answer end after 64 x 50 ms instead of 32 s.
        setenv("SIPAGENT_T1_MS", "50", 1);
        unsetenv("SIPAGENT_CARD_LOST_MS");
        originalDir_ = std::filesystem::current_path();
        std::filesystem::current_path(work_.path());
    }

    void TearDown() override
    {
        // Comes first so that the checks below also cover what the agent writes and posts while it
        // stops. It runs too after tests that failed to start the agent or stopped it themselves,
        // so the result is not looked at.
        PjsipShutdown();
        std::filesystem::current_path(originalDir_);
        EXPECT_TRUE(std::filesystem::is_empty(home_.path())) << "files written into the home folder";
        EXPECT_TRUE(std::filesystem::is_empty(work_.path())) << "files written into the working folder";
        EXPECT_EQ(log_.badPosts(), 0u);
    }

    int init(bool clock16k = false, int useSoundDevice = 0)
    {
        port_ = freeUdpPort();
        // Callers vary the third argument, the sound device, and the sixth, the 16 kHz clock; the
        // rest stay the same for all of them.
        return PjsipInit(log_.window(), port_, useSoundDevice, 0, 0, clock16k ? 1 : 0, 0, 0, 1, 120, 360, 240, 60, 8);
    }

    // A call on the sound card to a far end (uas_talk.xml, hanging up after
    // callMs) whose audio runs, recorded into far.wav and all.wav of files_.
    struct CardCall {
        RtpPeer rtp;
        std::optional<Sipp> sipp;
        std::optional<SipEvent> media;
        std::string farWav, allWav;
    };
    void recordedCallOnCard(CardCall &call, int callMs)
    {
        const int sippPort = freeUdpPort();
        call.sipp.emplace("uas_talk.xml", sippPort,
                          std::vector<std::string>{"-key", "rtp_port", std::to_string(call.rtp.port()), "-d",
                                                   std::to_string(callMs)});
        ASSERT_EQ(init(false, 1), 0);
        ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
        call.media = log_.waitFor(3);
        ASSERT_TRUE(call.media);
        call.farWav = files_.file("far.wav");
        call.allWav = files_.file("all.wav");
        ASSERT_EQ(PjsipStartRecord(call.farWav.c_str()), 0);
        ASSERT_EQ(PjsipStartAllRecord(call.allWav.c_str()), 0);
        ASSERT_TRUE(call.rtp.waitForFirstPacket(10s));
    }

    int account(int sippPort, const char *password = "")
    {
        // Stays -1 when registering fails, and the test goes on with it, as EXPECT does not stop
        // it. With the default empty password no REGISTER is sent, so call tests need no
        // registrar.
        int id = -1;
        EXPECT_EQ(PjsipRegister(sippTarget(sippPort).c_str(), "1001", password, &id), 0);
        return id;
    }

    std::string callUri(int sippPort) const { return "sip:uas@" + sippTarget(sippPort); }

    // The call id of the most recent call in the events.
    int lastCallId()
    {
        // Takes a call-state event (type 2) or an incoming-call event (type 1), since both carry
        // the call id in a; -1 when neither comes in time. The tests that use it make one call
        // each.
        auto ev = log_.waitFor([](const SipEvent &e) { return e.type == 2 || e.type == 1; });
        return ev ? ev->a : -1;
    }

    // For tests of the time-outs themselves: T1 of 10 ms, so a transaction
    // without an answer ends after 640 ms and an INVITE answered only by
    // "100 Trying" after 1.2 s; the peer is listening before anything is sent.
    static void shortTimeouts(int sippPort)
    {
        setenv("SIPAGENT_T1_MS", "10", 1);
        ASSERT_TRUE(waitUntilUdpPortTaken(sippPort));
    }

    int waitDisconnect(int callId, std::chrono::milliseconds timeout = 30s)
    {
        // Matches the state name as the agent spells it, and the call id, so the end of another
        // call does not count. The status is in b; -1 stands for no end in time and equals no SIP
        // status.
        auto ev = log_.waitFor([&](const SipEvent &e) { return e.type == 2 && e.a == callId && std::string(e.text) == "DISCONNCTD"; },
                               timeout);
        return ev ? ev->b : -1;
    }

    TempDir home_;
    TempDir runtime_;
    TempDir work_;
    // For recordings, prompts and filled-in scenarios; they are kept apart from work_, which has
    // to be empty at the end.
    TempDir files_;
    std::filesystem::path originalDir_;
    EventLog log_;
    int port_ = 0;
};

// ---- start-up ----

TEST_F(AgentTest, InitPostsInitialisedAndReportsVersion)
{
    ASSERT_EQ(init(), 0);
    // Type 0 is the initialised event; it belongs to no account, hence the -1.
    auto ev = log_.waitFor(0);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->account, -1);
    EXPECT_EQ(ev->a, 1);
    EXPECT_STREQ(ev->text, "Intialized!");
    EXPECT_EQ(ev->textLength, int(std::strlen("Intialized!")));
    EXPECT_STREQ(SipAgentVersion(), DIALHOST_VERSION);
    // A different free port, so the refusal comes from the running agent and not from a port
    // clash.
    EXPECT_NE(PjsipInit(log_.window(), freeUdpPort(), 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8), 0) << "second Init";
}

// The core is audio only and loads none of the media plugins installed on the
// system (a video display among them, which brings a GUI toolkit and OpenGL).
TEST_F(AgentTest, CoreLoadsNoMediaPlugin)
{
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(log_.waitFor(0));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        EXPECT_EQ(line.find("/mediastreamer/plugins/"), std::string::npos) << line;
}

TEST_F(AgentTest, ForwardedLogLinesArriveAsLogEvents)
{
    // The fifth argument turns log forwarding on; init() leaves it at 0. Each line arrives as a
    // type 8 event with a level from 1 to 5 in a.
    ASSERT_EQ(PjsipInit(log_.window(), freeUdpPort(), 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 8), 0);
    auto line = log_.waitFor(8, 10s);
    ASSERT_TRUE(line);
    EXPECT_GE(line->a, 1);
    EXPECT_LE(line->a, 5);
    EXPECT_EQ(line->textLength, int(std::strlen(line->text)));
    EXPECT_GT(line->textLength, 0);
}

TEST_F(AgentTest, TakenPortFailsInitWithoutSoundCardCodeAndLeavesItRestartable)
{
    const int busy = freeUdpPort();
    Sipp holder("silent.xml", busy, {});
    // sipp needs a moment to bind; without the wait PjsipInit could get the port first and
    // succeed.
    ASSERT_TRUE(waitUntilUdpPortTaken(busy));
    const int st = PjsipInit(log_.window(), busy, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8);
    EXPECT_NE(st, 0);
    // 3 and 4 are kept for sound card failures, so a port failure has to give some other code.
    EXPECT_NE(st, 3);
    EXPECT_NE(st, 4);
    // A failed start is followed by PjsipShutdown before the next try; init() then takes a new
    // port while the holder keeps the old one.
    PjsipShutdown();
    EXPECT_EQ(init(), 0);
    EXPECT_TRUE(log_.waitFor(0));
}

TEST_F(AgentTest, SoundDeviceWantedButMissingGivesThree)
{
    std::ifstream cards("/proc/asound/cards");
    std::string line;
    if (cards && std::getline(cards, line) && line.find("no soundcards") == std::string::npos)
        GTEST_SKIP() << "this machine has a sound card";
    EXPECT_EQ(init(false, 1), kNoSoundDevice);
    EXPECT_FALSE(log_.waitFor(0, 200ms)) << "no Initialised event after a failed Init";
}

TEST_F(AgentTest, CallsBeforeInitAndAfterShutdownFailCleanly)
{
    int id = 0;
    EXPECT_NE(PjsipRegister("127.0.0.1", "1001", "x", &id), 0);
    EXPECT_NE(PjsipMakeCall(1, "sip:1@127.0.0.1"), 0);
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(log_.waitFor(0));
    EXPECT_EQ(PjsipShutdown(), 0);
    const size_t before = log_.events().size();
    EXPECT_NE(PjsipHangUp(0, 1, 0), 0);
    EXPECT_NE(PjsipStartPlay("x.wav"), 0);
    EXPECT_FALSE(log_.waitFor(eventAfter(before), 200ms)) << "no events after Shutdown";
}

// The process's address space now, in bytes (VmSize).
size_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// With too little memory for the stack, Init fails with a status and the
// process goes on; it never ends by an exception thrown out of the component.
// Each limit is tried in a child process of its own, from just above what the
// process holds to enough for a start.
TEST_F(AgentTest, InitWithoutEnoughMemoryFailsWithAStatus)
{
    const size_t inUse = addressSpaceInUse();
    ASSERT_GT(inUse, 0u);
    std::vector<int> statuses;
    for (const size_t extraMb : {1, 4, 16, 64, 128, 1024}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{inUse + extraMb * 1024 * 1024, inUse + extraMb * 1024 * 1024};
            setrlimit(RLIMIT_AS, &limit);
            const int status = init();
            PjsipShutdown();
            _exit(status == 0 ? 0 : status == kNoSoundDevice || status == 4 ? 2 : 1);
        }
        int waitStatus = 0;
        ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
        ASSERT_TRUE(WIFEXITED(waitStatus)) << "with " << extraMb << " MB more the process ended by signal "
                                           << WTERMSIG(waitStatus);
        statuses.push_back(WEXITSTATUS(waitStatus));
    }
    EXPECT_EQ(statuses.front(), 1) << "too little memory: a failure status, not the missing sound card's";
    EXPECT_EQ(statuses.back(), 0) << "enough memory: a start";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 2), 0) << "a failure for want of memory is no sound card";
}

// ---- registration ----

struct RegistrationCase {
    const char *name;
    const char *scenario;
    const char *password;
    int status;
};

void PrintTo(const RegistrationCase &c, std::ostream *os) { *os << c.name; }

class Registration : public AgentTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(Registration, ReportsTheRegistrarsAnswer)
{
    const auto &c = GetParam();
    const int sippPort = freeUdpPort();
    Sipp sipp(c.scenario, sippPort, {"-key", "user", "1001", "-key", "password", "s3cret"});
    if (c.status == 408)
        shortTimeouts(sippPort);
    ASSERT_EQ(init(), 0);
    const int id = account(sippPort, c.password);
    EXPECT_GT(id, 0);
    auto ev = log_.waitFor(9, 60s);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->account, id);
    EXPECT_EQ(ev->a, 0);
    EXPECT_EQ(ev->b, c.status);
    EXPECT_GT(ev->textLength, 0);
    if (c.status != 408) {
        // An accepted account is un-registered on the way out; the registrar answers that too.
        EXPECT_EQ(PjsipShutdown(), 0);
        EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Registrar, Registration,
                         ::testing::Values(RegistrationCase{"Accepted", "registrar_ok.xml", "s3cret", 200},
                                           RegistrationCase{"DigestThenAccepted", "registrar_digest.xml", "s3cret", 200},
                                           RegistrationCase{"WrongPassword", "registrar_digest.xml", "wrong", 403},
                                           RegistrationCase{"NoAnswer", "silent.xml", "s3cret", 408}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AgentTest, NoPasswordSendsNoRegisterAndTwoAccountsGetDistinctIds)
{
    const int registrar = freeUdpPort();
    Sipp sipp("registrar_ok.xml", registrar, {});
    ASSERT_EQ(init(), 0);
    const int a = account(registrar);
    const int b = account(registrar);
    EXPECT_NE(a, b);
    // The registrar takes one REGISTER. A REGISTER of either account would
    // have reached it ahead of that of an account with a password made
    // after them, and that one would then get no answer.
    const int withPassword = account(registrar, "s3cret");
    EXPECT_NE(withPassword, a);
    EXPECT_NE(withPassword, b);
    auto registered = log_.waitFor(9);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->account, withPassword);
    EXPECT_EQ(registered->b, 200);
    EXPECT_EQ(PjsipLogout(a), 0);
    EXPECT_EQ(PjsipShutdown(), 0);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
    for (const auto &e : log_.events())
        EXPECT_FALSE(e.type == 9 && e.account != withPassword) << "registration event for account " << e.account;
}

// ---- failures reported as error events ----

TEST_F(AgentTest, FailedOperationsPostErrorEvents)
{
    ASSERT_EQ(init(), 0);
    const int id = account(freeUdpPort());
    struct Case {
        std::function<int()> call;
        const char *prefix;
    } cases[] = {
        {[] { return PjsipMakeCall(999, "sip:1@127.0.0.1"); }, "Error making call > "},
        {[id] { return PjsipMakeCall(id, "not a uri <"); }, "Error making call > "},
        {[] { return PjsipHangUp(0, 4242, 0); }, "Error in pjsua_call_hangup() > "},
        {[] { return PjsipLogout(999); }, "Error deleting account > "},
    };
    for (const auto &c : cases) {
        // The first two cases share a prefix, so the second could be satisfied by the first one's
        // event; counting the events beforehand rules that out.
        const size_t before = log_.events().size();
        const int st = c.call();
        EXPECT_NE(st, 0) << c.prefix;
        size_t seen = 0;
        // seen has to go up for every event, so it stands before the type check: with before at 4,
        // the fifth event is the first that can match.
        auto ev = log_.waitFor([&](const SipEvent &e) { return ++seen > before && e.type == 7; }, 5s);
        ASSERT_TRUE(ev) << c.prefix;
        EXPECT_EQ(ev->a, st);
        // rfind from position 0 finds the prefix at the start or not at all. The check after it
        // wants a reason behind the prefix.
        EXPECT_EQ(std::string(ev->text).rfind(c.prefix, 0), 0u) << ev->text;
        EXPECT_GT(std::strlen(ev->text), std::strlen(c.prefix));
    }
    EXPECT_NE(PjsipSendDtmf("12"), 0) << "no call";
    EXPECT_NE(PjsipSendDtmf("1x"), 0) << "not a digit";
    EXPECT_NE(PjsipPlayDigits("9z", 2), 0);
    EXPECT_EQ(PjsipPlayDigits("123#", 4), 0);
}

// ---- outgoing calls ----

struct RejectCase {
    int code;
    const char *reason;
};

void PrintTo(const RejectCase &c, std::ostream *os) { *os << c.code; }

class RejectedCall : public AgentTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedCall, FinalStatusReachesDisconnect)
{
    const int sippPort = freeUdpPort();
    // The filled copy goes to files_, since a file in the working folder would fail TearDown.
    const std::string scenario =
        filledScenario(files_, "uas_reject.xml", {{"CODE", std::to_string(GetParam().code)}, {"REASON", GetParam().reason}});
    Sipp sipp(scenario, sippPort, {});
    ASSERT_EQ(init(), 0);
    const int acc = account(sippPort);
    ASSERT_EQ(PjsipMakeCall(acc, callUri(sippPort).c_str()), 0);
    const int callId = lastCallId();
    EXPECT_EQ(waitDisconnect(callId), GetParam().code);
    // Read after the disconnect, when the list is complete. There is no EARLY because the peer
    // refuses without ringing first.
    EXPECT_EQ(log_.callStates(callId), (std::vector<std::string>{"CALLING", "DISCONNCTD"}));
    auto placed = log_.waitFor(5, 1s);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->account, acc);
    EXPECT_EQ(std::string(placed->text), callUri(sippPort));
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

INSTANTIATE_TEST_SUITE_P(Uas, RejectedCall,
                         ::testing::Values(RejectCase{486, "Busy Here"}, RejectCase{480, "Temporarily Unavailable"},
                                           RejectCase{404, "Not Found"}, RejectCase{603, "Decline"}),
                         [](const auto &info) { return std::to_string(info.param.code); });

TEST_F(AgentTest, CallLeavesThroughItsOwnAccountsServer)
{
    const int sippPort = freeUdpPort();
    const std::string scenario = filledScenario(files_, "uas_reject.xml", {{"CODE", "486"}, {"REASON", "Busy Here"}});
    Sipp sipp(scenario, sippPort, {});
    ASSERT_EQ(init(), 0);
    // Made first, so an agent that used the first account for every call would send the INVITE to
    // the dead port and not get the 486.
    const int other = account(freeUdpPort()); // nothing listens there
    const int mine = account(sippPort);
    ASSERT_NE(other, mine);
    ASSERT_EQ(PjsipMakeCall(mine, callUri(sippPort).c_str()), 0);
    EXPECT_EQ(waitDisconnect(lastCallId()), 486);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

TEST_F(AgentTest, CancelWhileRingingEndsWith487)
{
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_ring.xml", sippPort, {});
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    // SIP lets a CANCEL go out after a provisional answer, so the hang-up waits for the 180.
    auto early = log_.waitForState("EARLY");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->b, 180);
    EXPECT_EQ(PjsipHangUp(0, early->a, 0), 0);
    EXPECT_EQ(waitDisconnect(early->a), 487);
    EXPECT_EQ(log_.callStates(early->a), (std::vector<std::string>{"CALLING", "EARLY", "DISCONNCTD"}));
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

TEST_F(AgentTest, UnansweredInviteTimesOutWith408)
{
    const int sippPort = freeUdpPort();
    Sipp sipp("silent.xml", sippPort, {});
    shortTimeouts(sippPort);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    EXPECT_EQ(waitDisconnect(lastCallId(), 90s), 408);
}

// The component's own limit (120 x T1) for an INVITE that only "100 Trying" answers:
// the stack would wait for ever.
TEST_F(AgentTest, InviteAnsweredOnlyByTryingIsGivenUpWith408)
{
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_trying.xml", sippPort, {});
    shortTimeouts(sippPort);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    const int callId = lastCallId();
    EXPECT_EQ(waitDisconnect(callId, 90s), 408);
    EXPECT_EQ(log_.callStates(callId), (std::vector<std::string>{"CALLING", "DISCONNCTD"}));
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

// ---- a whole call: media, recording, playback, DTMF ----

class TalkingCall : public AgentTest, public ::testing::WithParamInterface<bool> {};

// Two bytes a sample: 16000 samples give a data size of 32000 in the header. Returns the path so
// the call can be used in place.
std::string writeTone(const std::string &path, double hz, int rate, double seconds)
{
    const auto samples = tone(hz, rate, seconds, 10000);
    const auto header = wavfile::header(rate, uint32_t(samples.size() * 2));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size() * 2));
    return path;
}

TEST_P(TalkingCall, MediaRecordingPlaybackAndDtmf)
{
    const bool clock16k = GetParam();
    const int rate = clock16k ? 16000 : 8000;
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    // The far end sends its INFO digits 1 s after the answer and hangs up 1 s
    // later; what the test does below takes about 1.4 s.
    Sipp sipp("uas_talk.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "1000"});
    ASSERT_EQ(init(clock16k), 0);
    const int acc = account(sippPort);
    ASSERT_EQ(PjsipMakeCall(acc, callUri(sippPort).c_str()), 0);
    auto confirmed = log_.waitForState("CONFIRMED");
    ASSERT_TRUE(confirmed);
    const int callId = confirmed->a;
    auto media = log_.waitFor(3);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->a, callId);

    const std::string farWav = files_.file("far.wav"), allWav = files_.file("all.wav");
    ASSERT_EQ(PjsipStartRecord(farWav.c_str()), 0);
    ASSERT_EQ(PjsipStartAllRecord(allWav.c_str()), 0);
    ASSERT_TRUE(rtp.waitForFirstPacket(10s));

    // We play a 1 kHz prompt (16 kHz file) while the far end says 440 Hz.
    const std::string prompt = writeTone(files_.file("prompt.wav"), 1000, 16000, 0.4);
    ASSERT_EQ(PjsipStartPlay(prompt.c_str()), 0);
    auto talk = std::async(std::launch::async, [&] {
        rtp.sendTone(440, 500ms);
        rtp.sendDtmfEvent('1');
    });
    auto played = log_.waitFor(6, 10s);
    ASSERT_TRUE(played);
    EXPECT_EQ(std::string(played->text), prompt);
    talk.get();
    ASSERT_EQ(PjsipSendDtmf("3#"), 0);

    // Paused playback does not finish (in 2.5 times its length); resumed, it does.
    const std::string shortPrompt = writeTone(files_.file("short.wav"), 1000, 8000, 0.2);
    ASSERT_EQ(PjsipStartPlay(shortPrompt.c_str()), 0);
    ASSERT_EQ(PjsipPausePlay(), 0);
    auto isShortPlayed = [&](const SipEvent &e) { return e.type == 6 && shortPrompt == e.text; };
    EXPECT_FALSE(log_.waitFor(isShortPlayed, 500ms));
    ASSERT_EQ(PjsipResumePlay(), 0);
    EXPECT_TRUE(log_.waitFor(isShortPlayed, 10s));
    int mic = -1, spk = -1;
    EXPECT_EQ(PjsipGetSignalLevel(&mic, &spk), 0);
    EXPECT_GE(mic, 0);
    EXPECT_LE(spk, 255);

    // Local devices and tones: there are none here, and the call goes on.
    for (int rc : {PjsipConnectMic(0), PjsipConnectSpk(0), PjsipSetMicLevel(-128), PjsipSetSpkLevel(512),
                   PjsipSetPlayLevel(50), PjsipSetRecordLevel(100), PjsipPlayBusy(), PjsipStopBusy(),
                   PjsipPlayFail(), PjsipStopFail(), PjsipPlayDigits("123", 3), PjsipStopDigits()})
        EXPECT_EQ(rc, 0);
    EXPECT_EQ(PjsipGetAdjustLevel(&mic, &spk), 0);
    EXPECT_EQ(mic, -128);
    EXPECT_EQ(spk, 512);

    // The far end's DTMF: RFC 2833 '1' as its character code, INFO '5' and '9' as digit values.
    for (int code : {int('1'), 5, 9}) {
        auto dtmf = log_.waitFor([code](const SipEvent &e) { return e.type == 4 && e.b == code; }, 20s);
        EXPECT_TRUE(dtmf) << code;
        if (!dtmf)
            continue;
        EXPECT_EQ(dtmf->a, callId);
    }
    EXPECT_EQ(waitDisconnect(callId), 200);
    EXPECT_EQ(PjsipStopRecord(), 0);
    EXPECT_EQ(PjsipStopAllRecord(), 0);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();

    EXPECT_EQ(log_.callStates(callId),
              (std::vector<std::string>{"CALLING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNCTD"}));
    EXPECT_EQ(rtp.receivedDigits(), "3#");

    // The far end heard the prompt.
    EXPECT_GT(rtp.packetsReceived(), 100u);
    EXPECT_GT(toneStrength(rtp.receivedAudio(), 8000, 1000), 0.5);

    // Far-end recording: the far end's tone only; both-parties: both tones.
    // Both last the call (2 s from the answer), though the far end sent
    // audio for 0.7 s of it.
    wavfile::Audio far, all;
    ASSERT_EQ(sipagent::readWav(farWav, far), 0);
    ASSERT_EQ(sipagent::readWav(allWav, all), 0);
    EXPECT_EQ(far.rate, rate);
    EXPECT_EQ(all.rate, rate);
    EXPECT_GT(far.samples.size(), size_t(rate) * 3 / 2);
    EXPECT_GT(all.samples.size(), size_t(rate) * 3 / 2);
    EXPECT_GT(toneStrength(far.samples, rate, 440), 0.5);
    EXPECT_LT(toneStrength(far.samples, rate, 1000), 0.02);
    EXPECT_GT(toneStrength(all.samples, rate, 440), 0.1);
    EXPECT_GT(toneStrength(all.samples, rate, 1000), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Clock, TalkingCall, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "16k" : "8k"; });

TEST_F(AgentTest, ShutdownDuringACallRecordingAndPlayingIsClean)
{
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_talk.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "10000"});
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    ASSERT_TRUE(log_.waitFor(3)) << sipp.log();
    const std::string prompt = writeTone(files_.file("prompt.wav"), 1000, 8000, 5.0);
    ASSERT_EQ(PjsipStartPlay(prompt.c_str()), 0);
    ASSERT_EQ(PjsipStartAllRecord(files_.file("all.wav").c_str()), 0);
    ASSERT_TRUE(rtp.waitForPackets(10, 10s)) << "a fifth of a second of the call";
    EXPECT_EQ(PjsipShutdown(), 0);
    EXPECT_FALSE(log_.waitFor(eventAfter(log_.events().size()), 200ms)) << "no events after Shutdown";
    wavfile::Audio all;
    EXPECT_EQ(sipagent::readWav(files_.file("all.wav"), all), 0) << "the recording was closed properly";
    EXPECT_GT(all.samples.size(), 0u);
}

TEST_F(AgentTest, DtmfGoesBySipInfoWhenTheCallHasNoTelephoneEvents)
{
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_info.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port())});
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    ASSERT_TRUE(log_.waitFor(3)) << sipp.log();
    ASSERT_EQ(PjsipSendDtmf("3#"), 0);
    EXPECT_EQ(sipp.wait(15s), 0) << sipp.log();
    EXPECT_EQ(rtp.receivedDigits(), "") << "no RFC 2833 events the far end did not offer";
}

// The component's reach into the stack's internals (internals.h): checked at
// start on the installed library, where every assumption holds; with the
// definitions bypassed, as if a release of the library never reached them
// (from the start, or for its requests only), each broken one is named in one
// log line and the call still works (telephone events, INFO digits), only
// From and To lose their port.
struct InternalsCase {
    const char *name;
    const char *bypass; // SIPAGENT_TEST_BYPASS_INTERNALS, none when null
    std::vector<std::string> problems; // words of each "SIP stack internals" line, in order
    bool portKept;
};

void PrintTo(const InternalsCase &c, std::ostream *os) { *os << c.name; }

class StackInternals : public AgentTest, public ::testing::WithParamInterface<InternalsCase> {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (GetParam().bypass)
            setenv("SIPAGENT_TEST_BYPASS_INTERNALS", GetParam().bypass, 1);
        else
            unsetenv("SIPAGENT_TEST_BYPASS_INTERNALS");
    }
    void TearDown() override
    {
        AgentTest::TearDown();
        unsetenv("SIPAGENT_TEST_BYPASS_INTERNALS");
    }
};

TEST_P(StackInternals, AreCheckedAtStartAndACallWorksEitherWay)
{
    const InternalsCase &c = GetParam();
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_talk.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "300", "-trace_msg"});
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    auto confirmed = log_.waitForState("CONFIRMED");
    ASSERT_TRUE(confirmed);
    ASSERT_TRUE(log_.waitFor(3));
    ASSERT_EQ(PjsipSendDtmf("3#"), 0);
    for (int code : {5, 9})
        EXPECT_TRUE(log_.waitFor([code](const SipEvent &e) { return e.type == 4 && e.b == code; })) << code;
    EXPECT_EQ(waitDisconnect(confirmed->a), 200);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
    EXPECT_EQ(rtp.receivedDigits(), "3#") << "the call negotiated telephone events";

    std::vector<std::string> problems;
    for (const SipEvent &e : log_.events())
        if (e.type == 8 && std::string(e.text).starts_with("SIP stack internals"))
            problems.push_back(e.text);
    // The From and To of the INVITE, as sipp traced it.
    const std::string trace = sipp.log();
    const std::string port = c.portKept ? ":" + std::to_string(sippPort) : "";
    const auto sent = [&](const std::string &header, const std::string &user) {
        return std::regex_search(trace, std::regex("\n" + header + ": <?sip:" + user + "@127\\.0\\.0\\.1" + port + ">?;tag="));
    };
    EXPECT_TRUE(sent("From", "1001")) << trace;
    EXPECT_TRUE(sent("To", "uas")) << trace;
    ASSERT_EQ(problems.size(), c.problems.size()) << ::testing::PrintToString(problems);
    for (size_t i = 0; i < problems.size(); ++i)
        EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
}

// ---- incoming calls ----

// Bypassed (StackInternals), the worker polls the stack instead of waiting in
// its loop: a caller still gets through.
TEST_P(StackInternals, IncomingCallAnsweredAndClearedByCaller)
{
    RtpPeer rtp;
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(log_.waitFor(0));
    Sipp sipp("uac_call.xml", 0, {sippTarget(port_), "-key", "rtp_port", std::to_string(rtp.port()), "-d", "500"});
    auto incoming = log_.waitFor(1);
    ASSERT_TRUE(incoming);
    const std::string remote = incoming->text;
    EXPECT_NE(remote.find("\"Bob Smith\""), std::string::npos) << remote;
    EXPECT_NE(remote.find("<sip:13900000000@127.0.0.1"), std::string::npos) << remote;
    const int callId = incoming->a;
    auto early = log_.waitForState("EARLY");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->b, 180);
    ASSERT_EQ(PjsipAnswer(0, callId, 200), 0);
    EXPECT_TRUE(rtp.waitForFirstPacket(10s));
    EXPECT_EQ(waitDisconnect(callId), 200);
    EXPECT_EQ(log_.callStates(callId),
              (std::vector<std::string>{"INCOMING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNCTD"}));
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

INSTANTIATE_TEST_SUITE_P(
    Library, StackInternals,
    ::testing::Values(InternalsCase{"Installed", nullptr, {}, true},
                      InternalsCase{"Bypassed", "1", {"belle_sip_stack_new", "resolve to the library's", "turn ZRTP off"}, false},
                      InternalsCase{"BypassedForRequests", "requests", {"built the call's request"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a far end that offers ZRTP ----

// linphonec offering ZRTP without insisting on it, as softphones do, calling
// us or called by us: the call talks in plain RTP. The far end wants ZRTP (its
// log says so) but no key exchange ever completes, our stack makes no ZRTP
// context, and what the far end plays is in our recording.
class ZrtpFarEnd : public AgentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ZrtpFarEnd, TalksInPlainRtp)
{
    const bool weCall = GetParam();
    if (!Linphonec::installed())
        GTEST_SKIP() << "linphonec is not installed (tools/install-deps.sh --test installs linphone-cli)";
    Linphonec far("zrtp");
    ASSERT_TRUE(far.started()) << far.log();
    port_ = freeUdpPort();
    ASSERT_EQ(PjsipInit(log_.window(), port_, 0, 0, 1, 0, 0, 0, 1, 120, 360, 240, 60, 8), 0);
    ASSERT_TRUE(log_.waitFor(0));
    if (weCall) {
        ASSERT_EQ(PjsipMakeCall(account(far.port()), ("sip:2@" + sippTarget(far.port())).c_str()), 0);
    } else {
        far.dial("sip:1001@" + sippTarget(port_));
        auto incoming = log_.waitFor(1);
        ASSERT_TRUE(incoming) << far.log();
        ASSERT_EQ(PjsipAnswer(0, incoming->a, 200), 0);
    }
    auto media = log_.waitFor(3);
    ASSERT_TRUE(media) << far.log();
    const int callId = media->a;
    const std::string farWav = files_.file("far.wav");
    ASSERT_EQ(PjsipStartRecord(farWav.c_str()), 0);
    far.play(writeTone(files_.file("tone.wav"), 800, 8000, 5));
    // Once the tone arrives, a second of it goes into the recording.
    int mic = 0, spk = 0;
    ASSERT_TRUE(waitUntil([&] { return PjsipGetSignalLevel(&mic, &spk) == 0 && spk > 10; }, 10s)) << far.log();
    const auto recorded = [&] { return std::filesystem::exists(farWav) ? std::filesystem::file_size(farWav) : 0; };
    const auto heardFrom = recorded();
    EXPECT_TRUE(waitUntil([&] { return recorded() >= heardFrom + 16000; }, 10s));
    ASSERT_EQ(PjsipHangUp(0, callId, 0), 0);
    EXPECT_EQ(waitDisconnect(callId), 200);
    EXPECT_EQ(PjsipStopRecord(), 0);

    wavfile::Audio far8k;
    ASSERT_EQ(sipagent::readWav(farWav, far8k), 0);
    EXPECT_GT(toneStrength(far8k.samples, 8000, 800), 0.2) << "the far end's tone is heard";
    const std::string farLog = far.log();
    EXPECT_NE(farLog.find("Negotiated media encryption is LinphoneMediaEncryptionZRTP"), std::string::npos)
        << "the far end wanted ZRTP";
    EXPECT_EQ(farLog.find("ZRTP secrets on"), std::string::npos) << "no ZRTP key exchange completed";
    for (const SipEvent &e : log_.events())
        EXPECT_EQ(std::string(e.text).find("Creating ZRTP engine"), std::string::npos) << e.text;
}

INSTANTIATE_TEST_SUITE_P(Calls, ZrtpFarEnd, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WeCall" : "TheyCall"; });

struct UnansweredCase {
    const char *name;
    const char *scenario;
    // Returns 0 on success; the cancelled case does nothing and returns 0, because there the
    // caller acts.
    std::function<int(int callId)> action; // what the host does while it rings
    int status;
};

void PrintTo(const UnansweredCase &c, std::ostream *os) { *os << c.name; }

class UnansweredIncoming : public AgentTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredIncoming, EndsWithTheRightStatus)
{
    ASSERT_EQ(init(), 0);
    ASSERT_TRUE(log_.waitFor(0));
    Sipp sipp(GetParam().scenario, 0, {sippTarget(port_), "-key", "rtp_port", "40000", "-d", "200"});
    auto incoming = log_.waitFor(1);
    ASSERT_TRUE(incoming);
    ASSERT_TRUE(log_.waitForState("EARLY"));
    EXPECT_EQ(GetParam().action(incoming->a), 0);
    EXPECT_EQ(waitDisconnect(incoming->a), GetParam().status);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
}

// PjsipHangUp on a ringing incoming call declines it with 603, while on an outgoing one it cancels
// and ends in 487.
INSTANTIATE_TEST_SUITE_P(
    Uac, UnansweredIncoming,
    ::testing::Values(UnansweredCase{"HangUpDeclines", "uac_rejected.xml", [](int id) { return PjsipHangUp(0, id, 0); }, 603},
                      UnansweredCase{"AnswerBusy", "uac_rejected.xml", [](int id) { return PjsipAnswer(0, id, 486); }, 486},
                      UnansweredCase{"CallerCancels", "uac_cancel.xml", [](int) { return 0; }, 487}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- on a sound card: a PulseAudio server of the test's own ----

class CardTest : public AgentTest {
protected:
    static constexpr int kRate = SoundServer::kSpeakerRate;

    void SetUp() override
    {
        // The base points PULSE_SERVER at no server, so it has to run before useInThisProcess
        // brings in the real one.
        AgentTest::SetUp();
        if (!sound_.running())
            GTEST_SKIP() << sound_.why();
        sound_.useInThisProcess();
    }

    void TearDown() override
    {
        // Stops the agent while sound_ is still there; the server goes later, with the fixture.
        AgentTest::TearDown();
        // SetUp sets PULSE_SERVER anew for each test but not this one, so it is removed here and
        // does not reach the next test.
        unsetenv("PULSE_COOKIE");
    }

    // What the headset plays while `during` runs.
    std::vector<int16_t> speakerDuring(const std::function<void(const SoundServer::Recording &)> &during)
    {
        SoundServer::Recording speaker(sound_);
        during(speaker);
        return speaker.stop();
    }

    // Waits until the headset has played a fifth of a second since the
    // recording began, each of `hz` making up at least `strength` of it.
    static bool headsetPlays(const SoundServer::Recording &r, const std::vector<double> &hz, double strength)
    {
        return waitUntil(
            [&] {
                const auto played = r.played();
                return played.size() >= kRate / 5
                    && std::all_of(hz.begin(), hz.end(), [&](double f) { return toneStrength(played, kRate, f) > strength; });
            },
            5s);
    }

    // Waits until the headset has played out what the card had queued: 50 ms of silence.
    bool headsetFallsSilent()
    {
        SoundServer::Recording speaker(sound_);
        return waitUntil(
            [&] {
                const auto played = speaker.played();
                return played.size() >= 400 && rms({played.end() - 400, played.end()}) < 100;
            },
            5s);
    }

    SoundServer sound_;
};

// Leaves out the first 200 ms, while the stream settles after a change.
std::vector<int16_t> settled(const std::vector<int16_t> &samples, size_t from = 0)
{
    // At 8 kHz 1600 samples are 200 ms. With from at 8000 the result starts at 9600; min makes it
    // empty when there are fewer samples.
    const size_t start = std::min(samples.size(), from + 1600);
    return {samples.begin() + long(start), samples.end()};
}

TEST_F(CardTest, CallRecordingPlaybackLevelsAndSwitchesOnTheCard)
{
    constexpr double kFarHz = 1800;
    CardCall call;
    ASSERT_NO_FATAL_FAILURE(recordedCallOnCard(call, 1300));
    auto &[rtp, sipp, media, farWav, allWav] = call;

    // The agent speaks (the microphone's 700 Hz) while a 1 kHz prompt plays
    // into the call and the far end says 1800 Hz.
    auto playAndTalk = [&](const char *name) {
        const std::string prompt = writeTone(files_.file(name), 1000, kRate, 0.6);
        ASSERT_EQ(PjsipStartPlay(prompt.c_str()), 0);
        rtp.sendTone(kFarHz, 600ms);
        EXPECT_TRUE(log_.waitFor([&](const SipEvent &e) { return e.type == 6 && prompt == e.text; }, 10s));
    };
    const auto speakerOpen = speakerDuring([&](const auto &) {
        auto talk = std::async(std::launch::async, [&] { playAndTalk("open.wav"); });
        int mic = 0, spk = 0;
        EXPECT_TRUE(waitUntil([&] { return PjsipGetSignalLevel(&mic, &spk) == 0 && mic > 10 && spk > 10; }, 3s))
            << "signal levels " << mic << " " << spk;
        talk.get();
    });
    const size_t heardOpen = rtp.receivedAudio().size();

    // Microphone and speaker switched off: the prompt still reaches the far
    // end, the recordings still get the far end, the headset is silent.
    ASSERT_EQ(PjsipConnectMic(0), 0);
    ASSERT_EQ(PjsipConnectSpk(0), 0);
    EXPECT_TRUE(headsetFallsSilent()) << "the headset goes silent with the speaker off";
    const auto speakerOff = speakerDuring([&](const auto &) { playAndTalk("muted.wav"); });
    const auto heard = rtp.receivedAudio();
    ASSERT_EQ(PjsipConnectMic(1), 0);
    ASSERT_EQ(PjsipConnectSpk(1), 0);

    // A local tone in the call reaches the headset only.
    const auto speakerBusy = speakerDuring([&](const auto &speaker) {
        ASSERT_EQ(PjsipPlayBusy(), 0);
        EXPECT_TRUE(headsetPlays(speaker, {450}, 0.3));
        ASSERT_EQ(PjsipStopBusy(), 0);
    });

    EXPECT_EQ(waitDisconnect(media->a), 200);
    EXPECT_EQ(PjsipStopRecord(), 0);
    EXPECT_EQ(PjsipStopAllRecord(), 0);
    EXPECT_EQ(sipp->wait(10s), 0) << sipp->log();

    const std::vector<int16_t> heardWhileOpen(heard.begin(), heard.begin() + long(heardOpen));
    const auto heardWhileOff = settled(heard, heardOpen);
    EXPECT_GT(toneStrength(heardWhileOpen, kRate, SoundServer::kMicHz), 0.1) << "the far end hears the microphone";
    EXPECT_GT(toneStrength(heardWhileOpen, kRate, 1000), 0.1) << "and the prompt";
    EXPECT_GT(toneStrength(heardWhileOff, kRate, 1000), 0.5) << "the prompt goes on with the microphone off";
    EXPECT_LT(toneStrength(heardWhileOff, kRate, SoundServer::kMicHz), 0.05);
    EXPECT_GT(toneStrength(speakerOpen, kRate, kFarHz), 0.5) << "the headset plays the far end";
    EXPECT_LT(rms(settled(speakerOff)), 100) << "the headset is silent with the speaker off";
    EXPECT_GT(toneStrength(speakerBusy, kRate, 450), 0.3) << "busy tone on the headset";

    wavfile::Audio far, all;
    ASSERT_EQ(sipagent::readWav(farWav, far), 0);
    ASSERT_EQ(sipagent::readWav(allWav, all), 0);
    EXPECT_GT(far.samples.size(), speakerOpen.size() + speakerOff.size()) << "recording went on while the speaker was off";
    EXPECT_GT(toneStrength(far.samples, kRate, kFarHz), 0.5);
    EXPECT_LT(toneStrength(far.samples, kRate, SoundServer::kMicHz), 0.02);
    EXPECT_LT(toneStrength(far.samples, kRate, 450), 0.02) << "local tones stay out of the recordings";
    for (double hz : {kFarHz, SoundServer::kMicHz, 1000.0})
        EXPECT_GT(toneStrength(all.samples, kRate, hz), 0.05) << hz;
}

TEST_F(CardTest, LocalTonesSoundOnTheHeadsetOutsideACall)
{
    ASSERT_EQ(init(false, 1), 0);
    ASSERT_TRUE(log_.waitFor(0));
    struct Case {
        const char *name;
        std::function<int()> start, stop;
        std::vector<double> hz;
    } cases[] = {
        {"busy", PjsipPlayBusy, PjsipStopBusy, {450}},
        {"fail", PjsipPlayFail, PjsipStopFail, {450}},
        {"digits", [] { return PjsipPlayDigits("555", 3); }, PjsipStopDigits, {770, 1336}},
    };
    for (const auto &c : cases) {
        // What the card still has of the tone before goes first.
        EXPECT_TRUE(headsetFallsSilent()) << c.name;
        const auto played = speakerDuring([&](const auto &speaker) {
            ASSERT_EQ(c.start(), 0);
            EXPECT_TRUE(headsetPlays(speaker, c.hz, 0.2)) << c.name;
            ASSERT_EQ(c.stop(), 0);
        });
        for (double hz : c.hz)
            EXPECT_GT(toneStrength(played, kRate, hz), 0.2) << c.name << " " << hz;
    }
}

// The host's dial: the digit tone playing on the card is stopped and the call
// placed at once, without waiting for the card. The call goes out and talks
// on the card; the headset plays the far end, the digits are gone.
TEST_F(CardTest, ADigitToneStoppedAsTheCallGoesOutLeavesTheCardToTheCall)
{
    constexpr double kFarHz = 1800;
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_talk.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "4000"});
    ASSERT_EQ(init(false, 1), 0);
    const int id = account(sippPort);
    const auto digits = speakerDuring([&](const auto &speaker) {
        ASSERT_EQ(PjsipPlayDigits("555", 3), 0);
        EXPECT_TRUE(headsetPlays(speaker, {770, 1336}, 0.2));
    });
    ASSERT_EQ(PjsipStopDigits(), 0);
    ASSERT_EQ(PjsipMakeCall(id, callUri(sippPort).c_str()), 0);
    auto media = log_.waitFor(3);
    ASSERT_TRUE(media);
    ASSERT_TRUE(rtp.waitForFirstPacket(10s));
    EXPECT_TRUE(headsetFallsSilent()) << "what the card had of the digits is played out";
    const auto inCall = speakerDuring([&](const auto &speaker) {
        rtp.sendTone(kFarHz, 600ms);
        EXPECT_TRUE(headsetPlays(speaker, {kFarHz}, 0.3)) << "the headset plays the far end";
    });
    EXPECT_EQ(waitDisconnect(media->a), 200);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
    EXPECT_GT(toneStrength(digits, kRate, 770), 0.2);
    EXPECT_LT(toneStrength(inCall, kRate, 770), 0.02) << "no digits in the call";
    EXPECT_LT(toneStrength(inCall, kRate, 1336), 0.02) << "no digits in the call";
}

TEST_F(CardTest, UnpluggedHeadsetLeavesTheCallAndItsRecordingRunning)
{
    RtpPeer rtp;
    const int sippPort = freeUdpPort();
    Sipp sipp("uas_talk.xml", sippPort, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "900"});
    // The card counts as lost after 300 ms without microphone audio instead of 1.5 s.
    setenv("SIPAGENT_CARD_LOST_MS", "300", 1);
    ASSERT_EQ(init(false, 1), 0);
    ASSERT_EQ(PjsipMakeCall(account(sippPort), callUri(sippPort).c_str()), 0);
    auto media = log_.waitFor(3);
    ASSERT_TRUE(media);
    const std::string allWav = files_.file("all.wav");
    ASSERT_EQ(PjsipStartAllRecord(allWav.c_str()), 0);
    const size_t packetsBeforeRecording = rtp.packetsReceived();
    int mic = 0, spk = 0;
    ASSERT_TRUE(waitUntil([&] { return PjsipGetSignalLevel(&mic, &spk) == 0 && mic > 10; }, 5s)) << "microphone flows";

    ASSERT_TRUE(sound_.unplug());
    auto lost = log_.waitFor(7, 10s);
    ASSERT_TRUE(lost);
    EXPECT_EQ(std::string(lost->text).rfind("Error in sound device > ", 0), 0u) << lost->text;
    const size_t packets = rtp.packetsReceived();
    EXPECT_TRUE(waitUntil([&] { return rtp.packetsReceived() > packets + 25; }, 5s)) << "the call's audio goes on";

    EXPECT_EQ(waitDisconnect(media->a), 200);
    EXPECT_EQ(PjsipStopAllRecord(), 0);
    EXPECT_EQ(sipp.wait(10s), 0) << sipp.log();
    wavfile::Audio all;
    ASSERT_EQ(sipagent::readWav(allWav, all), 0);
    // The call's audio and its recording run on one clock: 160 samples a packet.
    const size_t callSamples = (rtp.packetsReceived() - packetsBeforeRecording) * 160;
    EXPECT_GT(all.samples.size(), callSamples * 3 / 4) << "the recording covers the call after the unplugging";
}

const char *SetupName(SoundServer::Setup setup)
{
    return setup == SoundServer::Setup::PipeSinkAndSine ? "PipeSinkAndSine" : "NullSinkAndMonitor";
}

} // namespace

namespace sipagent::test {
void PrintTo(SoundServer::Setup setup, std::ostream *os) { *os << SetupName(setup); }
} // namespace sipagent::test

namespace {

// The far end talks through a call on either sound server setup: the card is
// kept (its capture delivers), and both recordings hold the far end for the
// length of the call. The sine source hands its audio over in bursts of up
// to 2 s: the far end hears all of it, from the microphone's first sound to
// the call's end.
class CardSetups : public AgentTest, public ::testing::WithParamInterface<SoundServer::Setup> {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        sound_.emplace(GetParam());
        if (!sound_->running())
            GTEST_SKIP() << sound_->why();
        sound_->useInThisProcess();
    }
    void TearDown() override
    {
        AgentTest::TearDown();
        unsetenv("PULSE_COOKIE");
    }
    std::optional<SoundServer> sound_;
};

TEST_P(CardSetups, FarEndIsRecordedForTheWholeCall)
{
    constexpr double kFarHz = 1800;
    CardCall call;
    ASSERT_NO_FATAL_FAILURE(recordedCallOnCard(call, 3500));
    auto &[rtp, sipp, media, farWav, allWav] = call;
    const size_t packetsBefore = rtp.packetsReceived();
    rtp.sendTone(kFarHz, 3000ms);
    EXPECT_EQ(waitDisconnect(media->a), 200);
    EXPECT_EQ(PjsipStopRecord(), 0);
    EXPECT_EQ(PjsipStopAllRecord(), 0);
    EXPECT_EQ(sipp->wait(10s), 0) << sipp->log();
    for (const SipEvent &e : log_.events())
        EXPECT_NE(e.type, 7) << "the card was given up: " << e.text;

    // Both recordings run on the call's clock (160 samples a packet) and hold the far end.
    const size_t callSamples = (rtp.packetsReceived() - packetsBefore) * 160;
    wavfile::Audio far, all;
    ASSERT_EQ(sipagent::readWav(farWav, far), 0);
    ASSERT_EQ(sipagent::readWav(allWav, all), 0);
    EXPECT_GT(far.samples.size(), callSamples * 3 / 4);
    EXPECT_GT(all.samples.size(), callSamples * 3 / 4);
    EXPECT_GT(toneStrength(far.samples, 8000, kFarHz), 0.5);
    EXPECT_GT(rms(far.samples), 1000);
    // The mix holds both sides: the far end, and what the microphone hears.
    EXPECT_GT(toneStrength(all.samples, 8000, kFarHz), 0.1);
    EXPECT_GT(rms(all.samples), 500);
    if (GetParam() != SoundServer::Setup::PipeSinkAndSine)
        return;
    EXPECT_GT(toneStrength(all.samples, 8000, SoundServer::kMicHz), 0.3);
    const std::vector<int16_t> heard = rtp.receivedAudio();
    size_t first = heard.size(), loud = 0, blocks = 0;
    for (size_t at = 0; at + 160 <= heard.size(); at += 160) {
        const bool sounds = rms(std::vector<int16_t>(heard.begin() + long(at), heard.begin() + long(at + 160))) > 300;
        first = sounds ? std::min(first, at) : first;
        blocks += at >= first;
        loud += sounds;
    }
    EXPECT_GT(blocks, 100u) << "the far end heard the microphone for 2 s at least";
    EXPECT_GE(loud * 100, blocks * 95) << loud << " of " << blocks << " blocks from the microphone's first";
}

INSTANTIATE_TEST_SUITE_P(Sound, CardSetups,
                         ::testing::Values(SoundServer::Setup::PipeSinkAndSine, SoundServer::Setup::NullSinkAndMonitor),
                         [](const auto &info) { return std::string(SetupName(info.param)); });

} // namespace
