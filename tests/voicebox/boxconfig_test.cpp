// virtualbox.ini: defaults, every key, and what a bad line does.
#include "boxconfig.h"

#include <gtest/gtest.h>

using namespace vbox;

TEST(BoxConfig, DefaultsAreOneBoxOneChannelAnsweringLine)
{
    // An empty text is a valid configuration and gives no warning.
    ConfigResult r = ParseBoxConfig("");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.config.plugged);
    EXPECT_EQ(r.config.serials, std::vector<int>{1001});
    EXPECT_TRUE(r.config.headset);
    EXPECT_TRUE(r.config.line.dialTone);
    EXPECT_EQ(r.config.line.farEnd, FarEnd::Answer);
    EXPECT_EQ(r.config.line.answerMs, 2000);
    EXPECT_EQ(r.config.codePage, "GBK");
}

TEST(BoxConfig, ReadsEveryKey)
{
    // The text mixes both kinds of line end, a section line, a comment, spaces around the equals
    // sign, a capitalised key and no, 0 and false as values; none of them may cause a warning.
    ConfigResult r = ParseBoxConfig(
        "[box]\r\n# comment\r\nPlugged = no\nchannels=3\nserials=2001, 2005\nheadset=0\nreversePolarity=1\n"
        "refuseSharedOpens=2\nfarFile=hello.wav\ncodePage=UTF-8\ndialTone=false\nfarEnd=NoAnswer\n"
        "answerMs=100\nnoAnswerMs=900\nringIntervalMs=700\nbusyToneMs=50\nlineCheckMs=0\ntimeScale=0.25\n");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    const BoxConfig &c = r.config;
    EXPECT_FALSE(c.plugged);
    // Three channels with two serials: the list goes on counting from the last one, 2005 + 1 =
    // 2006.
    EXPECT_EQ(c.serials, (std::vector<int>{2001, 2005, 2006}));
    EXPECT_FALSE(c.headset);
    EXPECT_TRUE(c.reversePolarity);
    EXPECT_EQ(c.refuseSharedOpens, 2);
    EXPECT_EQ(c.farFile, "hello.wav");
    EXPECT_EQ(c.codePage, "UTF-8");
    EXPECT_FALSE(c.line.dialTone);
    EXPECT_EQ(c.line.farEnd, FarEnd::NoAnswer);
    EXPECT_EQ(c.line.answerMs, 100);
    EXPECT_EQ(c.line.noAnswerMs, 900);
    EXPECT_EQ(c.line.ringIntervalMs, 700);
    EXPECT_EQ(c.line.busyToneMs, 50);
    EXPECT_EQ(c.line.lineCheckMs, 0);
    EXPECT_EQ(c.line.timeScale, 0.25);
}

TEST(BoxConfig, FewerChannelsThanSerialsCutsTheList)
{
    // The number of channels decides the length of the list, and the first serials are the ones
    // kept.
    EXPECT_EQ(ParseBoxConfig("serials=1,2,3\nchannels=2").config.serials, (std::vector<int>{1, 2}));
}

TEST(BoxConfig, BadLinesWarnAndKeepTheDefaults)
{
    ConfigResult r = ParseBoxConfig("answerMs=soon\nserials=1,x\nfarEnd=maybe\nchannels=0\nwhat=1\nno equals\n"
                                    "timeScale=0\ntimeScale=1.5\ntimeScale=0,5\n");
    // Nine lines, one warning for each: the repeated timeScale lines are each reported too.
    EXPECT_EQ(r.warnings.size(), 9u);
    // Zero, a value above 1 and a decimal comma are all refused.
    EXPECT_EQ(r.config.line.timeScale, 1.0);
    EXPECT_EQ(r.config.line.answerMs, 2000);
    // One bad entry rejects the whole list: the valid 1 before the x is not kept, and channels=0
    // does not empty the list.
    EXPECT_EQ(r.config.serials, std::vector<int>{1001});
    EXPECT_EQ(r.config.line.farEnd, FarEnd::Answer);
}
