// The softphone's rules without a component: caller numbers, volume steps, the
// password token, DTMF codes, ports, the record text and sipagent<N>.ini.
#include "codepage.h"
#include "sipagentini.h"
#include "sipdecode.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct CallerCase {
    const char *text;
    const char *number;
};

class CallerNumber : public testing::TestWithParam<CallerCase> {};

TEST_P(CallerNumber, FromTheIncomingCallText)
{
    EXPECT_EQ(SipCallerNumber(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().number));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CallerNumber,
    testing::Values(
        // A short display name: the number is the URI's user.
        CallerCase{"\"1001\" <sip:13900000000@10.0.0.2>", "13900000000"},
        // A long display name is the number.
        CallerCase{"\"13900000000\" <sip:1001@10.0.0.2>", "13900000000"},
        CallerCase{"<sip:1201@10.0.0.3>", "1201"}, CallerCase{"<sip:1201>", ""},
        CallerCase{"\"abc\"", ""}, CallerCase{"", ""},
        CallerCase{"\"1001\" <sip:13900000000@127.0.0.1:5070>", "13900000000"},
        // A display name with a blank: the URI is still found.
        CallerCase{"\"Bob Smith\" <sip:13900000000@127.0.0.1:5070>", "13900000000"}));

TEST(SipLevels, StepsAreClampedToTheTables)
{
    // A step outside the table takes the nearest end, so -5 acts as step 0 and 99 as step 16;
    // level 0 sits at step 3 here, but at step 2 for the microphone.
    EXPECT_EQ(SipSpkLevel(-5).level, -128);
    EXPECT_EQ(SipSpkLevel(-5).step, 0);
    EXPECT_EQ(SipSpkLevel(99).level, 960);
    EXPECT_EQ(SipSpkLevel(99).step, 16);
    EXPECT_EQ(SipSpkLevel(3).level, 0);
    EXPECT_EQ(SipMicLevel(2).level, 0);
    // Steps 7 and 8 give the same level because the microphone table has already reached its top.
    EXPECT_EQ(SipMicLevel(7).level, 512);
    EXPECT_EQ(SipMicLevel(8).level, 512);
}

// The first eight hex digits of the text's MD5, in upper case. The password test uses it twice:
// for the token, and for the password derived from that token.
QString Check(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).left(8).toUpper();
}

TEST(SipPassword, ATokenOfTheUserBecomesTheDerivedPassword)
{
    // The token hashes the user with the second salt, which ties it to 8001; the password then
    // hashes the token, without its "@", with the first salt.
    const QString code = Check("8001" + QString("second-salt"));
    EXPECT_EQ(SipPassword("8001", "@" + code, "first", "second-salt"), Check(code + "first"));
    // Another user's token, a plain password, and the rule without salts pass unchanged.
    EXPECT_EQ(SipPassword("8002", "@" + code, "first", "second-salt"), "@" + code);
    EXPECT_EQ(SipPassword("8001", "secret", "first", "second-salt"), "secret");
    EXPECT_EQ(SipPassword("8001", "@" + code, "", ""), "@" + code);
}

TEST(SipDtmf, BothKindsOfCodeGiveTheDigit)
{
    EXPECT_EQ(SipDtmfDigit('5'), "5"); // RFC 2833: the character code
    EXPECT_EQ(SipDtmfDigit(5), "5");   // SIP INFO: the code minus "0"
    EXPECT_EQ(SipDtmfDigit('*'), "*");
    // Subtracting "0" (48) makes these codes negative: "*" (42) becomes -6 and "#" (35) becomes
    // -13, so the code must be passed as a signed number.
    EXPECT_EQ(SipDtmfDigit('*' - '0'), "*");
    EXPECT_EQ(SipDtmfDigit('#' - '0'), "#");
    EXPECT_EQ(SipDtmfDigit(0), "0");
    // A code that matches no key comes back as its decimal text.
    EXPECT_EQ(SipDtmfDigit(200), "200");
}

TEST(SipPorts, RandomPortsStayInTheRange)
{
    // Both ends belong to the range: 6010 to 6266 is 257 ports.
    EXPECT_EQ(SipPortFrom(0.0), 6010);
    EXPECT_EQ(SipPortFrom(0.999999), 6266);
    // The draw is an offset from the given port, not from 6010: 6100 + 128 = 6228.
    EXPECT_EQ(SipPortAfter(6100, 0.5), 6228);
}

