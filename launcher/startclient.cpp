#include "startclient.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

bool StartDetached(const std::string& executable, const std::string& argument) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // A session of its own: the client outlives the launcher and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = executable;
  std::string parameter = argument;
  char* arguments[] = {program.data(), parameter.data(), nullptr};
  pid_t pid = 0;
  const int result = posix_spawn(&pid, executable.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0;
}
