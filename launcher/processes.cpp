#include "processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view kClientName = "qva.exe";
// Appended by the system to the link of an executable whose file was replaced.
constexpr std::string_view kDeletedSuffix = " (deleted)";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view LastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view WithoutDeletedMark(std::string_view path) {
  if (path.ends_with(kDeletedSuffix)) path.remove_suffix(kDeletedSuffix.size());
  return path;
}

bool NamesClient(std::string_view path) {
  return EqualsIgnoringCase(path, kClientName) || EqualsIgnoringCase(LastComponent(path), kClientName);
}

bool Vanished(int error) { return error == ENOENT || error == ESRCH; }

// The text of one of a process's files, or nothing when the process went away
// before it could be read: its folder is gone, or it was collected between the
// open and the read. A file the system does not show us reads as empty.
std::optional<std::string> ReadProcessFile(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Vanished(errno) ? std::nullopt : std::optional<std::string>(std::string());
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, size_t(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    const bool gone = got < 0 && Vanished(errno);
    close(fd);
    if (gone) return std::nullopt;
    return text;
  }
}

// The state letter follows the last ")" of the stat line; "Z" is a zombie, "X" dead.
bool HasEnded(const std::string& stat) {
  // The process name may itself hold ")" or spaces, so the search runs from the end. In "42 (a) b)
  // Z 1" the last ")" is at 8 and the state at 10.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// Nothing when the process went away while it was read.
std::optional<ProcessInfo> ReadProcess(int pid, const std::filesystem::path& folder) {
  ProcessInfo process;
  process.pid = pid;
  std::error_code error;
  process.executablePath = std::filesystem::read_symlink(folder / "exe", error).string();
  const auto commandLine = ReadProcessFile(folder / "cmdline");
  const auto name = ReadProcessFile(folder / "comm");
  const auto stat = ReadProcessFile(folder / "stat");
  if (!commandLine || !name || !stat) return std::nullopt;
  process.firstArgument = commandLine->substr(0, commandLine->find('\0'));
  process.name = *name;
  if (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
  process.ended = HasEnded(*stat);
  return process;
}

}  // namespace

bool IsClientProcess(const ProcessInfo& process) {
  return !process.ended && (NamesClient(WithoutDeletedMark(process.executablePath)) || NamesClient(process.firstArgument) ||
                            EqualsIgnoringCase(process.name, kClientName));
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    int pid = 0;
    const auto [last, parseError] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (parseError != std::errc() || last != entry.data() + entry.size()) continue;
    if (auto process = ReadProcess(pid, it->path())) processes.push_back(std::move(*process));
  }
  return processes;
}

bool ClientRunning() { return std::ranges::any_of(ListProcesses(), IsClientProcess); }
