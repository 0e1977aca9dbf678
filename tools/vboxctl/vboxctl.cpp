// vboxctl - plays the world around the virtual voice box from a shell: sends
// control commands to an open box and prints its answers.
//
//   vboxctl [-s SOCKET] COMMAND [ARGUMENT]     one command
//   vboxctl [-s SOCKET]                        commands from standard input
//
// The socket is virtualbox.sock beside the box library; by default the one in
// this program's own folder (the program folder).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: vboxctl [-s SOCKET] [COMMAND [ARGUMENT]]\n"
    "Without a command, reads one command a line from standard input.\n"
    "Commands ([@CHANNEL] first to pick a channel other than 0):\n"
    "  lift | hangup               the handset\n"
    "  ring [NUMBER] | stopring    an incoming call, and the caller giving up\n"
    "  answer | busy | farhangup   the far end of a dialled call\n"
    "  dtmf DIGITS                 digits the far end keys in\n"
    "  mic in | mic out            the headset microphone\n"
    "  unplug | linebroken         the USB cable, the telephone line\n"
    "  silence | voice             the far end falls silent, speaks again\n"
    "  farfile PATH                WAV file the far end says\n"
    "  state                       the channel as JSON\n";

std::string DefaultSocket()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "virtualbox.sock";
    std::string path(exe, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + "virtualbox.sock";
}

// A relative file name means the caller's folder, not the box's.
std::string Absolute(const std::string &command)
{
    size_t at = command.find("farfile ");
    if (at == std::string::npos || command.find_first_not_of(' ', at + 8) == std::string::npos)
        return command;
    size_t start = command.find_first_not_of(' ', at + 8);
    if (command[start] == '/')
        return command;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return command;
    return command.substr(0, start) + cwd + "/" + command.substr(start);
}

int Connect(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "vboxctl: socket path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "vboxctl: cannot reach the box at %s: %s (is a device open?)\n", path.c_str(),
                     std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Sends one command and reads its one-line answer; false when the box is gone.
bool Exchange(int fd, const std::string &command, std::string &answer)
{
    std::string line = Absolute(command) + "\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
        return false;
    answer.clear();
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n')
            return true;
        answer += c;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::string socketPath = DefaultSocket();
    int i = 1;
    if (i < argc && (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (i + 1 < argc && !std::strcmp(argv[i], "-s")) {
        socketPath = argv[i + 1];
        i += 2;
    }
    int fd = Connect(socketPath);
    if (fd < 0)
        return 2;
    bool allOk = true;
    auto run = [&](const std::string &command) {
        std::string answer;
        if (!Exchange(fd, command, answer)) {
            std::fprintf(stderr, "vboxctl: the box closed the connection\n");
            return false;
        }
        std::cout << answer << std::endl;
        allOk = allOk && answer.rfind("error", 0) != 0;
        return true;
    };
    bool connected = true;
    if (i < argc) {
        std::string command;
        for (; i < argc; ++i)
            command += (command.empty() ? "" : " ") + std::string(argv[i]);
        connected = run(command);
    } else {
        std::string command;
        while (connected && std::getline(std::cin, command))
            if (!command.empty())
                connected = run(command);
    }
    close(fd);
    return !connected ? 2 : allOk ? 0 : 1;
}
