#include "showrequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kForm = "act=show";

// The complete request as sent on the wire.
std::string ShowRequestText() {
  return "POST / HTTP/1.1\r\n"
         "Host: " + std::string(kClientHost) + ":" + std::to_string(kClientPort) + "\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(kForm.size()) + "\r\n"
         "Connection: close\r\n"
         "\r\n" + std::string(kForm);
}

// True once the head of an HTTP answer (status line and headers) has arrived.
bool AnswerHeadComplete(std::string_view received) { return received.find("\r\n\r\n") != std::string_view::npos; }

// Closes the descriptor when the exchange ends, however it ends.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until the socket is ready for `events` or the deadline has passed.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired. After an
    // interrupted poll the loop comes back here and waits only for the remainder.
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // poll also returns a positive count for an error or a hang-up, so true means only that the
    // next socket call will not block.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool Connect(int fd, Clock::time_point deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kClientPort);
  if (::inet_pton(AF_INET, kClientHost, &address.sin_addr) != 1) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS || !WaitReady(fd, POLLOUT, deadline)) return false;
  // A writable socket means the connection attempt is over, not that it succeeded; SO_ERROR holds
  // the outcome, with 0 for connected.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool SendAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, a peer that has closed the connection would raise SIGPIPE and could
    // end the launcher. A partial send is normal, and the loop continues with the rest.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else if (!WaitReady(fd, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

std::string ReceiveHead(int fd, Clock::time_point deadline) {
  std::string received;
  char buffer[1024];
  while (!AnswerHeadComplete(received)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      received.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || !WaitReady(fd, POLLIN, deadline)) {
      break;
    }
  }
  return received;
}

// In "HTTP/1.1 204 No Content" the first space is at 8, and the "2" at 9 decides.
bool IsSuccessStatus(std::string_view head) {
  // "HTTP/1.x 2.."
  const auto space = head.find(' ');
  return head.starts_with("HTTP/") && space != std::string_view::npos && space + 1 < head.size() &&
         head[space + 1] == '2';
}

}  // namespace

std::chrono::milliseconds ShowRequestLimit() {
  const char* setting = std::getenv("QVASTART_SHOW_LIMIT_MS");
  char* end = nullptr;
  const long ms = setting ? std::strtol(setting, &end, 10) : 0;
  if (!setting || end == setting || *end || ms <= 0 || ms > kShowRequestLimit.count()) return kShowRequestLimit;
  return std::chrono::milliseconds(ms);
}

bool SendShowRequest(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  Socket socket;
  if (socket.fd() < 0 || !Connect(socket.fd(), deadline) || !SendAll(socket.fd(), ShowRequestText(), deadline))
    return false;
  const std::string head = ReceiveHead(socket.fd(), deadline);
  // ReceiveHead also returns what it had when the connection closed or time ran out, so
  // completeness is checked again.
  return AnswerHeadComplete(head) && IsSuccessStatus(head);
}
