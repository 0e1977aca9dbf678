/*
 * Checks the path an ini setting takes: raw bytes are parsed into an ordered key/value table,
 * which is then merged into a settings object. A parameterized suite feeds byte strings to
 * ParseConfigIni and compares the result as a list of pairs. Separate tests cover LoadConfig,
 * which reads the same format from disk, and MergeConfig, whose target ignores key case although
 * the parsed table does not.
 */
#include "configfile.h"
#include "valuelimits.h"

#include "codepage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct IniCase {
    const char *name;
    // Raw bytes rather than a QString, because decoding from the code page is part of what is
    // tested.
    QByteArray bytes;
    std::vector<std::pair<QString, QString>> expected; // in file order
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct.
void PrintTo(const IniCase &c, std::ostream *os)
{
    *os << c.name;
}

// Flattens the table in the order Items() yields, so a comparison also catches wrong order or an
// extra key.
std::vector<std::pair<QString, QString>> Pairs(const JsonObject &table)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto &[key, value] : table.Items())
        pairs.emplace_back(key, value.String());
    return pairs;
}

class ConfigIniTest : public testing::TestWithParam<IniCase> {};

TEST_P(ConfigIniTest, Parses)
{
    EXPECT_EQ(Pairs(ParseConfigIni(GetParam().bytes)), GetParam().expected);
}

// Only CR LF ends a line, and a value runs from the first equals sign to the second. So "a=1\nb=2"
// is one line: key "a", value "1\nb", and the "=2" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigIniTest,
    testing::Values(
        IniCase{"CrLfLinesLastWithoutEnd", "a=1\r\nb=2", {{"a", "1"}, {"b", "2"}}},
        IniCase{"FirstKeyWins", "busyCount=6\r\nbusyCount=4\r\n", {{"busyCount", "6"}}},
        IniCase{"KeysCaseSensitiveInFile", "busyCount=6\r\nBusyCount=4\r\n", {{"busyCount", "6"}, {"BusyCount", "4"}}},
        IniCase{"ValueEndsAtSecondEquals", "spkAM=5=6\r\n", {{"spkAM", "5"}}},
        IniCase{"HashKeyIsComment", "#dialSpeed=100\r\ndialSpeed=200\r\n", {{"dialSpeed", "200"}}},
        IniCase{"CommentDoesNotTakeTheKey", "#dialSpeed=100\r\n", {}},
        IniCase{"BlankBeforeHashIsAKey", " #x=1\r\n", {{" #x", "1"}}},
        IniCase{"BlanksKept", " key = v \r\n", {{" key ", " v "}}},
        IniCase{"LinesWithoutEqualsAndEmptyLinesIgnored", "novalue\r\n\r\n\r\nk=v", {{"k", "v"}}},
        IniCase{"EmptyValue", "k=\r\n", {{"k", ""}}},
        IniCase{"EmptyKeySkipped", "=5\r\n", {}},
        IniCase{"LoneLfIsPartOfTheLine", "a=1\nb=2\r\nc=3", {{"a", "1\nb"}, {"c", "3"}}},
        IniCase{"LoneCrIsPartOfTheValue", "a=1\r\r\nb=2", {{"a", "1\r"}, {"b", "2"}}},
        IniCase{"CodePageText", QByteArray("userWordsFile=") + ToAnsi(QString::fromUtf8("词典.txt")) + "\r\n",
                {{"userWordsFile", QString::fromUtf8("词典.txt")}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadConfigTest, ReadsTheFileAndFailsWithoutOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    // The folder exists but the file does not yet: the result is no table, as distinct from an
    // empty one.
    EXPECT_FALSE(LoadConfig(path).has_value());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dialSpeed=120\r\n");
    // QFile buffers writes, so the file must be closed before LoadConfig reads it.
    file.close();
    const auto table = LoadConfig(path);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->Value("dialSpeed").String(), "120");
}

TEST(MergeConfigTest, OverwritesWithoutRegardToCaseAndForgetsNothing)
{
    JsonObject settings;
    settings.SetIgnoreCase(true);
    settings.Set("BusyCount", JsonValue::FromNumber(4));
    settings.Set("playOnLoudspeaker", JsonValue::FromBool(true));

    MergeConfig(ParseConfigIni("busyCount=6\r\ndialSpeed=120"), settings);

    // Two settings from before plus dialSpeed; busyCount replaced BusyCount and added no entry.
    ASSERT_EQ(settings.Count(), 3);
    // The number 4 has become the text "6".
    EXPECT_EQ(settings.Value("busycount").String(), "6");
    EXPECT_TRUE(settings.Value("playOnLoudspeaker").Bool());
    EXPECT_EQ(settings.Value("dialSpeed").String(), "120");
}

// A key or a value longer than its limit (valuelimits.h) is skipped, the rest taken.
TEST(MergeConfigTest, OverLongKeysAndValuesAreSkipped)
{
    JsonObject settings;
    settings.SetIgnoreCase(true);
    settings.Set("recordSavePath", JsonValue::FromString("/kept"));
    // Exactly at the limit: "name" takes it whole, while the leading "/" makes recordSavePath one
    // character too long.
    const QByteArray longest(kMaxTextChars, 'p');
    const QByteArray longKey(kMaxNameChars + 1, 'k');
    EXPECT_FALSE(MergeConfig(ParseConfigIni("recordSavePath=/" + longest + "\r\nquality=6\r\n" + longKey + "=1\r\nname=" + longest),
                             settings));
    EXPECT_EQ(settings.Value("recordSavePath").String(), "/kept");
    EXPECT_EQ(settings.Value("quality").String(), "6");
    EXPECT_EQ(settings.Value("name").String().size(), kMaxTextChars) << "the longest value is taken";
    EXPECT_FALSE(settings.Exists(longKey));
    // True once nothing is skipped; the false above reports skipped entries even though the others
    // were merged.
    EXPECT_TRUE(MergeConfig(ParseConfigIni("quality=7"), settings));
}

} // namespace
