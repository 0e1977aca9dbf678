#include "options.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct OptionCase {
    const char *name;
    const char *commandLine;
    // The rejected list holds the options as written, in command-line order; cases that leave the
    // parameter unnamed make no claim about it.
    std::function<void(const StartupSettings &, const QStringList &rejected)> check;
};

void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, Parses)
{
    StartupSettings settings;
    const QStringList rejected = ParseCommandLine(GetParam().commandLine, settings);
    GetParam().check(settings, rejected);
}

const OptionCase kCases[] = {
    {"NoDashesIsShowRequest", "  show  ",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.showRequest, "show"); }},
    {"ShowOptionIsExact", "--c=Show",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.showRequest, "Show"); }},
    {"OptionNamesAreCaseSensitive", "--P=5000 --p=6000",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.clientPort, 6000); }},
    {"UpperCaseP_IsIgnored", "--P=5000",
     [](const StartupSettings &s, const QStringList &r) {
         // An unknown name is dropped silently, whereas a known option with a bad value is
         // reported.
         EXPECT_EQ(s.clientPort, 0);
         EXPECT_TRUE(r.isEmpty());
     }},
    {"ForceDialIgnoresCase", "--FORCE_DIAL=1",
     [](const StartupSettings &s, const QStringList &) { EXPECT_TRUE(s.forceDial); }},
    {"MacAndInstance", "--i=AABBCCDDEEFF-3",
     [](const StartupSettings &s, const QStringList &) {
         // The value is split at the dash into the device address and the instance number.
         EXPECT_EQ(s.deviceMac, "AABBCCDDEEFF");
         EXPECT_EQ(s.instanceIndex, 3);
     }},
    {"InstanceOnly", "--i=7",
     [](const StartupSettings &s, const QStringList &) {
         // A number without a dash is the instance alone.
         EXPECT_EQ(s.deviceMac, "");
         EXPECT_EQ(s.instanceIndex, 7);
     }},
    {"SipLogDefaultKeepsVerboseOn", "--verbose=false",
     [](const StartupSettings &s, const QStringList &) { EXPECT_TRUE(s.verboseLog); }},
    {"SipLogOffLetsVerboseOff", "--logsip=false --verbose=false",
     [](const StartupSettings &s, const QStringList &) {
         // Turning verbose off works here because SIP logging is off as well; in the case above,
         // SIP logging stays on and keeps verbose on.
         EXPECT_FALSE(s.sipLog);
         EXPECT_FALSE(s.verboseLog);
     }},
    {"LaterOfVerboseAndDebugWins", "--logsip=0 --verbose=true --debug=FALSE",
     [](const StartupSettings &s, const QStringList &) { EXPECT_FALSE(s.verboseLog); }},
    {"BooleansAcceptWordsAndNumbers", "--ai=TRUE --ac=2 --mp=0 --local=-1",
     [](const StartupSettings &s, const QStringList &) {
         // Any nonzero number counts as true, so 2 and -1 both switch their option on.
         EXPECT_TRUE(s.aiMode);
         EXPECT_TRUE(s.aiKeepRecording);
         EXPECT_FALSE(s.multiOpen);
         EXPECT_TRUE(s.localDataInAppPath);
     }},
    {"SavePathCutAtSpaceAndSlashAdded", "--savepath=\"/data/my records\"",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.savePath, "/data/my/"); }},
    {"SavePathKeepsTrailingSlash", "--savepath=/data/rec/",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.savePath, "/data/rec/"); }},
    {"AsrFileAfterOption", "--asrtest=true /tmp/a.wav",
     [](const StartupSettings &s, const QStringList &) {
         EXPECT_TRUE(s.asrTestMode);
         EXPECT_EQ(s.asrTestFile, "/tmp/a.wav");
         EXPECT_EQ(s.asrTestEngine, -1); // the local option
     }},
    {"AsrEngineChosen", "--asrtest=true --asrengine=-2 /tmp/calls",
     [](const StartupSettings &s, const QStringList &) {
         // The file is still found with another option between it and --asrtest, and the engine
         // number may be negative.
         EXPECT_EQ(s.asrTestEngine, -2);
         EXPECT_EQ(s.asrTestFile, "/tmp/calls");
     }},
    {"AsrFileBeforeOptionIgnored", "/tmp/a.wav --asrtest=true",
     [](const StartupSettings &s, const QStringList &) { EXPECT_EQ(s.asrTestFile, ""); }},
    {"BadValuesKeepDefaultsAndAreReported", "--l=abc --ai=maybe --p=99999999999 --com=70000 --i=MAC-x",
     [](const StartupSettings &s, const QStringList &r) {
         EXPECT_EQ(s.servicePort, 0);
         EXPECT_FALSE(s.aiMode);
         EXPECT_EQ(s.clientPort, 0);
         // 70000 fits an int, so this option has a tighter limit than the type.
         EXPECT_EQ(s.comPort, 0);
         // A bad instance number does not discard the address: MAC is kept, the index stays 0, and
         // the whole option is still reported.
         EXPECT_EQ(s.deviceMac, "MAC");
         EXPECT_EQ(s.instanceIndex, 0);
         EXPECT_EQ(r, QStringList({"--l=abc", "--ai=maybe", "--p=99999999999", "--com=70000", "--i=MAC-x"}));
     }},
    {"TextOptions", "--sn=1002 --sa=agent7 --l=30400 --p=21000",
     [](const StartupSettings &s, const QStringList &) {
         EXPECT_EQ(s.deviceSerial, "1002");
         EXPECT_EQ(s.sipUserOverride, "agent7");
         EXPECT_EQ(s.servicePort, 30400);
         EXPECT_EQ(s.clientPort, 21000);
     }},
};

// The case names become test names, so they must be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
