// The JSON reader: a table of texts with the value read and the error lines.
#include "json.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include "qtprint.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

// Feeds short texts to ParseJson and compares both the value read and the collected error lines
// with expected strings. Render turns a value tree into one line, recursing through arrays and
// objects, so a whole result is checked by a single string comparison. The error text is held
// outside the result and is replaced by the next parse, so JsonErrors() belongs to the latest
// ParseJson call. Separate tests cover the locale, the Dictionary behind the objects and the
// accepted spellings of numbers.
QString Render(const JsonValue &v)
{
    switch (v.kind()) {
    case JsonValue::Kind::Empty: return "<empty>";
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return v.Bool() ? "true" : "false";
    case JsonValue::Kind::Number: return NumberText(v.Number());
    // The text is put between quotes without escaping, so a string holding a quote renders as
    // "it"s" and the expected column has to be written the same way.
    case JsonValue::Kind::String: return '"' + v.String() + '"';
    case JsonValue::Kind::Array: {
        QStringList parts;
        for (const JsonValue &item : v.Array())
            parts << Render(item);
        return '[' + parts.join(',') + ']';
    }
    case JsonValue::Kind::Object: {
        QStringList parts;
        for (const auto &[key, item] : v.Object().Items())
            parts << key + ':' + Render(item);
        return '{' + parts.join(',') + '}';
    }
    }
    // Each listed kind returns inside the switch; this line only gives the function a result
    // should kind() hold some other value.
    return {};
}

struct Case {
    const char *name;
    const char *input;
    const char *value; // rendered; nullptr: no result
    // Compared as a whole, so the \r\n that ends a line counts. "Invalid JSON" comes without one.
    const char *errors;
};

class JsonCases : public testing::TestWithParam<Case> {};

// A value and an error can come together: the reader hands back what it had read when it stopped,
// so both are checked for each row.
TEST_P(JsonCases, ReadsValueAndErrors)
{
    const Case &c = GetParam();
    const auto result = ParseJson(QString::fromUtf8(c.input));
    if (c.value) {
        ASSERT_TRUE(result.has_value()) << qPrintable(JsonErrors());
    }
    EXPECT_EQ(result ? Render(*result).toStdString() : std::string("<none>"), c.value ? c.value : "<none>");
    EXPECT_EQ(JsonErrors().toStdString(), c.errors);
}

