// The launcher as a real process, with a stand-in client as real processes:
// one that listens on the client's port, one that does not, and the copies the
// launcher starts. Each test runs in a process space of its own
// (processspace.h), so the processes the launcher looks at and the client's
// fixed port are the test's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "processspace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

std::string spaceFailure = "not made";

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files in `folder` whose names begin with `prefix`, finished ones only.
std::vector<fs::path> FilesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(".partial")) found.push_back(entry.path());
  }
  return found;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Running processes whose executable is `path`.
std::vector<int> ProcessesOf(const fs::path& path) {
  std::vector<int> pids;
  for (const ProcessInfo& process : ListProcesses())
    if (!process.ended && process.executablePath == path.string()) pids.push_back(process.pid);
  return pids;
}

// Exit status of a child, or nothing when it did not end in time.
std::optional<int> WaitExit(pid_t pid) {
  std::optional<int> result;
  WaitFor([&] {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  });
  return result;
}

class LauncherRun : public testing::Test {
 protected:
  void SetUp() override {
    // Clients the launcher starts outlive it and become our children, so that
    // they are collected here and leave nothing behind.
    if (!spaceFailure.empty())
      GTEST_SKIP() << "no process space of the test's own (" << spaceFailure << "): namespaces cannot be made here";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    char pattern[] = "qvastart-run-XXXXXX";
    const fs::path base = fs::temp_directory_path();
    std::string templ = (base / pattern).string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    launcherFolder_ = root_ / "launcher";
    dataFolder_ = root_ / "data";
    requestFolder_ = root_ / "requests";
    for (const fs::path& folder : {launcherFolder_, dataFolder_, requestFolder_, root_ / "running"})
      fs::create_directories(folder);
    fs::copy_file(QVASTART_PATH, launcherFolder_ / "qvastart");
    fs::copy_file(FAKE_CLIENT_PATH, launcherFolder_ / "qva.exe");
    for (const ProcessInfo& process : ListProcesses())
      ASSERT_FALSE(IsClientProcess(process))
          << "a client process (pid " << process.pid << ", " << process.executablePath
          << ") already runs in the test's own space; these tests need it absent";
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    StopStartedClients();
    std::error_code error;
    fs::remove_all(root_, error);
  }

  // Clients the launcher started are found by their executable.
  void StopStartedClients() {
    for (int pid : ProcessesOf(launcherFolder_ / "qva.exe")) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(launcherFolder_ / "qva.exe").empty(); }));
    for (const fs::path& record : FilesStartingWith(launcherFolder_, "launched.")) fs::remove(record);
  }

  void MakeVersionFolders(const std::vector<std::string>& names) {
    for (const std::string& name : names) fs::create_directories(dataFolder_ / "QVA" / "app" / name);
  }

  // Starts the stand-in client under `name` from a folder of its own and waits
  // until it is set up.
  void StartRunningClient(const std::string& name, std::vector<std::string> arguments) {
    const fs::path program = root_ / "running" / name;
    fs::copy_file(FAKE_CLIENT_PATH, program);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    arguments.insert(arguments.begin(), program.string());
    Spawn(program, arguments, &actions, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string said;
    pollfd entry{pipeEnds[0], POLLIN, 0};
    char c = 0;
    while (said.find('\n') == std::string::npos && poll(&entry, 1, 60000) > 0 && read(pipeEnds[0], &c, 1) == 1)
      said += c;
    close(pipeEnds[0]);
    ASSERT_NE(said, "port-taken\n") << "127.0.0.1:21658, the client's fixed port, is taken by another "
                                       "program; the tests of the show request need it free";
    ASSERT_EQ(said, "ready\n") << "the stand-in client did not start";
  }

  int RunLauncher(const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
      if (!std::string_view(*entry).starts_with("XDG_DATA_HOME=")) environment.emplace_back(*entry);
    environment.push_back("XDG_DATA_HOME=" + dataFolder_.string());
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argv{(launcherFolder_ / "qvastart").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(launcherFolder_ / "qvastart", argv, nullptr, environmentPointers.data());
    const auto status = WaitExit(pid);
    if (!status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "qvastart did not end";
      return -1;
    }
    children_.erase(std::find(children_.begin(), children_.end(), pid));
    return *status;
  }

  // The argument lists of the clients the launcher started, once each has
  // recorded itself.
  std::vector<std::string> LaunchRecords() {
    const size_t started = ProcessesOf(launcherFolder_ / "qva.exe").size();
    EXPECT_TRUE(WaitFor([&] { return FilesStartingWith(launcherFolder_, "launched.").size() >= started; }));
    std::vector<std::string> records;
    for (const fs::path& file : FilesStartingWith(launcherFolder_, "launched.")) records.push_back(ReadWhole(file));
    return records;
  }

  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    for (const fs::path& file : FilesStartingWith(requestFolder_, "request.")) requests.push_back(ReadWhole(file));
    return requests;
  }

  std::string ExpectedLaunchRecord(const std::string& versionFolder) {
    return "arg=" + (dataFolder_ / "QVA" / "app").string() + "/" + versionFolder + "\nsession-leader=1\n";
  }

  fs::path root_, launcherFolder_, dataFolder_, requestFolder_;

 private:
  pid_t Spawn(const fs::path& program, std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
              char* const* environment) {
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), actions, nullptr, pointers.data(), environment), 0);
    children_.push_back(pid);
    return pid;
  }

  std::vector<pid_t> children_;
};

