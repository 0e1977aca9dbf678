/*
 * Pins down how a loosely typed setting reads as an int, bool, float or text, with an empty
 * optional when it does not fit. The table sends one value through both SettingInt and
 * SettingBool, because the two accept different sets.
 */
#include "configvalue.h"

#include <gtest/gtest.h>

namespace {

JsonValue Text(const char *text)
{
    return JsonValue::FromString(QString::fromUtf8(text));
}

// One setting value and how it reads as an int and as a bool.
struct ReadCase {
    JsonValue value;
    std::optional<int> asInt;
    std::optional<bool> asBool;
};

// Prints the kind first, so that values without a text can still be told apart in a failure
// message.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << int(c.value.kind()) << ":" << c.value.Text().value_or("(no text)").toStdString();
}

class SettingReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingReadTest, IntAndBool)
{
    EXPECT_EQ(SettingInt(GetParam().value), GetParam().asInt);
    EXPECT_EQ(SettingBool(GetParam().value), GetParam().asBool);
}

// Converts to both optional types of ReadCase, so one word serves either column.
constexpr std::nullopt_t none = std::nullopt;

// An int may have blanks and a sign but no point or exponent, and must fit: 1e12 is too large, yet
// as a nonzero number it still reads as true. Likewise "1e2" is true but no int, while "0x10" is
// neither.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingReadTest,
    testing::Values(ReadCase{Text("150"), 150, true}, ReadCase{Text(" -1 "), -1, true}, ReadCase{Text("+7"), 7, true},
                    ReadCase{Text("0"), 0, false}, ReadCase{Text("5.0"), none, true}, ReadCase{Text("2.5"), none, true},
                    ReadCase{JsonValue::FromNumber(4), 4, true}, ReadCase{JsonValue::FromNumber(0), 0, false},
                    ReadCase{JsonValue::FromNumber(4.5), none, true}, ReadCase{JsonValue::FromNumber(1e12), none, true},
                    ReadCase{Text("True"), none, true}, ReadCase{Text("false"), none, false},
                    ReadCase{Text(" TRUE "), none, true}, ReadCase{JsonValue::FromBool(true), none, true},
                    ReadCase{Text("0x10"), none, none}, ReadCase{Text("1e2"), none, true},
                    ReadCase{Text("abc"), none, none}, ReadCase{Text("yes"), none, none}, ReadCase{Text(""), none, none},
                    ReadCase{JsonValue::Null(), none, none}, ReadCase{JsonValue(), none, none},
                    ReadCase{JsonValue::FromObject({}), none, none}));

TEST(SettingValueTest, FloatsAndTexts)
{
    EXPECT_EQ(SettingFloat(Text(" 0.25")), 0.25);
    EXPECT_EQ(SettingFloat(JsonValue::FromNumber(0.7)), 0.7);
    EXPECT_EQ(SettingFloat(Text("low")), std::nullopt);
    EXPECT_EQ(SettingFloat(Text("inf")), std::nullopt);
    EXPECT_EQ(SettingFloat(Text("0x10")), std::nullopt);
    // Beyond the range of a double, so it is refused instead of becoming infinity.
    EXPECT_EQ(SettingFloat(Text("1e400")), std::nullopt);
    // Minus 0.5 times 10 gives -5; no digit is needed before the point.
    EXPECT_EQ(SettingFloat(Text("-.5E1")), -5.0);

    // Text keeps its outer blanks, unlike the numeric readers, which skip them.
    EXPECT_EQ(SettingText(Text(" D:/rec ")), " D:/rec ");
    EXPECT_EQ(SettingText(JsonValue::FromNumber(8001)), "8001");
    EXPECT_EQ(SettingText(JsonValue::Null()), std::nullopt);
    EXPECT_EQ(SettingText(JsonValue::FromArray({})), std::nullopt);
}

} // namespace