// Positions in the messages count from 1: in [TRUE] the word starts at the second character, hence
// position 2. A number needs a character after it to be taken, so [1,2 gives 1 and then <empty>. A
// type mismatch ends the container but keeps the earlier items: [1,x,2] gives [1].
const Case kCases[] = {
    {"EmptyObject", "{}", "{}", ""},
    {"EmptyArray", "[]", "[]", ""},
    {"CommentsAndBlankLinesBefore", "\r\n// note\n/* block */ {\"a\":1}", "{a:1}", ""},
    {"ParensAndStrayCharsAreBlanks", " ( {\"a\":1} ) ", "{a:1}", ""},
    {"LetterAtStartIsNoJson", "abc", nullptr, "Invalid JSON"},
    {"MembersWithoutComma", "{\"a\":1 \"b\":2}", "{a:1,b:2}", ""},
    {"TrailingComma", "{\"a\":1,}", "{a:1}", ""},
    {"KeyForms", "{a:1, 'b':2, \"c\" :3, \"d e\":4}", "{a:1,b:2,c:3,de:4}", ""},
    {"RepeatedKeyKeepsFirstAndStops", "{\"a\":1,\"a\":2,\"b\":3}", "{a:1}",
     "This key is already associated with an element of this collection: a\r\n"},
    {"UnicodeEscape", "{\"s\":\"a\\u4e2db\"}", "{s:\"a中b\"}", ""},
    {"Escapes", "{\"s\":\"q\\\"\\\\\\/\\'\\x\\u12\"}", "{s:\"q\"\\/'xu12\"}", ""},
    {"SingleQuotedString", "{'s':'it\"s'}", "{s:\"it\"s\"}", ""},
    {"Decimal", "{\"n\":12.5,\"m\":-0.25,\"e\":1e3}", "{n:12.5,m:-0.25,e:1000}", ""},
    {"NumberRunningToTheEndIsEmpty", "{\"n\":12", "{n:<empty>}", "Missing '}': {\"n\":12\r\n"},
    {"UnclosedStringEndsQuietly", "{\"s\":\"abc", "{s:\"abc\"}", "Missing '}': {\"s\":\"abc\r\n"},
    {"CapitalTrueIsFalse", "[TRUE]", "[false]", "Invalid Boolean at position 2 : TRUE]\r\n"},
    {"BadNull", "[nul]", "[<empty>]", "Invalid null value at position 2 : nul]\r\n"},
    {"NotANumberEndsTheObject", "{\"a\":x,\"b\":1}", "{}", "Type mismatch: a\r\n"},
    {"NotANumberEndsTheArray", "[1,x,2]", "[1]", "Type mismatch: x,2]\r\n"},
    {"NumberOutOfRange", "{\"a\":1e999}", "{}", "Overflow: a\r\n"},
    {"Nested", "{\"a\":[1,2,{\"b\":null}],\"c\":true,\"d\":false}", "{a:[1,2,{b:null}],c:true,d:false}", ""},
    {"QuotedKeyWithoutColon", "{\"a\" 1}", "{a:1}", "Invalid Key at position 6 : a\r\n"},
    {"TextAfterTheValueIsIgnored", "{\"a\":1} garbage", "{a:1}", ""},
    {"MissingBracket", "[1,2", "[1,<empty>]", "Missing ']': [1,2\r\n"},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, JsonCases, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(Json, DeepNestingStopsInsteadOfOverflowingTheStack)
{
    // One level per character, 100000 in all. The nesting limit has to be reported through the
    // error text while the call still returns a value.
    const QString deep = QString(100000, '[');
    const auto result = ParseJson(deep);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(JsonErrors().contains("Out of stack space"));
}

TEST(Json, ErrorsAreClearedByTheNextParse)
{
    ParseJson("nope");
    // Makes sure there is something to clear; otherwise the last check would pass without proving
    // anything.
    ASSERT_FALSE(JsonErrors().isEmpty());
    ParseJson("{}");
    EXPECT_TRUE(JsonErrors().isEmpty());
}

TEST(Json, ValueTexts)
{
    const auto v = ParseJson("{\"n\":5,\"b\":true,\"s\":\"x\",\"z\":null,\"o\":{}}");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["n"].Text(), "5");
    // Booleans turn into text with a capital letter, unlike the "true" of the JSON input.
    EXPECT_EQ((*v)["b"].Text(), "True");
    EXPECT_EQ((*v)["s"].Text(), "x");
    // Null and a missing member both give a text that is present but empty, so Text() alone cannot
    // tell them apart.
    EXPECT_EQ((*v)["z"].Text(), "");
    EXPECT_EQ((*v)["missing"].Text(), "");
    // An object has no text form at all: the optional itself is empty, which is not the same as
    // "".
    EXPECT_FALSE((*v)["o"].Text().has_value());
    EXPECT_TRUE((*v)["N"].IsEmpty()) << "object keys compare exactly";
}

