/*
 * Runs a private pulseaudio daemon in a temporary folder and collects what its pipe sink plays.
 * The constructor writes the daemon's configuration, starts it and polls its socket until it
 * answers or ends. Meanwhile a reader thread moves samples from a FIFO into one growing buffer,
 * guarded by a mutex. A recording is just a start position in that buffer, so several can overlap
 * without disturbing each other.
 */
#include "soundserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sipagent::test {

namespace {

bool socketAccepts(const std::string &path)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path must leave room for its terminating null: with the 108-byte sun_path of Linux, 107
    // characters is the longest accepted.
    if (path.size() >= sizeof sa.sun_path)
        return false;
    std::strcpy(sa.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

} // namespace

SoundServer::SoundServer(Setup setup)
{
    for (const char *sub : {"home", "run", "state"})
        std::filesystem::create_directory(dir_.file(sub));
    const std::string socket = dir_.file("run/native");
    const std::string fifo = dir_.file("speaker.fifo");
    // The FIFO has to exist before the open below. Opening it for both reading and writing means
    // this process holds a write end itself, so the reader sees no end of file when the server
    // closes its side.
    mkfifo(fifo.c_str(), 0600);
    // Opened before the server so neither side waits for the other.
    speakerFd_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    // Needs speakerFd_ to be set already. With the null sink nothing writes to the FIFO and the
    // thread just keeps polling.
    speakerReader_ = std::thread([this] { readSpeaker(); });
    std::ofstream config(dir_.file("default.pa"));
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
    if (setup == Setup::PipeSinkAndSine)
        config << "load-module module-pipe-sink sink_name=headset file=" << fifo << " format=s16le rate=" << kSpeakerRate
               << " channels=1 use_system_clock_for_timing=yes\n"
               << "load-module module-sine-source source_name=mic rate=16000 frequency=" << int(kMicHz) << "\n"
               << "set-default-sink headset\n"
               << "set-default-source mic\n";
    else
        config << "load-module module-null-sink sink_name=headset\n"
               << "load-module module-always-sink\n";
    // Flushes the text to disk before the daemon reads it.
    config.close();
    // No session bus, no configuration or state outside the folder.
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "-n", "--file=" + dir_.file("default.pa"),
                                 "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                 "--log-target=stderr", "--log-level=error"},
        dir_.path(), dir_.file("pulseaudio.log"), dir_.file("pulseaudio.log"),
        std::vector<std::pair<std::string, std::string>>{{"HOME", dir_.file("home")},
                                                         {"XDG_CONFIG_HOME", dir_.file("home/.config")},
                                                         {"XDG_RUNTIME_DIR", dir_.file("run")},
                                                         {"PULSE_RUNTIME_PATH", dir_.file("run")},
                                                         {"PULSE_STATE_PATH", dir_.file("state")},
                                                         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                                         {"DISPLAY", ""}});
    // On time-out or an early exit running_ stays false; the 50 ms wait for the child also paces
    // the polling.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (socketAccepts(socket)) {
            // An accepted connection is not enough: the server must also answer a pactl request.
            running_ = pactl({"info"});
            return;
        }
        if (daemon_->wait(50ms) != -1)
            return; // it ended: not available here
    }
}

SoundServer::~SoundServer()
{
    // The descriptor is closed only after the join, because the thread polls and reads it until
    // then.
    daemon_->stop();
    stopReading_ = true;
    speakerReader_.join();
    close(speakerFd_);
}

void SoundServer::readSpeaker()
{
    int16_t block[512];
    while (!stopReading_) {
        pollfd p{speakerFd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stopReading_ while the speaker is silent.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(speakerFd_, block, sizeof block);
        if (n <= 0)
            return;
        // Locked only after the read, so recordings wait for the append alone.
        std::lock_guard lock(mutex_);
        speaker_.insert(speaker_.end(), block, block + n / 2);
    }
}

std::string SoundServer::why() const
{
    std::ifstream in(dir_.file("pulseaudio.log"));
    std::ostringstream text;
    text << "pulseaudio did not start: " << in.rdbuf();
    return text.str();
}

std::vector<std::pair<std::string, std::string>> SoundServer::clientEnv() const
{
    return {{"PULSE_SERVER", "unix:" + dir_.file("run/native")}, {"PULSE_COOKIE", dir_.file("state/cookie")}};
}

void SoundServer::useInThisProcess() const
{
    for (const auto &[name, value] : clientEnv())
        setenv(name.c_str(), value.c_str(), 1);
}

bool SoundServer::pactl(const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child run(argv, dir_.path(), "/dev/null", dir_.file("pactl.log"), clientEnv());
    return run.wait(10s) == 0;
}

// The source is left loaded if unloading the sink fails.
bool SoundServer::unplug() const
{
    return pactl({"unload-module", "module-pipe-sink"}) && pactl({"unload-module", "module-sine-source"});
}

SoundServer::Recording::Recording(const SoundServer &server) : server_(server)
{
    std::lock_guard lock(server_.mutex_);
    from_ = server_.speaker_.size();
}

// Copies from the saved index to the current end. If 8000 samples were there at the start and
// 12000 are now, it returns the last 4000, half a second at 8000 Hz. An index stays valid when the
// vector reallocates, and the buffer never shrinks.
std::vector<int16_t> SoundServer::Recording::played() const
{
    std::lock_guard lock(server_.mutex_);
    return {server_.speaker_.begin() + long(from_), server_.speaker_.end()};
}

} // namespace sipagent::test