struct StartCase {
  const char* title;
  std::vector<std::string> versionFolders;
  std::string chosen;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.title; }

class LauncherStart : public LauncherRun, public testing::WithParamInterface<StartCase> {};

// No client runs: the launcher starts its folder's client with the newest
// version folder, in a session of its own, and ends while the client runs on.
TEST_P(LauncherStart, StartsClientWithNewestVersionAndEnds) {
  MakeVersionFolders(GetParam().versionFolders);
  EXPECT_EQ(RunLauncher({}), 0);
  EXPECT_EQ(ProcessesOf(launcherFolder_ / "qva.exe").size(), 1u) << "the started client should still run";
  EXPECT_EQ(LaunchRecords(), std::vector<std::string>{ExpectedLaunchRecord(GetParam().chosen)});
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherStart,
                         testing::Values(StartCase{"NumberedAndNamedFolders", {"9", "10", "beta"}, "10"},
                                         StartCase{"OnlyNamedFolders", {"beta", "gamma"}, ""},
                                         StartCase{"NoAppFolder", {}, ""}),
                         [](const auto& info) { return std::string(info.param.title); });

struct RunningCase {
  const char* title;
  const char* runningName;
  std::vector<std::string> arguments;
  bool restarts;
};

void PrintTo(const RunningCase& c, std::ostream* out) { *out << c.title; }

class LauncherWithClient : public LauncherRun, public testing::WithParamInterface<RunningCase> {};

// A client runs and listens: the launcher asks it to show itself, unless the
// first argument asks for a restart, which starts a second client instead.
TEST_P(LauncherWithClient, ShowsRunningClientOrRestarts) {
  MakeVersionFolders({"4"});
  StartRunningClient(GetParam().runningName, {"--serve", requestFolder_.string()});
  EXPECT_EQ(RunLauncher(GetParam().arguments), 0);
  if (GetParam().restarts) {
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(LaunchRecords(), std::vector<std::string>{ExpectedLaunchRecord("4")});
    return;
  }
  EXPECT_TRUE(ProcessesOf(launcherFolder_ / "qva.exe").empty());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST / HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\nact=show")) << requests[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherWithClient,
    testing::Values(RunningCase{"NoArguments", "qva.exe", {}, false},
                    RunningCase{"UpperCaseProcessName", "QVA.EXE", {}, false},
                    RunningCase{"RestartWithOtherCase", "qva.exe", {"-Restart"}, false},
                    RunningCase{"RestartNotFirst", "qva.exe", {"x", "-restart"}, false},
                    RunningCase{"Restart", "qva.exe", {"-restart"}, true},
                    RunningCase{"RestartWithBlanks", "qva.exe", {" -restart\t"}, true}),
    [](const auto& info) { return std::string(info.param.title); });

