/*
 * Runs the far ends that the tests talk to and collects what they and the component produce. sipp
 * and linphonec run as child processes in temporary folders, and their start is noticed by probing
 * whether their loopback UDP port can still be bound. The event log and the RTP peer fill their
 * records under a mutex and wake waiting tests through a condition variable; readers get copies.
 * The RTP peer learns its destination from the packets its reader thread receives, so one has to
 * arrive before it sends tones or digits. The helpers at the end encode, generate and measure
 * audio.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sipagent::test {

namespace {

constexpr uint8_t kPcmu = 0;
constexpr uint8_t kTelephoneEvent = 101;
// Received events are accepted under any type from here up, while sent ones carry kTelephoneEvent.
constexpr uint8_t kFirstDynamicType = 96;

sockaddr_in loopback(int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// Port 0 lets the kernel choose a free port, which localPort then reads back. Gives -1 when the
// port cannot be bound; otherwise the caller owns the descriptor and closes it.
int boundUdpSocket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int localPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Writes the 12-byte RTP header in network byte order: seq 258 becomes the bytes 1 and 2. It
// assigns pkt, so anything already in it is lost and the payload has to be appended afterwards.
// The last four bytes, the SSRC, are the same in every packet, so that audio and digits belong to
// one stream.
void putHeader(std::vector<uint8_t> &pkt, bool marker, uint8_t pt, uint16_t seq, uint32_t ts)
{
    pkt = {0x80, uint8_t((marker ? 0x80 : 0) | pt), uint8_t(seq >> 8), uint8_t(seq),
           uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
           0x12, 0x34, 0x56, 0x78};
}

} // namespace

int freeUdpPort()
{
    // Even ports only: RTP stacks like to pair a port with the next one.
    for (;;) {
        const int fd = boundUdpSocket(0);
        const int port = localPort(fd);
        // The port is released again here: the caller gets a number, not a reservation.
        close(fd);
        if (port % 2 == 0 && port < 65000)
            return port;
    }
}

// The condition is tested before the clock, so even a time-out of 0 ms tests it at least once. The
// Sipp constructor relies on that to probe without waiting.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Probes by binding the port itself: a failed bind means that somebody holds it, a successful one
// is undone at once.
bool waitUntilUdpPortTaken(int port, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [port] {
            const int fd = boundUdpSocket(port);
            if (fd < 0)
                return true;
            close(fd);
            return false;
        },
        timeout);
}

std::string scenarioPath(const std::string &name)
{
    return name.find('/') != std::string::npos ? name : std::string(SIPAGENT_SCENARIOS) + "/" + name;
}

// The pairs are applied in order, so a later key is also replaced inside values put in by earlier
// pairs. Within one pair the search goes on behind the inserted value, so a value that contains
// its own key does not loop for ever.
std::string filledScenario(const TempDir &dir, const std::string &name,
                           const std::vector<std::pair<std::string, std::string>> &values)
{
    std::ifstream in(scenarioPath(name));
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto &[key, value] : values)
        for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size()))
            text.replace(pos, key.size(), value);
    const std::string path = dir.file(std::filesystem::path(name).filename().string());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << text;
    return path;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sipagent-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern and returns a pointer into it; path_ takes
    // a copy.
    path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Between fork and execvp the child only prepares itself: group, death signal, folder, environment
// and the three standard streams. A step that ends it early exits with 127, which wait() then
// reports like any other exit status.
Child::Child(std::vector<std::string> argv, const std::string &dir, const std::string &out, const std::string &log,
             const std::vector<std::pair<std::string, std::string>> &env, const std::string &input)
{
    // Taken before the fork, so that the child can compare it with its parent and notice that the
    // test has already gone.
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0); // a group of its own: stopping it ends the workers a peer forks too
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != test) // the test ended before the signal was asked for
            _exit(127);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // Opening a FIFO for reading blocks until some process has it open for writing, so the
        // caller has to open its own end first, as Linphonec does.
        const int in = open(input.c_str(), O_RDONLY);
        // out and log may name the same file, as Sipp and Linphonec pass it. O_APPEND on both
        // makes each write go to the current end; with separate offsets the two streams would
        // overwrite each other.
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(logFd, 2);
        std::vector<char *> cargs;
        for (auto &a : argv)
            cargs.push_back(a.data());
        // execvp finds the end of the arguments by this null pointer.
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    if (pid_ > 0)
        setpgid(pid_, pid_); // as the child does: whichever runs first, the group exists before any stop
}

Child::~Child() { stop(); }

// Can be called again, or after the process was reaped by wait(): pid_ is then -1 and nothing is
// signalled. A process that had to be killed leaves status_ at -1, so a later wait() still says it
// did not end by itself.
void Child::stop()
{
    if (pid_ <= 0)
        return;
    // Kept because wait() sets pid_ to -1 once the process is reaped, while the last kill still
    // needs the group number.
    const pid_t group = pid_;
    kill(-group, SIGTERM);
    kill(-group, SIGCONT); // a paused one ends too
    if (wait(2s) == -1) {
        kill(-group, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    kill(-group, SIGKILL); // workers that outlive the peer's main process
}

// Signals the main process only, not its group as stop() does.
void Child::pause(bool paused)
{
    if (pid_ > 0)
        kill(pid_, paused ? SIGSTOP : SIGCONT);
}

// Once the process is reaped the status is kept, and further calls return it at once. An end by
// signal is reported as 128 plus its number, so SIGTERM (15) gives 143 and cannot be mistaken for
// the -1 of a time-out.
int Child::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            // The number is forgotten as soon as the process is reaped, since the system may give
            // it to another process.
            pid_ = -1;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
}

namespace {

std::vector<std::string> sippArgs(const std::string &scenario, int port, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"sipp", "-sf", scenarioPath(scenario), "-i", "127.0.0.1", "-p",
                                     std::to_string(port), "-m", "1", "-nostdin", "-trace_err"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

// dir_ is declared before process_, so the folder exists when sipp starts in it and is removed
// only after sipp was stopped. The wait also ends when sipp exits early; the status is kept for a
// later wait().
Sipp::Sipp(const std::string &scenario, int port, const std::vector<std::string> &args)
    : process_(sippArgs(scenario, port, args), dir_.path(), dir_.file("sipp.log"), dir_.file("sipp.log"))
{
    // On a loaded machine sipp may take longer to start than a request's
    // retransmissions last (64 x T1): it listens before the test sends it anything.
    if (port > 0)
        waitUntil([&] { return waitUntilUdpPortTaken(port, 0ms) || process_.wait(0ms) != -1; }, 20s);
}

// Joins all files in the folder, because sipp puts its error trace into files of its own beside
// sipp.log.
std::string Sipp::log() const
{
    std::ostringstream out;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
        std::ifstream in(entry.path());
        out << "== " << entry.path().filename().string() << "\n";
        // An empty file would set the stream's failbit and drop every file after it.
        if (in.peek() != std::ifstream::traits_type::eof())
            out << in.rdbuf();
        out << "\n";
    }
    return out.str();
}

bool Linphonec::installed()
{
    return std::system("command -v linphonec >/dev/null 2>&1") == 0;
}

// The order matters: configuration file and FIFO have to exist before the process starts, which is
// why process_ is an optional filled in here. HOME points to the folder so that linphonec keeps
// its own files there.
Linphonec::Linphonec(const std::string &mediaEncryption) : port_(freeUdpPort())
{
    std::ofstream(dir_.file("linphonerc"))
        << "[sip]\nsip_port=" << port_ << "\nsip_tcp_port=0\nbind_address=127.0.0.1\nuse_ipv6=0\n"
        << "media_encryption=" << mediaEncryption << "\nmedia_encryption_mandatory=0\n"
        << "[rtp]\naudio_rtp_port=-1\n[storage]\nuri=null\ncall_logs_db_uri=null\nzrtp_secrets_db_uri=null\n"
        << "[video]\ncapture=0\ndisplay=0\n";
    // Its console is a FIFO kept open for writing: end of input would end it.
    const std::string fifo = dir_.file("console");
    mkfifo(fifo.c_str(), 0600);
    // O_RDWR opens a FIFO on Linux without waiting for a reader. O_CLOEXEC keeps this descriptor
    // out of the started program.
    input_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    process_.emplace(std::vector<std::string>{"linphonec", "-c", dir_.file("linphonerc"), "-d", "6"}, dir_.path(),
                     dir_.file("linphonec.log"), dir_.file("linphonec.log"),
                     std::vector<std::pair<std::string, std::string>>{{"HOME", dir_.path()}}, fifo);
    // Without a sound card it would send nothing: files stand in for it.
    command("soundcard use files");
    command("autoanswer enable");
    // The bound port alone does not show that the console is being read; the reply in the log
    // shows that the commands written above were carried out.
    started_ = waitUntilUdpPortTaken(port_, 20s) &&
               waitUntil([&] { return log().find("Auto answer enabled") != std::string::npos; }, 20s);
}

// Asks first and stops by signal only after 5 s. The FIFO is closed last, when the process has
// ended.
Linphonec::~Linphonec()
{
    command("quit");
    if (process_ && process_->wait(5s) == -1)
        process_->stop();
    close(input_);
}

void Linphonec::command(const std::string &line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
}

std::string Linphonec::log() const
{
    std::ifstream in(dir_.file("linphonec.log"));
    std::ostringstream out;
    if (in.peek() != std::ifstream::traits_type::eof())
        out << in.rdbuf();
    return out.str();
}

EventLog::EventLog() : sink_{&EventLog::post, this} {}

// Static, as the sink takes a plain function pointer; the object comes back through context. A
// post of another form is only counted, for badPosts(), and wakes nobody.
void EventLog::post(void *context, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto *self = static_cast<EventLog *>(context);
    std::lock_guard lock(self->mutex_);
    if (message != MSG_SIP_EVENT || lParam != 3 || wParam == 0) {
        ++self->badPosts_;
        return;
    }
    self->events_.push_back(*reinterpret_cast<const SipEvent *>(wParam));
    self->changed_.notify_all();
}

// Looks from the first recorded event on, so one that came before the call is found too, and the
// same call made twice returns the same event. match runs with the mutex held and must not call
// this log's own methods.
std::optional<SipEvent> EventLog::waitFor(const std::function<bool(const SipEvent &)> &match,
                                          std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // An index and not an iterator: the vector may grow and move while the lock is released in the
    // wait.
    size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; seen < events_.size(); ++seen)
            if (match(events_[seen]))
                return events_[seen];
        // A time-out counts only if nothing was added meanwhile; otherwise the new events are
        // matched once more before giving up.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == events_.size())
            return std::nullopt;
    }
}

std::optional<SipEvent> EventLog::waitFor(int type, std::chrono::milliseconds timeout)
{
    return waitFor([type](const SipEvent &e) { return e.type == type; }, timeout);
}

std::optional<SipEvent> EventLog::waitForState(const std::string &state, std::chrono::milliseconds timeout)
{
    return waitFor([&](const SipEvent &e) { return e.type == 2 && state == e.text; }, timeout);
}

std::vector<SipEvent> EventLog::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

// Works on the copy from events(), so the lock is not held while the texts are collected.
std::vector<std::string> EventLog::callStates(int callId) const
{
    std::vector<std::string> out;
    for (const auto &e : events())
        if (e.type == 2 && e.a == callId)
            out.emplace_back(e.text);
    return out;
}

size_t EventLog::badPosts() const
{
    std::lock_guard lock(mutex_);
    return badPosts_;
}

RtpPeer::RtpPeer()
{
    port_ = freeUdpPort();
    fd_ = boundUdpSocket(port_);
    // Started last, in the body: the thread uses the socket, the mutex and the counters, which all
    // have to be ready.
    reader_ = std::thread([this] { receive(); });
}

RtpPeer::~RtpPeer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined before the socket is closed, since the thread still uses it. It sees stop_ after at
    // most one poll time-out of 50 ms, or after the packet in hand.
    reader_.join();
    close(fd_);
}

void RtpPeer::receive()
{
    uint8_t buf[2048];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // Shorter than the fixed RTP header, so the fields below could not be read.
        if (n < 12)
            continue;
        std::lock_guard lock(mutex_);
        // The latest sender becomes the destination of sendTone and sendDtmfEvent.
        source_ = from;
        haveSource_ = true;
        ++packets_;
        const uint8_t pt = buf[1] & 0x7F;
        // The low four bits of the first byte count the CSRC entries of 4 bytes each: with two of
        // them the payload starts at 12 + 8 = 20.
        const size_t payload = 12 + 4 * size_t(buf[0] & 0x0F);
        // telephone-event: whatever dynamic type the offer gave it, 4 bytes.
        const bool event = pt >= kFirstDynamicType && size_t(n) == payload + 4;
        // A digit is taken from its end packets only. These are repeated with the same timestamp,
        // so the stamp tells repeats from a second press of the same key: three end packets with
        // stamp 320 give one digit, another stamp gives the next.
        if (event && (buf[payload + 1] & 0x80)) {
            const uint32_t stamp = (uint32_t(buf[4]) << 24) | (uint32_t(buf[5]) << 16) | (uint32_t(buf[6]) << 8) | buf[7];
            if (std::find(digitStamps_.begin(), digitStamps_.end(), stamp) == digitStamps_.end()) {
                digitStamps_.push_back(stamp);
                // The event code is the index into this text, so 11 gives '#'; the mask keeps it
                // within the 16 characters.
                digits_ += "0123456789*#ABCD"[buf[payload] & 0x0F];
            }
        }
        if (pt == kPcmu) {
            const size_t header = 12 + 4 * size_t(buf[0] & 0x0F);
            // Signed, so that a packet shorter than its announced header adds no samples.
            for (ssize_t i = ssize_t(header); i < n; ++i)
                audio_.push_back(ulawDecode(buf[i]));
        }
        changed_.notify_all();
    }
}

size_t RtpPeer::packetsReceived() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::string RtpPeer::receivedDigits() const
{
    std::lock_guard lock(mutex_);
    return digits_;
}

std::vector<int16_t> RtpPeer::receivedAudio() const
{
    std::lock_guard lock(mutex_);
    return audio_;
}

bool RtpPeer::waitForFirstPacket(std::chrono::milliseconds timeout)
{
    return waitForPackets(1, timeout);
}

// count is the total since the peer was created, not the packets still to come, so it may be
// reached already at the call.
bool RtpPeer::waitForPackets(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this, count] { return packets_ >= count; });
}

// Needs a received packet first, as source_ gives the destination. seq_ and timestamp_ are not
// guarded by the mutex: the reader thread does not use them, and tones and digits are to be sent
// from one thread.
void RtpPeer::sendTone(double hz, std::chrono::milliseconds length, int amplitude)
{
    const auto samples = tone(hz, 8000, length.count() / 1000.0, amplitude);
    auto next = std::chrono::steady_clock::now();
    // 160 samples are 20 ms at 8000 Hz. A rest shorter than that is not sent: 50 ms make 400
    // samples, thus two packets.
    for (size_t off = 0; off + 160 <= samples.size(); off += 160) {
        std::vector<uint8_t> pkt;
        putHeader(pkt, off == 0, kPcmu, seq_++, timestamp_);
        for (size_t i = 0; i < 160; ++i)
            pkt.push_back(ulawEncode(samples[off + i]));
        timestamp_ += 160;
        sockaddr_in to;
        {
            std::lock_guard lock(mutex_);
            to = source_;
        }
        sendto(fd_, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        // Counted from the start and not from now, so the time spent on sending does not add up to
        // a drift.
        next += 20ms;
        std::this_thread::sleep_until(next);
    }
}

// Takes 0 to 9, * and #. As for tones, a packet must have been received before.
void RtpPeer::sendDtmfEvent(char digit)
{
    const uint8_t event = digit == '*' ? 10 : digit == '#' ? 11 : uint8_t(digit - '0');
    // All eight packets carry the timestamp of the start of the digit; only sequence number and
    // duration change. A receiver uses it to see that they are one event.
    const uint32_t ts = timestamp_;
    sockaddr_in to;
    {
        std::lock_guard lock(mutex_);
        to = source_;
    }
    // Five updates of 20 ms, then the end packet three times (RFC 4733).
    for (int i = 0; i < 8; ++i) {
        const bool end = i >= 5;
        // Grows 160, 320, 480, 640, 800 and stays at 800 in the three end packets.
        const uint16_t duration = uint16_t(160 * std::min(i + 1, 5));
        std::vector<uint8_t> pkt;
        putHeader(pkt, i == 0, kTelephoneEvent, seq_++, ts);
        pkt.insert(pkt.end(), {event, uint8_t((end ? 0x80 : 0) | 10), uint8_t(duration >> 8), uint8_t(duration)});
        sendto(fd_, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        std::this_thread::sleep_for(20ms);
    }
    // Eight packets of 20 ms have gone by, so audio sent next is stamped after the digit, and the
    // next digit gets a stamp of its own.
    timestamp_ += 160 * 8;
}

// The byte is stored inverted: 0xFF becomes 0 and decodes to 0x84 - 0x84 = 0, while 0x00 gives
// (252 << 7) - 132 = 32124 with a negative sign.
int16_t ulawDecode(uint8_t u)
{
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Example: 1000 + 132 = 1132 has its highest bit at 1024, so the exponent is 3 and the mantissa
// (1132 >> 6) & 15 = 1; inverting 0x31 gives 0xCE, which decodes to 988.
uint8_t ulawEncode(int16_t sample)
{
    constexpr int kBias = 0x84, kClip = 32635;
    // Widened to int first, because -32768 has no positive counterpart in 16 bits.
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    // 32635 + 132 = 32767, so the sum still fits the search from 0x4000 down. The bias also makes
    // sure that a bit is found at 0x80 or above.
    s = std::min(s, kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

// amplitude is the peak value and has to fit into 16 bits.
std::vector<int16_t> tone(double hz, int rate, double seconds, int amplitude)
{
    std::vector<int16_t> out(size_t(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return out;
}

double toneStrength(const std::vector<int16_t> &samples, int rate, double hz)
{
    // Goertzel over 40 ms blocks: jitter buffers and packet loss shift the
    // phase now and then, so one window over the whole signal would not do.
    const size_t block = size_t(rate / 25);
    // Each block starts with s1 and s2 at zero, so a phase jump spoils only the block it falls in.
    // Samples after the last full block are ignored.
    const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
    double power = 0, energy = 0;
    for (size_t off = 0; off + block <= samples.size(); off += block) {
        double s1 = 0, s2 = 0;
        for (size_t i = off; i < off + block; ++i) {
            const double s0 = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
            energy += double(samples[i]) * samples[i];
        }
        // Scaled so that a pure tone gives its own energy: with 320 samples and amplitude 1000
        // both sums grow by 160,000,000 per block, a ratio of 1. Two equally loud tones give about
        // 0.5 each.
        power += 2 * (s1 * s1 + s2 * s2 - coeff * s1 * s2) / double(block);
    }
    // Silence, or less than one block, gives 0 instead of a division by zero.
    return energy > 0 ? power / energy : 0;
}

// A full sine gives its peak divided by the square root of 2, so amplitude 12000 comes out near
// 8485. No samples count as silence.
double rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t x : samples)
        sum += double(x) * x;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace sipagent::test
