// The control language against a box without threads or sockets.
#include "dialhost/voiceboxcodes.h"
#include "command.h"

#include <gtest/gtest.h>

using namespace vbox;

namespace {

// A fresh box for each test, with channels 0 and 1 carrying serials 1001 and 1002. The box gets
// its time as an argument, so these tests wait for nothing.
class CommandTest : public ::testing::Test {
protected:
    CommandTest()
    {
        BoxConfig config;
        config.serials = {1001, 1002};
        std::vector<std::string> warnings;
        box = std::make_unique<VirtualBox>(config, ".", warnings);
    }
    // Commands run at the fixed time 1000; a test moves the box on by handing advance() a later
    // time.
    std::string run(std::string_view line) { return RunCommand(*box, line, now); }

    Ms now = 1000;
    std::unique_ptr<VirtualBox> box;
};

struct BadCase {
    const char *command;
    const char *reason;  // the start of the answer
};

class BadCommandTest : public CommandTest, public ::testing::WithParamInterface<BadCase> {};

// The state text is taken before and after and must be identical, and no event may be queued for
// the host, so a refused command leaves no trace on either side.
TEST_P(BadCommandTest, IsAnsweredWithItsReasonAndChangesNothing)
{
    std::string before = run("state");
    // rfind with position 0 tests for a prefix, so a row can give just the start of a longer
    // answer, such as "error cannot open" without the path.
    EXPECT_EQ(run(GetParam().command).rfind(GetParam().reason, 0), 0u) << run(GetParam().command);
    EXPECT_EQ(run("state"), before);
    EXPECT_TRUE(box->takeEvents().empty());
}

// The rows rely on a new box: handset down, microphone in, no call, two channels. The emoji row is
// valid UTF-8 but has no code in GBK, the default code page.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandTest,
    ::testing::Values(BadCase{"frobnicate", "error unknown command 'frobnicate'"},
                      BadCase{"", "error empty command"},
                      BadCase{"lift now", "error lift takes no argument"},
                      BadCase{"dtmf", "error dtmf needs an argument"},
                      BadCase{"dtmf 12", "error no call is connected"},
                      BadCase{"answer", "error no dialled call waits"},
                      BadCase{"farhangup", "error no call is connected"},
                      BadCase{"stopring", "error no incoming call"},
                      BadCase{"hangup", "error the handset is already down"},
                      BadCase{"mic sideways", "error usage: mic in|out"},
                      BadCase{"mic in", "error the microphone is already plugged in"},
                      BadCase{"@7 lift", "error no channel 7"},
                      BadCase{"@x lift", "error no channel x"},
                      BadCase{"ring 1\x01", "error the number holds a control character"},
                      BadCase{"ring \xF0\x9F\x98\x80", "error the number cannot be written"},
                      BadCase{"farfile /no/such/file.wav", "error cannot open"},
                      BadCase{"state please", "error state takes no argument"}));

TEST_F(CommandTest, CallerNumberReachesTheHostInItsCodePage)
{
    // Ringing is reported at once, without the number; that follows when the time has moved on by
    // 1000 ms.
    ASSERT_EQ(run("ring 张三 138"), "ok");
    std::vector<ChannelEvent> events = box->takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.code, EvRing);
    box->advance(now + 1000);
    events = box->takeEvents();
    ASSERT_EQ(events.size(), 1u);
    // Each Chinese character becomes two GBK bytes and the ASCII rest stays as it is. The state
    // answer below keeps the UTF-8 form.
    EXPECT_EQ(events[0].event.data, "\xD5\xC5\xC8\xFD 138");  // GBK
    EXPECT_NE(run("state").find("\"caller\":\"张三 138\""), std::string::npos);
}

// The prefix counts from 0, so @1 is the second serial, 1002. Without a prefix the command goes to
// channel 0, whose handset must still be down.
TEST_F(CommandTest, ChannelPrefixPicksTheChannel)
{
    ASSERT_EQ(run("@1 lift"), "ok");
    std::vector<ChannelEvent> events = box->takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, 1);
    // The comma after 1002 keeps a longer number with the same start from matching.
    EXPECT_NE(run("@1 state").find("\"serial\":1002,"), std::string::npos);
    EXPECT_NE(run("@1 state").find("\"handset\":\"up\""), std::string::npos);
    EXPECT_NE(run("state").find("\"handset\":\"down\""), std::string::npos);
}

// These values come through the host's calls, not through commands. The -1 shows that a negative
// value keeps its sign.
TEST_F(CommandTest, StateShowsWhatTheHostSet)
{
    box->setControl(0, 2, 1, now);
    box->setControl(0, 8, -1, now);
    box->setParam(0, 51, 7);
    box->general(0, GenDial, 0, "10086", now);
    std::string state = run("state");
    // The answer has to stay on one line, because a newline ends an answer on the control socket.
    EXPECT_EQ(state.find('\n'), std::string::npos);
    for (const char *part : {"\"hook\":\"off\"", "\"line\":\"dialling\"", "\"dialled\":\"10086\"",
                             "\"controls\":{\"2\":1,\"8\":-1}", "\"params\":{\"51\":7}", "\"playing\":[]",
                             "\"recording\":[]"})
        EXPECT_NE(state.find(part), std::string::npos) << part << " in " << state;
}

TEST_F(CommandTest, UnpluggedBoxRefusesEverythingButState)
{
    ASSERT_EQ(run("unplug"), "ok");
    std::vector<ChannelEvent> events = box->takeEvents();
    // An ASSERT, because events[1] is read next.
    ASSERT_EQ(events.size(), 2u);  // one a channel
    EXPECT_EQ(events[1].event.code, EvUsbLost);
    EXPECT_EQ(run("lift"), "error the box is unplugged");
    EXPECT_NE(run("state").find("\"plugged\":false"), std::string::npos);
    // The host's calls have no error text: an unplugged box shows as 0 channels and a control that
    // returns 0.
    EXPECT_EQ(box->devInfo(0, InfoChannels), 0);
    EXPECT_EQ(box->setControl(0, 2, 1, now), 0);
}

} // namespace