// A client that runs without listening, or never answers: the launcher ends
// quietly and starts nothing.
TEST_F(LauncherRun, ClientNotListeningLeavesAllAsIs) {
  StartRunningClient("qva.exe", {"--idle"});
  EXPECT_EQ(RunLauncher({}), 0);
  EXPECT_TRUE(ProcessesOf(launcherFolder_ / "qva.exe").empty());
}

TEST_F(LauncherRun, ClientNeverAnsweringDoesNotHoldLauncher) {
  StartRunningClient("qva.exe", {"--serve", requestFolder_.string(), "--silent"});
  setenv("QVASTART_SHOW_LIMIT_MS", "1000", 1);  // the limit's length is not the point here
  EXPECT_EQ(RunLauncher({}), 0);
  unsetenv("QVASTART_SHOW_LIMIT_MS");
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_TRUE(ProcessesOf(launcherFolder_ / "qva.exe").empty());
}

// Without a client program beside it the launcher ends with a failure status.
TEST_F(LauncherRun, MissingClientProgram) {
  fs::remove(launcherFolder_ / "qva.exe");
  EXPECT_EQ(RunLauncher({}), 1);
}

// Processes that start and end all the time beside a test: each churner forks
// children that end at once and collects them, so that processes vanish while
// others read /proc.
class ProcessChurn {
 public:
  explicit ProcessChurn(int churners) {
    for (int i = 0; i < churners; ++i) {
      const pid_t pid = fork();
      if (pid == 0) Churn();
      if (pid > 0) churners_.push_back(pid);
    }
  }
  ~ProcessChurn() {
    for (pid_t pid : churners_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // A churner's last child comes to us when the churner is stopped.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  ProcessChurn(const ProcessChurn&) = delete;
  ProcessChurn& operator=(const ProcessChurn&) = delete;

 private:
  [[noreturn]] static void Churn() {
    for (;;) {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      if (child > 0) waitpid(child, nullptr, 0);
    }
  }

  std::vector<pid_t> churners_;
};

// A process collected between the open and the read of its files is left out
// of the list; the listing itself never fails.
TEST_F(LauncherRun, ListingBesideAProcessChurnNeverFails) {
  StartRunningClient("qva.exe", {"--idle"});
  const ProcessChurn churn(4);
  for (int listing = 1; listing <= 2000; ++listing) ASSERT_TRUE(ClientRunning()) << "listing " << listing;
}

struct ChurnCase {
  const char* title;
  bool clientRuns;
  int runs;
};

void PrintTo(const ChurnCase& c, std::ostream* out) { *out << c.title; }

class LauncherBesideAChurn : public LauncherRun, public testing::WithParamInterface<ChurnCase> {};

// While processes come and go, every run of the launcher does its one thing
// and ends with 0: it asks the running client to show itself, or it starts one.
TEST_P(LauncherBesideAChurn, EveryRunEndsInOrder) {
  MakeVersionFolders({"4"});
  if (GetParam().clientRuns) StartRunningClient("qva.exe", {"--serve", requestFolder_.string()});
  const ProcessChurn churn(4);
  for (int run = 1; run <= GetParam().runs; ++run) {
    ASSERT_EQ(RunLauncher({}), 0) << "run " << run;
    if (GetParam().clientRuns) {
      ASSERT_EQ(Requests().size(), size_t(run)) << "run " << run;
      continue;
    }
    ASSERT_EQ(LaunchRecords(), std::vector<std::string>{ExpectedLaunchRecord("4")}) << "run " << run;
    StopStartedClients();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherBesideAChurn,
                         testing::Values(ChurnCase{"ClientRunning", true, 50},
                                         ChurnCase{"NoClient", false, 100}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace

int main(int argc, char** argv) {
  // The space must be made while the process has one thread; listing the tests needs none.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing) spaceFailure = processspace::Enter();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
