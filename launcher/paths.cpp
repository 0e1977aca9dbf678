/*
 * Builds the paths the launcher works with, from the user's data folder down to the client's
 * version folder, and finds the folder the launcher runs from. Environment lookups are kept apart
 * from LocalAppData, whose result depends on its arguments alone. Paths are joined as text without
 * checking that they exist.
 */
#include "paths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  // An empty HOME counts as unset, and the user database is asked instead.
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::string LocalAppData(const std::string& xdgDataHome, const std::string& home) {
  // A relative XDG_DATA_HOME is ignored, as the XDG convention requires.
  if (!xdgDataHome.empty() && xdgDataHome.front() == '/') return WithoutTrailingSlashes(xdgDataHome);
  return WithoutTrailingSlashes(home) + "/.local/share";
}

std::string CurrentLocalAppData() { return LocalAppData(Environment("XDG_DATA_HOME"), HomeFolder()); }

std::string ClientAppFolder(const std::string& localAppData) { return localAppData + "/QVA/app"; }

std::string ClientArgument(const std::string& localAppData, const std::string& versionFolder) {
  return ClientAppFolder(localAppData) + "/" + versionFolder;
}

std::string ClientExecutable(const std::string& folder) { return folder + "/qva.exe"; }

std::optional<std::string> OwnFolder() {
  std::error_code error;
  // This link names the running program, whatever the current folder or argv[0].
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return std::nullopt;
  return self.parent_path().string();
}