struct RetryPortCase {
    const char *title;
    QList<int> tried;
    double fraction;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the title in place of the raw
// bytes of the case.
void PrintTo(const RetryPortCase &c, std::ostream *os) { *os << c.title; }

class SipRetryPorts : public testing::TestWithParam<RetryPortCase> {};

// A retry draws among the ports not tried yet, so that no draw can give a tried
// one again, whatever the fraction.
TEST_P(SipRetryPorts, DrawsAmongThePortsNotTried)
{
    EXPECT_EQ(SipPortOtherThan(GetParam().tried, GetParam().fraction), GetParam().expected);
}

// The fraction picks an index among the untried ports in ascending order. With 6100 tried, 256
// remain, and 90.5 / 256 picks index 90; 6010 to 6099 fill indexes 0 to 89, so index 90 is 6101.
INSTANTIATE_TEST_SUITE_P(
    Cases, SipRetryPorts,
    testing::Values(RetryPortCase{"NothingTriedFirst", {}, 0.0, 6010},
                    RetryPortCase{"NothingTriedLast", {}, 0.999999, 6266},
                    RetryPortCase{"FirstTriedMovesOn", {6010}, 0.0, 6011},
                    RetryPortCase{"LastTriedStepsBack", {6266}, 0.999999, 6265},
                    RetryPortCase{"SkipsTheTriedAtTheDraw", {6100}, 90.5 / 256, 6101},
                    RetryPortCase{"SkipsEveryTriedBelow", {6010, 6011, 6012}, 0.0, 6013},
                    RetryPortCase{"GivenPortOutsideTheRange", {5060}, 0.0, 6010},
                    RetryPortCase{"OutOfRangeFractionStaysInside", {}, 1.0, 6266},
                    RetryPortCase{"NegativeFractionStaysInside", {}, -0.5, 6010}),
    [](const auto &info) { return std::string(info.param.title); });

TEST(SipRetryPortsAll, NoPortLeftGivesZero)
{
    QList<int> every;
    for (int port = 6010; port <= 6266; ++port)
        every << port;
    // 0 means that no port is left, so a caller has to check for it before using the result.
    EXPECT_EQ(SipPortOtherThan(every, 0.5), 0);
    every.removeOne(6200);
    EXPECT_EQ(SipPortOtherThan(every, 0.5), 6200);
}

TEST(SipEventText, TakesTheGivenLengthWithoutNulsAndBlanks)
{
    // Zeroed first, because the copy below brings no terminating NUL, and with a length of 0 the
    // text runs up to the first NUL.
    SipEvent event{};
    const QByteArray text = ToAnsi("  来电 abc");
    std::memcpy(event.text, text.constData(), size_t(text.size()));
    event.textLength = 0;
    EXPECT_EQ(SipEventText(event), "来电 abc");
    // Not a count of raw bytes from the start of the buffer: the two leading blanks would use up
    // half of the four, leaving too few for both characters.
    event.textLength = 4;
    EXPECT_EQ(SipEventText(event), "来电");
}

TEST(SipAgentIni, FirstKeyWinsOtherKeysStayAndNoFinalBreak)
{
    // The comment line, the blank line and the line without "=" are dropped; a value ends at a
    // second "=", so Port is 6100, and the later Port=7000 is ignored.
    const SipAgentIni ini = SipAgentIni::Parse("#c=1\r\n\r\nPort=6100=x\r\nIp=1.2.3.4\r\nPort=7000\r\nOther=z\r\nnoequals");
    EXPECT_EQ(ini.Port(), 6100);
    EXPECT_EQ(ini.Value("Ip"), "1.2.3.4");
    SipAgentIni changed = ini;
    changed.Set("Ip", "5.6.7.8");
    changed.Set("New", "n");
    // Set replaces a known key in its place and appends a new one at the end, so the order of the
    // file survives a change.
    EXPECT_EQ(changed.Format(), QByteArray("Port=6100\r\nIp=5.6.7.8\r\nOther=z\r\nNew=n"));
    // 5060 stands in when the port is missing or not a number.
    EXPECT_EQ(SipAgentIni::Parse("").Port(), 5060);
    EXPECT_EQ(SipAgentIni::Parse("Port=abc").Port(), 5060);
}

TEST(SipAgentIni, SavedUnderTheBaseFolderOfTheInstance)
{
    QTemporaryDir dir;
    const QString path = SipAgentIni::PathFor(dir.path() + "/", 3);
    EXPECT_TRUE(path.endsWith("/config/sipagent3.ini"));
    SipAgentIni ini;
    ini.Set("Port", "6123");
    // The temporary folder starts out empty, so this also needs the config folder to be created on
    // the way.
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(SipAgentIni::Load(path).Port(), 6123);
    // A file that does not exist loads like an empty one, with the default port and no error.
    EXPECT_EQ(SipAgentIni::Load(dir.filePath("missing.ini")).Port(), 5060);
}

} // namespace
