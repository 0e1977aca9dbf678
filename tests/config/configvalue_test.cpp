#include "configvalue.h"

#include <gtest/gtest.h>

namespace {

JsonValue Text(const char *text)
{
    return JsonValue::FromString(QString::fromUtf8(text));
}

struct IntCase {
    JsonValue value;
    std::optional<int> expected;
};

void PrintValue(const JsonValue &value, std::ostream *os)
{
    *os << int(value.kind()) << ":" << value.Text().value_or("(no text)").toStdString();
}
void PrintTo(const IntCase &c, std::ostream *os) { PrintValue(c.value, os); }

class SettingIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(SettingIntTest, Reads)
{
    EXPECT_EQ(SettingInt(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingIntTest,
    testing::Values(IntCase{Text("150"), 150}, IntCase{Text(" -1 "), -1}, IntCase{Text("+7"), 7},
                    IntCase{JsonValue::FromNumber(4), 4}, IntCase{JsonValue::FromNumber(4.5), std::nullopt},
                    IntCase{JsonValue::FromNumber(1e12), std::nullopt}, IntCase{Text("5.0"), std::nullopt},
                    IntCase{Text("abc"), std::nullopt}, IntCase{Text(""), std::nullopt},
                    IntCase{JsonValue::FromBool(true), std::nullopt}, IntCase{JsonValue::Null(), std::nullopt},
                    IntCase{JsonValue(), std::nullopt}));

struct BoolCase {
    JsonValue value;
    std::optional<bool> expected;
};
void PrintTo(const BoolCase &c, std::ostream *os) { PrintValue(c.value, os); }

class SettingBoolTest : public testing::TestWithParam<BoolCase> {};

TEST_P(SettingBoolTest, Reads)
{
    EXPECT_EQ(SettingBool(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingBoolTest,
    testing::Values(BoolCase{Text("True"), true}, BoolCase{Text("false"), false}, BoolCase{Text(" TRUE "), true},
                    BoolCase{Text("0"), false}, BoolCase{Text("-1"), true}, BoolCase{Text("2.5"), true},
                    BoolCase{JsonValue::FromBool(true), true}, BoolCase{JsonValue::FromNumber(0), false},
                    BoolCase{Text("yes"), std::nullopt}, BoolCase{Text(""), std::nullopt},
                    BoolCase{JsonValue::FromObject({}), std::nullopt}));

TEST(SettingValueTest, FloatsAndTexts)
{
    EXPECT_EQ(SettingFloat(Text(" 0.25")), 0.25);
    EXPECT_EQ(SettingFloat(JsonValue::FromNumber(0.7)), 0.7);
    EXPECT_EQ(SettingFloat(Text("low")), std::nullopt);
    EXPECT_EQ(SettingFloat(Text("inf")), std::nullopt);

    EXPECT_EQ(SettingText(Text(" D:/rec ")), " D:/rec ");
    EXPECT_EQ(SettingText(JsonValue::FromNumber(8001)), "8001");
    EXPECT_EQ(SettingText(JsonValue::Null()), std::nullopt);
    EXPECT_EQ(SettingText(JsonValue::FromArray({})), std::nullopt);
}

} // namespace
