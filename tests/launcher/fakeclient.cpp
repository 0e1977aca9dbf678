// A stand-in for the client program, copied by the tests under the client's
// name. Its modes:
//   (one argument, as the launcher starts it)  records its arguments and whether
//       it leads a session of its own in "launched.<pid>" beside itself, then
//       stays until stopped;
//   --idle                 runs without listening;
//   --serve DIR [--silent] listens on 127.0.0.1:21658 and stores every request
//       it receives as DIR/request.<n>; answers 200 unless --silent.
// Prints "ready" once set up, "port-taken" when the port is in use. Every mode
// ends by itself after two minutes in case a test could not stop it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kLifetimeSeconds = 120;
constexpr unsigned short kPort = 21658;

void WriteAtomically(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path partial = file.string() + ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  std::filesystem::rename(partial, file);
}

[[noreturn]] void StayUntilStopped() {
  for (;;) pause();
}

void Announce(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

size_t ContentLength(const std::string& head) {
  std::string lower = head;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

std::string ReceiveRequest(int fd) {
  std::string data;
  char buffer[1024];
  for (;;) {
    const auto headEnd = data.find("\r\n\r\n");
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + ContentLength(data.substr(0, headEnd)))
      return data;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return data;
    data.append(buffer, static_cast<size_t>(got));
  }
}

int Serve(const std::filesystem::path& folder, bool silent) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
    Announce("port-taken");
    return 3;
  }
  Announce("ready");
  std::vector<int> unanswered;
  for (int count = 1;; ++count) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    WriteAtomically(folder / ("request." + std::to_string(count)), ReceiveRequest(connection));
    if (silent) {
      unanswered.push_back(connection);
      continue;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(connection);
  }
}

void RecordLaunch(int argc, char** argv) {
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  record += std::string("session-leader=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  const auto own = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  WriteAtomically(own / ("launched." + std::to_string(getpid())), record);
}

}  // namespace

int main(int argc, char** argv) {
  alarm(kLifetimeSeconds);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--idle") {
    Announce("ready");
    StayUntilStopped();
  }
  if (arguments.size() >= 2 && arguments[0] == "--serve")
    return Serve(arguments[1], arguments.size() == 3 && arguments[2] == "--silent");
  RecordLaunch(argc, argv);
  StayUntilStopped();
}
