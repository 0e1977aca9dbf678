// Finding a running client among all processes of the machine.
#pragma once

#include <string>
#include <vector>

// What the system reports about one process. Fields it does not tell (another
// user's executable link, a kernel thread's command line) stay empty.
struct ProcessInfo {
  int pid = 0;
  std::string executablePath;  // target of the executable link, as reported
  std::string firstArgument;   // argv[0] of the command line
  std::string name;            // the process name (at most 15 characters)
  bool ended = false;          // exited, not yet collected by its parent
};

// True when the process is the client: its executable path, its first
// argument, the last component of either, or its name equals "qva.exe"
// without regard to case. An executable whose file was replaced while it runs
// still counts. A process that has ended never matches.
bool IsClientProcess(const ProcessInfo& process);

// Every process of the machine, as far as the system shows them. A process that
// ends and is collected while the list is made is left out.
std::vector<ProcessInfo> ListProcesses();

// True when any process of the machine is the client.
bool ClientRunning();
