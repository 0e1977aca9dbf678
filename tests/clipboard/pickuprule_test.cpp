// When a copied text opens the menu: numbers after the dashes go, their length,
// the text present when the pickup was switched on.
#include "pickuprule.h"

#include <gtest/gtest.h>

namespace {

// Feeds sequences of copied texts to one PickupRule and compares what it offers after each copy,
// then the start text it still holds at the end. The order of copies matters, because an earlier
// copy can clear the start text and so change the answer to a later one. A second test checks
// IsNumericText by itself.
struct Copy {
    const char *text;
    const char *offered; // nullptr: no menu
};

struct RuleCase {
    const char *name;
    const char *start;
    std::vector<Copy> copies;
    const char *startAfter;
};

class Pickup : public testing::TestWithParam<RuleCase> {};

TEST_P(Pickup, OffersTheNumber)
{
    const RuleCase &c = GetParam();
    PickupRule rule;
    rule.Start(c.start);
    for (const Copy &copy : c.copies) {
        const auto offered = rule.Copied(copy.text);
        // value_or turns a missing offer into a readable mismatch instead of reading an empty
        // optional.
        if (copy.offered)
            EXPECT_EQ(offered.value_or("(none)"), copy.offered) << copy.text;
        else
            EXPECT_FALSE(offered) << copy.text;
    }
    EXPECT_EQ(rule.startClipText, c.startAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Pickup,
    testing::Values(
        RuleCase{"DashesRemoved", "", {{"123-4567-8901", "12345678901"}}, ""},
        RuleCase{"TooShortClearsTheStart", "13800138000", {{"10086", nullptr}}, ""},
        RuleCase{"SameNumberTwice", "", {{"13800138000", "13800138000"}, {"13800138000", "13800138000"}}, ""},
        RuleCase{"FourteenButNotFifteen", "", {{"12345678901234", "12345678901234"}, {"123456789012345", nullptr}}, ""},
        RuleCase{"StartTextOnceThenAgain", "138-0013-8000", {{"13800138000", nullptr}, {"13800138000", "13800138000"}}, ""},
        RuleCase{"WordsChangeNothing", "13800138000", {{"call 13800138000", nullptr}, {"inf", nullptr}, {"0x1234567", nullptr}},
                 "13800138000"},
        RuleCase{"SevenCharacters", "", {{"1234567", "1234567"}, {"123456", nullptr}}, ""},
        // Cells copied from a spreadsheet: the number offered is the digits alone,
        // the length still counts what was copied.
        RuleCase{"SpreadsheetCellsTrimmed", "",
                 {{"13800138005\r\n", "13800138005"}, {"\t13800138006\t", "13800138006"}, {" 13800138008 ", "13800138008"},
                  {"138-0013-8009\n", "13800138009"}, {"1234567890123\r\n", nullptr}},
                 ""}),
    [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST(NumericText, PlainDigitsPassLettersDoNot)
{
    for (const char *text : {"13800138000", " 1234567 ", "+8613800138000", "1,234,567", "1.5e10"})
        EXPECT_TRUE(IsNumericText(text)) << text;
    for (const char *text : {"", "abc", "12ab34", "nan", "inf", "1 2", "--"})
        EXPECT_FALSE(IsNumericText(text)) << text;
}

} // namespace
