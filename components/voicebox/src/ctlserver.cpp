/*
 * Serves text lines over a local stream socket without blocking, except for a bounded wait in
 * reply() for a client that is slow to read. A round is pollFds(), then receive(), then reply()
 * for the lines received, matched to their client by its descriptor. A client that hung up is only
 * marked and goes at the start of the next receive(), so its last commands can still be answered.
 * The class has no lock, so one thread at a time may use it.
 */
#include "ctlserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vbox {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxClients = 16;
constexpr int kSendWaitMs = 1000;
const char kTooLong[] = "error line too long";

bool MakeAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path has to be shorter than the field so that its closing zero fits too: with the 108
    // bytes of Linux, 107 bytes is the longest path.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a box answers on the socket file at addr.
bool SomeoneListens(const sockaddr_un &addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool alive = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return alive;
}

} // namespace

std::string ControlServer::listen(const std::string &path)
{
    stop();
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return "the socket path is too long: " + path;
    // The probe comes before unlink(), since removing the file of a live box would leave it
    // listening where no new client can find it. A leftover file that nobody answers on has to go,
    // or bind() would fail.
    if (SomeoneListens(addr))
        return "another box listens on " + path;
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    // Only the user who runs the box may drive its line.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        // The text is built before close(), which may change errno.
        std::string error = "cannot listen on " + path + ": " + std::strerror(errno);
        close(fd);
        return error;
    }
    listener_ = fd;
    path_ = path;
    return {};
}

void ControlServer::stop()
{
    for (const Client &c : clients_)
        close(c.fd);
    clients_.clear();
    if (listener_ >= 0) {
        close(listener_);
        unlink(path_.c_str());
        listener_ = -1;
    }
}

std::vector<pollfd> ControlServer::pollFds() const
{
    std::vector<pollfd> fds;
    if (listener_ >= 0)
        fds.push_back({listener_, POLLIN, 0});
    for (const Client &c : clients_)
        fds.push_back({c.fd, POLLIN, 0});
    return fds;
}

std::vector<ControlServer::Line> ControlServer::receive()
{
    std::vector<Line> lines;
    if (listener_ < 0)
        return lines;
    // Clients that hung up last round have had their answers by now.
    std::vector<int> closed;
    for (const Client &c : clients_)
        if (c.closing)
            closed.push_back(c.fd);
    for (int fd : closed)
        drop(fd);
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        // Clients over the limit are accepted and closed at once; left waiting, they would keep
        // the listener readable and make each poll return immediately.
        if (clients_.size() >= kMaxClients) {
            close(fd);
            continue;
        }
        clients_.push_back({fd, {}, false});
    }
    for (Client &c : clients_) {
        char buf[1024];
        ssize_t n;
        while ((n = read(c.fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                c.pending.append(buf, size_t(n));
        // The loop ends with 0 when the client hung up and with EAGAIN when all it sent so far has
        // been read; another error counts as a hang-up.
        if (n == 0 || errno != EAGAIN)
            c.closing = true;
        size_t nl;
        while ((nl = c.pending.find('\n')) != std::string::npos) {
            std::string text = c.pending.substr(0, nl);
            c.pending.erase(0, nl + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            if (text.size() > kMaxLine)
                lines.push_back({c.fd, {}, kTooLong});
            else
                lines.push_back({c.fd, std::move(text), {}});
        }
        // 4097 bytes with no newline are refused early. The client is given up, because the rest
        // of that line would otherwise be taken for a new command.
        if (c.pending.size() > kMaxLine) {
            lines.push_back({c.fd, {}, kTooLong});
            c.pending.clear();
            c.closing = true;
        }
    }
    return lines;
}

void ControlServer::reply(int client, const std::string &text)
{
    // A failed answer earlier in the round may have dropped this client already; its descriptor
    // can't belong to a new client before the next receive().
    if (std::none_of(clients_.begin(), clients_.end(), [&](const Client &c) { return c.fd == client; }))
        return;
    std::string out = text + "\n";
    size_t sent = 0;
    while (sent < out.size()) {
        // Without MSG_NOSIGNAL, a client that is gone would raise SIGPIPE, which by default ends
        // the whole process.
        ssize_t n = send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{client, POLLOUT, 0};
            if (poll(&p, 1, kSendWaitMs) <= 0) {
                drop(client);
                return;
            }
        } else {
            drop(client);
            return;
        }
    }
}

void ControlServer::drop(int fd)
{
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client &c) { return c.fd == fd; });
    if (it != clients_.end()) {
        close(it->fd);
        clients_.erase(it);
    }
}

} // namespace vbox
