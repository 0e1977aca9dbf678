// Real peers for the component's tests: sipp processes on loopback with our
// scenario files, a UDP socket standing in for the far end's RTP port, and a
// MessageSink that records every event the component posts.
#pragma once

#include <dialhost/messagesink.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sipagent::test {

using namespace std::chrono_literals;

int freeUdpPort();
// Polls done every 20 ms until it holds (true) or the time is up (false).
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
// True once something has bound the loopback UDP port.
bool waitUntilUdpPortTaken(int port, std::chrono::milliseconds timeout = 10s);
std::string scenarioPath(const std::string &name); // a path of its own is kept as it is
class TempDir;
// A copy of a scenario in dir with each placeholder replaced by its value.
std::string filledScenario(const TempDir &dir, const std::string &name,
                           const std::vector<std::pair<std::string, std::string>> &values);
std::string tempDir(); // a fresh folder, removed by the caller's TempDir

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A program the test runs, in its folder, with stdin from `input` (a FIFO the
// test writes commands into, or /dev/null), stdout to `out` and stderr to
// `log`, and `env` added to the environment; stopped
// (SIGTERM, then SIGKILL) when destroyed, and never outliving the test.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string &dir, const std::string &out, const std::string &log,
          const std::vector<std::pair<std::string, std::string>> &env = {},
          const std::string &input = "/dev/null");
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Exit status once it ended by itself, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout);
    void stop();
    // Stops it where it is (SIGSTOP) or lets it go on (SIGCONT): a peer that
    // does not answer for a while, and then does.
    void pause(bool paused);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// One sipp process.
class Sipp {
public:
    // args after "sipp": the scenario, -i/-p on loopback and -m 1 are added. Port 0
    // lets sipp bind a free one itself: for a caller, whose port nobody needs to know,
    // a port chosen beforehand could be taken by another process before sipp binds it.
    // Given a port, it returns once sipp has bound it (or ended).
    Sipp(const std::string &scenario, int port, const std::vector<std::string> &args);
    // Exit status once sipp ended by itself (0: scenario completed), or -1 on time-out.
    int wait(std::chrono::milliseconds timeout) { return process_.wait(timeout); }
    std::string log() const;

private:
    TempDir dir_;
    Child process_;
};

// Every event the component posts, copied as the host does.
class EventLog {
public:
    EventLog();
    const MessageSink *sink() const { return &sink_; }
    intptr_t window() const { return reinterpret_cast<intptr_t>(&sink_); }

    std::optional<SipEvent> waitFor(const std::function<bool(const SipEvent &)> &match,
                                    std::chrono::milliseconds timeout = 20s);
    std::optional<SipEvent> waitFor(int type, std::chrono::milliseconds timeout = 20s);
    std::optional<SipEvent> waitForState(const std::string &state, std::chrono::milliseconds timeout = 20s);
    std::vector<SipEvent> events() const;
    std::vector<std::string> callStates(int callId) const; // texts of type 2 events of a call

private:
    static void post(void *context, uint32_t message, uintptr_t wParam, intptr_t lParam);
    MessageSink sink_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SipEvent> events_;
    size_t badPosts_ = 0;

public:
    size_t badPosts() const;
};

// The far end's RTP port: records what arrives (PCMU payloads) and sends
// audio and RFC 2833 events back to where the component's RTP comes from.
class RtpPeer {
public:
    RtpPeer();
    ~RtpPeer();
    int port() const { return port_; }

    size_t packetsReceived() const;
    std::vector<int16_t> receivedAudio() const; // decoded PCMU, in arrival order
    std::string receivedDigits() const;         // RFC 2833 events, one per digit
    bool waitForFirstPacket(std::chrono::milliseconds timeout);
    bool waitForPackets(size_t count, std::chrono::milliseconds timeout);
    // Sends a tone as PCMU, 20 ms packets in real time (blocking).
    void sendTone(double hz, std::chrono::milliseconds length, int amplitude = 12000);
    void sendDtmfEvent(char digit);

private:
    void receive();
    int fd_ = -1;
    int port_ = 0;
    std::thread reader_;
    bool stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    sockaddr_in source_{};
    bool haveSource_ = false;
    size_t packets_ = 0;
    std::vector<int16_t> audio_;
    std::string digits_;
    std::vector<uint32_t> digitStamps_;
    uint16_t seq_ = 1;
    uint32_t timestamp_ = 0;
};

// linphonec (Debian linphone-cli) as a far end on a loopback port of its own,
// in a folder of its own: it answers every call, plays `play(file)` into the
// call it is in, calls out with `dial(uri)`, and offers the media encryption
// of its configuration ("zrtp": ZRTP in the media path, not mandatory, as
// softphones offer it). Its debug log is kept for the test to read.
class Linphonec {
public:
    explicit Linphonec(const std::string &mediaEncryption);
    ~Linphonec();
    Linphonec(const Linphonec &) = delete;
    Linphonec &operator=(const Linphonec &) = delete;
    static bool installed();
    bool started() const { return started_; }
    int port() const { return port_; }
    void play(const std::string &wav) { command("play " + wav); }
    void dial(const std::string &uri) { command("call " + uri); }
    std::string log() const;

private:
    void command(const std::string &line);
    TempDir dir_;
    int port_ = 0;
    int input_ = -1;
    bool started_ = false;
    std::optional<Child> process_;
};

int16_t ulawDecode(uint8_t u);
uint8_t ulawEncode(int16_t sample);
std::vector<int16_t> tone(double hz, int rate, double seconds, int amplitude);
// Relative strength (0..1) of one frequency in the samples.
double toneStrength(const std::vector<int16_t> &samples, int rate, double hz);
double rms(const std::vector<int16_t> &samples);

} // namespace sipagent::test
