// The launcher's decisions, without processes or sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandline.h"
#include "paths.h"
#include "processes.h"
#include "versions.h"

namespace {

// Entries stand in listing order, which matters because it settles ties between equal numbers. An
// empty expected string means that no entry qualifies as a version folder.
struct VersionCase {
  const char* title;
  std::vector<FolderEntry> entries;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes instead of its title.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.title; }

// The flag tells folders from files, and a file is passed over however great its number:
// File("99") loses to Folder("3").
FolderEntry Folder(const char* name) { return {name, true}; }
FolderEntry File(const char* name) { return {name, false}; }

class NewestVersionFolderTest : public testing::TestWithParam<VersionCase> {};

TEST_P(NewestVersionFolderTest, ChoosesGreatestNumberedFolder) {
  EXPECT_EQ(NewestVersionFolder(GetParam().entries), GetParam().expected);
}

// The result is the folder's name as listed, not the number read from it: "07" and "7" tie, so
// whichever comes first is returned in its own spelling, and "+8" keeps its sign. Compared as
// text, "9" would beat "10". Blanks on either side disqualify a name, so "4" wins over " 12" and
// "12 ". 2147483648 is one more than a signed 32-bit integer holds, so the comparison needs a
// wider type, while a value of twenty nines exceeds 64 bits and is skipped. Titles become test
// names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewestVersionFolderTest,
    testing::Values(
        VersionCase{"NumbersCompareAsNumbersNotText", {Folder("9"), Folder("10"), Folder("beta")}, "10"},
        VersionCase{"OrderOfListingDoesNotHideGreater", {Folder("beta"), Folder("10"), Folder("9")}, "10"},
        VersionCase{"OnlyNamesThatAreNotNumbers", {Folder("beta"), Folder("x1"), Folder("1x")}, ""},
        VersionCase{"NoEntries", {}, ""},
        VersionCase{"EqualNumbersFirstListedWins", {Folder("07"), Folder("7")}, "07"},
        VersionCase{"EqualNumbersOtherOrder", {Folder("7"), Folder("07")}, "7"},
        VersionCase{"FilesAreNeverTaken", {File("99"), Folder("3")}, "3"},
        VersionCase{"DotEntriesSkipped", {Folder("."), Folder(".."), Folder("2")}, "2"},
        VersionCase{"NegativeNumbersNeverTaken", {Folder("-5"), Folder("-1")}, ""},
        VersionCase{"ZeroIsAVersion", {Folder("beta"), Folder("0")}, "0"},
        VersionCase{"BlanksAndSignsAroundDigits", {Folder(" 12"), Folder("12 "), Folder("+-3"), Folder("4")}, "4"},
        VersionCase{"PlusSignReadsAsNumber", {Folder("+8"), Folder("5")}, "+8"},
        VersionCase{"BeyondRangeIsNotANumber", {Folder("99999999999999999999"), Folder("6")}, "6"},
        VersionCase{"LargeNumbersWithinRange", {Folder("2147483648"), Folder("2147483647")}, "2147483648"}),
    [](const auto& info) { return std::string(info.param.title); });

struct ProcessCase {
  const char* title;
  ProcessInfo process;
  bool isClient;
};

void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.title; }

// The process id is the same throughout, as these cases vary only the three names and the ended
// flag.
ProcessInfo Process(std::string exe, std::string argv0, std::string name, bool ended = false) {
  return {1234, std::move(exe), std::move(argv0), std::move(name), ended};
}

class ClientProcessTest : public testing::TestWithParam<ProcessCase> {};

TEST_P(ClientProcessTest, MatchesClientNameIgnoringCase) {
  EXPECT_EQ(IsClientProcess(GetParam().process), GetParam().isClient);
}

