/*
 * Builds the test network by moving the calling process into fresh namespaces and driving the ip
 * tool for links, addresses and routes. Enter works in a fixed order: namespaces, id maps, private
 * mounts, replaced /etc files, host name, bridge, and then one AddHost per entry of kHosts. Each
 * host is a forked child that holds its own network namespace open, while the parent wires it to
 * the bridge from outside. Errors travel up as text, and an empty string means success.
 */
#include "netlab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace netlab {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string Failure(const std::string &what)
{
    return what + ": " + strerror(errno);
}

bool WriteFile(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Runs ip over the commands, one a line, in one process (ip -batch); true when
// every command succeeds.
bool Ip(const std::vector<std::string> &commands)
{
    std::string script;
    for (const std::string &command : commands)
        script += command + "\n";
    int input[2];
    if (pipe(input) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        close(input[0]);
        // The child must drop its copy of the write end too, or ip would never see the end of its
        // input.
        close(input[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execlp("ip", "ip", "-batch", "-", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(input[0]);
    const bool written = pid > 0 && write(input[1], script.data(), script.size()) == ssize_t(script.size());
    // Closing the last write end is what ends the batch; it has to come before waitpid, or both
    // processes would wait for each other.
    close(input[1]);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The host's life: its own network namespace, its port 80 when it serves one,
// echoes ignored when silent. Tells the parent through ready, then serves until
// killed (it dies with the test process).
[[noreturn]] void RunHost(Kind kind, int ready)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char status = 'x';
    int listener = -1;
    if (unshare(CLONE_NEWNET) == 0) {
        status = 'k';
        if (kind == Kind::SilentWeb && !WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
            status = 'x';
        if (kind != Kind::PingOnly) {
            listener = socket(AF_INET, SOCK_STREAM, 0);
            // The zeroed address means any interface, so the bind works although eth0 gets its
            // address only later, from AddHost.
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(80);
            if (bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0 || listen(listener, 16) != 0)
                status = 'x';
        }
    }
    (void)!write(ready, &status, 1);
    close(ready);
    for (;;) {
        // The kernel answers echoes by itself; this process only has to stay alive so that its
        // namespace does.
        if (listener < 0) {
            pause();
            continue;
        }
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        char request[1024];
        (void)!read(client, request, sizeof request);
        static const char answer[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        (void)!write(client, answer, sizeof answer - 1);
        close(client);
    }
}

std::string AddHost(const Host &host, int index, int home)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return Failure("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        return Failure("fork");
    if (pid == 0) {
        close(pipeFds[0]);
        RunHost(host.kind, pipeFds[1]);
    }
    // With the parent's write end closed, a child that dies before reporting gives a read of 0
    // bytes instead of a hang.
    close(pipeFds[1]);
    char status = 0;
    // Waiting for 'k' also ensures the child has left the parent's namespace; before that, "netns
    // <pid>" below would put eth0 into the parent's own.
    const bool started = read(pipeFds[0], &status, 1) == 1 && status == 'k';
    close(pipeFds[0]);
    if (!started)
        return std::string("host ") + host.address + " could not set up its namespace";

    const std::string side = "h" + std::to_string(index);
    std::string mac;
    // Puts a colon between the pairs of digits: "020000000005" becomes "02:00:00:00:00:05".
    for (int i = 0; i < 12; i += 2)
        mac += (i ? ":" : "") + std::string(host.hardware + i, 2);
    if (!Ip({"link add name " + side + " type veth peer name eth0 address " + mac + " netns " + std::to_string(pid),
             "link set " + side + " master br0", "link set " + side + " up"}))
        return std::string("veth pair for ") + host.address + " could not be made";
    // The ip process inherits the caller's network namespace, so the parent steps into the host's
    // to configure eth0 and then returns to home. The result is kept until after the return, so a
    // failed configuration does not leave the parent in there.
    const int theirs = open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (theirs < 0 || setns(theirs, CLONE_NEWNET) != 0)
        return Failure("setns");
    const bool configured = Ip({"addr add " + std::string(host.address) + "/24 dev eth0", "link set eth0 up", "link set lo up"});
    close(theirs);
    if (setns(home, CLONE_NEWNET) != 0)
        return Failure("setns back");
    return configured ? "" : std::string("host ") + host.address + " could not be configured";
}

std::string ReplaceEtcFile(const char *target, const std::string &text)
{
    char path[] = "/tmp/netlab-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return Failure("temporary file");
    (void)!write(fd, text.data(), text.size());
    close(fd);
    const bool mounted = mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    // The message is made before unlink, which could change errno.
    const std::string failure = mounted ? "" : Failure(std::string("bind mount over ") + target);
    unlink(path); // the mount keeps it alive
    return failure;
}

} // namespace

std::string Enter()
{
    // The ids are read before unshare: in a new user namespace without a map they would read as
    // the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    int flags = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS;
    if (uid != 0)
        flags |= CLONE_NEWUSER;
    if (unshare(flags) != 0)
        return Failure("unshare");
    if (uid != 0) {
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
        WriteFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for a range of
        // one id.
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return Failure("user namespace map");
    }
    // Where the mount tree is shared, the bind mounts below would otherwise spread to the
    // machine's own /etc.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Failure("private mounts");
    const std::string hosts = std::string("127.0.0.1 localhost\n") + kServiceAddress + " " + kServiceName
                              + "\n10.77.0.99 " + kOtherName + "\n10.88.0.20 " + kEmptyName + "\n127.0.1.1\t"
                              + kDebianName + "\n";
    for (auto [target, text] : {std::pair<const char *, std::string>{"/etc/hosts", hosts},
                                {"/etc/resolv.conf", "nameserver 127.0.0.1\n"},
                                {"/etc/nsswitch.conf", "hosts: files dns\n"}}) {
        if (std::string failure = ReplaceEtcFile(target, text); !failure.empty())
            return failure;
    }
    if (!SetHostName(kServiceName))
        return Failure("sethostname");
    // The order counts: ip stops the batch at the first error, and a route through br0 is refused
    // until the bridge is up.
    if (!Ip({"link set lo up", "link add name br0 type bridge", "addr add " + std::string(kServiceAddress) + "/24 dev br0",
             "link set br0 up", "route add default dev br0"}))
        return "the bridge could not be made (is iproute2 installed?)";
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0)
        return Failure("own namespace");
    int index = 0;
    for (const Host &host : kHosts) {
        if (std::string failure = AddHost(host, index++, home); !failure.empty())
            return failure;
    }
    close(home);
    return {};
}

bool SetHostName(const char *name)
{
    return sethostname(name, strlen(name)) == 0;
}

} // namespace netlab
