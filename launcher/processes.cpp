/*
 * Decides whether the client is running by scanning /proc. ClientRunning takes a fresh list from
 * ListProcesses, which has ReadProcess fill one record for each numeric folder, and
 * IsClientProcess then judges the record without touching the file system again. Processes may
 * vanish during the scan, so a file that cannot be read leaves its field empty instead of raising
 * an error.
 */
#include "processes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

ProcessInfo ReadProcess(int pid, const std::filesystem::path& folder) {
  ProcessInfo process;
  process.pid = pid;
  std::error_code error;
  // With the error code, a link that cannot be read gives an empty path instead of an exception,
  // and the first argument or name can still match.
  process.executablePath = std::filesystem::read_symlink(folder / "exe", error).string();
  const std::string commandLine = ReadWhole(folder / "cmdline");
  // A NUL ends each argument; without one, find gives npos and substr keeps the whole text.
  process.firstArgument = commandLine.substr(0, commandLine.find('\0'));
  process.name = ReadWhole(folder / "comm");
  if (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
  process.ended = HasEnded(ReadWhole(folder / "stat"));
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
    // The number must use up the whole name, so "self" and "12ab" are both passed over.
    if (parseError != std::errc() || last != entry.data() + entry.size()) continue;
    processes.push_back(ReadProcess(pid, it->path()));
  }
  return processes;
}

bool ClientRunning() { return std::ranges::any_of(ListProcesses(), IsClientProcess); }