// A match in one of the three names is enough: a script run by python3.11 counts through its
// process name alone. For paths only the last component is compared, and in full, so a folder
// called qva.exe or a file qva.exe.bak does not match. Linux appends " (deleted)" to the
// executable link once the file is removed or replaced, and that suffix must not hide a running
// client. An ended process is refused even when its name matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientProcessTest,
    testing::Values(
        ProcessCase{"ExecutableFileName", Process("/opt/qva/qva.exe", "/opt/qva/qva.exe", "qva.exe"), true},
        ProcessCase{"UpperCaseName", Process("/opt/QVA.EXE", "/opt/QVA.EXE", "QVA.EXE"), true},
        ProcessCase{"ExecutableLinkOnly", Process("/opt/Qva.Exe", "", ""), true},
        ProcessCase{"BarePathAsFirstArgument", Process("", "qva.exe", ""), true},
        ProcessCase{"OtherUsersProcessSeenByArgument", Process("", "/home/u/qva.exe", "other"), true},
        ProcessCase{"ScriptSeenByProcessName", Process("/usr/bin/python3.11", "/usr/bin/python3", "qva.exe"), true},
        ProcessCase{"ReplacedExecutableStillRuns", Process("/opt/qva.exe (deleted)", "", ""), true},
        ProcessCase{"FolderNamedLikeClient", Process("/opt/qva.exe/bin/run", "/opt/qva.exe/bin/run", "run"), false},
        ProcessCase{"LongerNames", Process("/opt/qva.exe.bak", "xqva.exe", "qva.exe2"), false},
        ProcessCase{"EndedProcess", Process("", "", "qva.exe", true), false},
        ProcessCase{"KernelThread", Process("", "", "kworker/0:1"), false}),
    [](const auto& info) { return std::string(info.param.title); });

struct RestartCase {
  const char* title;
  std::vector<std::string> arguments;
  bool restart;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.title; }

class RestartTest : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartTest, OnlyFirstArgumentTrimmedAndExact) {
  EXPECT_EQ(IsRestartRequest(GetParam().arguments), GetParam().restart);
}

// Blanks, tabs and line ends around the first argument are dropped before comparing, so "
// \t-restart\r\n" equals "-restart". Unlike the client's name, the case of letters counts here.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartTest,
    testing::Values(RestartCase{"None", {}, false},
                    RestartCase{"Exact", {"-restart"}, true},
                    RestartCase{"Blanks", {" \t-restart\r\n"}, true},
                    RestartCase{"FurtherArgumentsIgnored", {"-restart", "x"}, true},
                    RestartCase{"CaseCounts", {"-Restart"}, false},
                    RestartCase{"OnlyFirstCounts", {"x", "-restart"}, false},
                    RestartCase{"Longer", {"-restarts"}, false},
                    RestartCase{"Empty", {""}, false}),
    [](const auto& info) { return std::string(info.param.title); });

// The first value wins when it is an absolute path; otherwise the result is built from the home
// folder. Trailing slashes are dropped from either, so later joins do not double them.
TEST(PathsTest, LocalAppDataFollowsXdgDataHome) {
  EXPECT_EQ(LocalAppData("/data/user", "/home/u"), "/data/user");
  EXPECT_EQ(LocalAppData("/data/user//", "/home/u"), "/data/user");
  EXPECT_EQ(LocalAppData("", "/home/u"), "/home/u/.local/share");
  EXPECT_EQ(LocalAppData("", "/home/u/"), "/home/u/.local/share");
  // A relative value is not a valid data folder and is ignored.
  EXPECT_EQ(LocalAppData("relative/data", "/home/u"), "/home/u/.local/share");
}

// An empty version, which is what NewestVersionFolder yields when no folder is numbered, still
// gives a usable argument: the app folder with its trailing slash kept.
TEST(PathsTest, ClientArgumentIsVersionFolderPath) {
  EXPECT_EQ(ClientArgument("/home/u/.local/share", "10"), "/home/u/.local/share/QVA/app/10");
  EXPECT_EQ(ClientArgument("/home/u/.local/share", ""), "/home/u/.local/share/QVA/app/");
  EXPECT_EQ(ClientArgument("/data with blanks", "3"), "/data with blanks/QVA/app/3");
  EXPECT_EQ(ClientExecutable("/opt/qva"), "/opt/qva/qva.exe");
}

}  // namespace
