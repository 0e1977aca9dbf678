/*
 * Checks whether a message reaches the log file, the output box, both or neither. The fixture
 * opens a log in a temporary folder and gathers box text in a string; the tests log something and
 * read the file back through LogTexts(). The form-started and exit flags outlive a single test,
 * which makes reset and order matter.
 */
#include <QRegularExpression>
#include "codepage.h"
#include "log.h"
#include "pumpwait.h"
#include "startup.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Logging : public testing::Test {
protected:
    void SetUp() override
    {
        OpenLogFile(dir.filePath("test.log"));
        SetOutputBox([this](const QString &text) { box += text; });
        // Another test sets this to true, so each test must start from false.
        Startup().mainFormStarted = false;
    }
    // The callback captures this fixture; left in place, a later message would append to a
    // destroyed string.
    void TearDown() override { SetOutputBox({}); }

    QStringList LogTexts() const
    {
        FlushLog(); // lines reach the file from the writer thread
        QFile file(LogFilePath());
        file.open(QIODevice::ReadOnly);
        QStringList texts;
        // The first two columns are time and revision. Taking everything from the third on keeps
        // tabs inside the text: "a\tb\tc" comes back whole.
        for (const QString &line : FromAnsi(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
            texts << line.section('\t', 2);
        return texts;
    }

    QTemporaryDir dir;
    QString box;
};

TEST_F(Logging, ShowMsgWithoutPromptWritesNothing)
{
    showMsg("quiet", false);
    EXPECT_TRUE(LogTexts().isEmpty());
    EXPECT_TRUE(box.isEmpty());
}

TEST_F(Logging, LogMsgWritesPlainThenPrefixedBeforeTheFormStarts)
{
    LogMsg("设备已连接");
    const QStringList texts = LogTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "设备已连接");
    // The last part of the time has one to three digits because it is not padded with zeros.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d{1,3} 设备已连接$").match(texts[1]).hasMatch());
    EXPECT_TRUE(box.isEmpty());
}

TEST_F(Logging, LogMsgShowsInTheBoxOnceTheFormStarted)
{
    Startup().mainFormStarted = true;
    LogMsg("hello");
    // The file still gets both lines; the box gets just the prefixed one.
    EXPECT_EQ(LogTexts().size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d{1,3} hello\\r\\n$").match(box).hasMatch()) << box.toStdString();
}

TEST_F(Logging, TraceLineJoinsWithTabs)
{
    TraceLine("a", "b", "c");
    EXPECT_EQ(LogTexts(), QStringList{"a\tb\tc"});
}

TEST_F(Logging, DayChangeSwitchesToTodaysFile)
{
    OpenLogFile(dir.filePath("log-4_2000-01-01.log"));
    TraceLine("old day");
    SwitchLogDay(4);
    EXPECT_EQ(LogFilePath(), dir.filePath("log-4_" + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
    TraceLine("new day");
    // LogTexts() reads the current file, so the absence of "old day" shows that the switch opened
    // a different one.
    EXPECT_EQ(LogTexts(), QStringList{"new day"});
}

TEST_F(Logging, ConfigLogReplacesTheFile)
{
    WriteConfigLog({{"a", "1"}, {"b", "二"}}, dir.path() + "/");
    WriteConfigLog({{"k", "v"}, {"x", ""}}, dir.path() + "/");
    QFile file(dir.filePath("configs.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("k=v\r\nx=\r\n"));
}

// Last: it sets the process-wide exit flag.
TEST_F(Logging, WhileExitingOnlyTheFileIsWritten)
{
    SetExiting();
    PrintInForm("bye");
    LogMsg("late");
    // One line instead of the usual two: the prefixed copy is not written during exit.
    EXPECT_EQ(LogTexts(), QStringList{"late"});
    EXPECT_TRUE(box.isEmpty());
}

} // namespace