// The service runs under the user's locale (Qt takes it from the environment): a
// locale whose decimal point is a comma must not change how numbers are read.
TEST(Json, NumbersReadTheSameUnderADecimalCommaLocale)
{
    QTemporaryDir dir;
    QFile source(dir.filePath("comma"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n");
    source.close();
    QProcess localedef; // warns of the categories the source leaves out
    localedef.start("localedef", {"-c", "-i", source.fileName(), "-f", "UTF-8", dir.filePath("xx_XX.UTF-8")});
    ASSERT_TRUE(localedef.waitForFinished());
    // The C library looks for compiled locales in this folder, so the test does not depend on what
    // is installed on the machine.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "xx_XX.UTF-8"), nullptr) << localedef.readAllStandardError().toStdString();
    // Proves the locale is in force: strtod stops at the point and reads "1.5" as 1. Without this
    // check the test could pass under a locale that still uses a point.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale reads a comma";

    const auto v = ParseJson("{\"a\":1.5,\"b\":-2.5e3}");
    const auto decimal = DecimalNumber("0.25");
    // The old locale comes back before the results are checked, so a failing ASSERT below cannot
    // leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    qunsetenv("LOCPATH");

    ASSERT_TRUE(v) << qPrintable(JsonErrors());
    EXPECT_EQ((*v)["a"].Number(), 1.5);
    EXPECT_EQ((*v)["b"].Number(), -2500);
    EXPECT_EQ(decimal, 0.25);
}

TEST(Dictionary, ExactAndCaseFreeKeys)
{
    Dictionary<int> exact;
    EXPECT_TRUE(exact.Add("Key", 1));
    EXPECT_FALSE(exact.Add("Key", 2));
    // A key that is not found yields 0 here, so Value alone does not tell a missing key from a
    // stored 0.
    EXPECT_EQ(exact.Value("key"), 0);
    EXPECT_FALSE(exact.SetIgnoreCase(true)) << "only an empty table switches";

    Dictionary<int> caseFree;
    ASSERT_TRUE(caseFree.SetIgnoreCase(true));
    caseFree.Set("Key", 1);
    caseFree.Set("b", 2);
    caseFree.Set("KEY", 3); // replaces in place
    EXPECT_FALSE(caseFree.Add("kEy", 4));
    ASSERT_EQ(caseFree.Count(), 2);
    // Replacing a value keeps the first spelling and the place of the key: after Key=1, b=2, KEY=3
    // the items are Key=3, b=2.
    EXPECT_EQ(caseFree.Items()[0].first, "Key");
    EXPECT_EQ(caseFree.Value("key"), 3);
    EXPECT_TRUE(caseFree.Remove("B"));
    EXPECT_EQ(caseFree.Count(), 1);
}

} // namespace

namespace {

// A number's text and whether each form takes it: the decimal form of the
// settings and commands (DecimalNumber, after trimming), and JSON's own form
// (a literal kept as written).
struct NumberForm {
    const char *text;
    bool decimal;
    bool plain;
};

class NumberForms : public ::testing::TestWithParam<NumberForm> {};

TEST_P(NumberForms, DecimalAndPlain)
{
    const NumberForm &c = GetParam();
    EXPECT_EQ(DecimalNumber(c.text).has_value(), c.decimal) << c.text;
    // The number is fixed at 1 and only the text varies. A text that is not JSON's own form must
    // not come back from Literal(), and that includes the empty one.
    const JsonValue number = JsonValue::FromNumber(1, c.text);
    EXPECT_EQ(number.Literal() == c.text, c.plain) << c.text;
}

// " 7 " passes as decimal because the outer blanks are trimmed, while "1 2" fails because inner
// ones are not. "05", "+5" and "5." show where the decimal form takes more than JSON does.
INSTANTIATE_TEST_SUITE_P(Table, NumberForms,
                         ::testing::Values(NumberForm{"0", true, true}, NumberForm{"-0.5", true, true},
                                           NumberForm{"12", true, true}, NumberForm{"1E+5", true, true},
                                           NumberForm{"2.5e-3", true, true}, NumberForm{"+5", true, false},
                                           NumberForm{".5", true, false}, NumberForm{"5.", true, false},
                                           NumberForm{"05", true, false}, NumberForm{"-.5e2", true, false},
                                           NumberForm{" 7 ", true, false}, NumberForm{"", false, false},
                                           NumberForm{"-", false, false}, NumberForm{".", false, false},
                                           NumberForm{"1e", false, false}, NumberForm{"1e+", false, false},
                                           NumberForm{"e5", false, false}, NumberForm{"1.2.3", false, false},
                                           NumberForm{"0x10", false, false}, NumberForm{"1 2", false, false},
                                           NumberForm{"--1", false, false},
                                           NumberForm{"\xd9\xa1", false, false}));

} // namespace
