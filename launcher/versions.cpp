/*
 * Picks the newest version by numeric value: ListFolder supplies the entries and
 * NewestVersionFolder ranks them through WholeNumber, so "10" beats "9" although it sorts lower as
 * text.
 */
#include "versions.h"

#include <charconv>
#include <filesystem>
#include <system_error>

std::optional<std::int64_t> WholeNumber(std::string_view name) {
  if (!name.empty() && name.front() == '+') {
    name.remove_prefix(1);
    // from_chars accepts a minus but no plus, so the plus is removed by hand; without this check
    // "+-5" would be read as -5.
    if (name.empty() || name.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

std::string NewestVersionFolder(const std::vector<FolderEntry>& entries) {
  // Names that are not numbers also count as -1, and only a greater number wins, so "0" can be
  // chosen but "-1" cannot.
  std::int64_t best = -1;
  std::string chosen;
  for (const FolderEntry& entry : entries) {
    if (!entry.isFolder || entry.name == "." || entry.name == "..") continue;
    const std::int64_t number = WholeNumber(entry.name).value_or(-1);
    if (number > best) {
      best = number;
      chosen = entry.name;
    }
  }
  return chosen;
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A separate error code keeps one unreadable entry from ending the loop; it is listed as not a
    // folder.
    std::error_code typeError;
    entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
  }
  return entries;
}
