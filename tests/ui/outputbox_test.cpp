// The output box of the service window: it keeps its most recent lines while the
// log file keeps every line.
#include "codepage.h"
#include "log.h"
#include "logfile.h"
#include "serverview.h"
#include "serverwindow.h"
#include "startup.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each test gets its own log file, view and window. PrintInForm feeds the log and, through the
// function set here, the window's box, so both can be compared afterwards.
class OutputBox : public testing::Test {
protected:
    void SetUp() override
    {
        // The startup settings are global, so values left by an earlier test have to be reset.
        Startup() = StartupSettings{};
        OpenLogFile(dir.filePath("test.log"));
        SetOutputBox([this](const QString &text) { window.AppendOutput(text); });
    }
    void TearDown() override
    {
        // The function captures this fixture, so it has to go before the window is destroyed.
        SetOutputBox({});
        OpenLogFile({});
    }

    // What the box shows once the window is open: the lines that came while it was
    // hidden go in when it is shown.
    QStringList BoxLines()
    {
        // Showing comes first, or the waiting lines would be missing from the text. An empty box
        // gives a list of one empty string.
        window.show();
        return window.findChild<QPlainTextEdit *>("txtOutput")->toPlainText().split('\n');
    }

    QString Log() const { return ReadLogFile(LogFilePath()); }

    // How many of the lines the log file holds as line texts.
    int LoggedCount(const QStringList &lines) const
    {
        const QString log = Log();
        // The tab before and the line end after make this match the whole text of a line: "a" is
        // not found in "ba". A line that was logged twice still counts once.
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString &line) { return log.contains('\t' + line + "\r\n"); }));
    }

    // The view's limit, as an apply of the settings sets it.
    void Limit(int lines)
    {
        view.outputLines = lines;
        view.Changed();
    }

    // The window is built from the view, so the view has to be declared before it.
    QTemporaryDir dir;
    ServerView view;
    ServerWindow window{view};
};

// Both ends are included: Numbered(131, 180) gives 50 lines.
QStringList Numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << "第" + QString::number(i) + "行";
    return lines;
}

TEST_F(OutputBox, KeepsTheMostRecentLinesWhileTheLogKeepsAll)
{
    Limit(50);
    for (const QString &line : Numbered(1, 180))
        PrintInForm(line);
    // 180 lines less the newest 50 drops 1 to 130.
    EXPECT_EQ(BoxLines(), Numbered(131, 180));
    EXPECT_EQ(LoggedCount(Numbered(1, 180)), 180);
}

TEST_F(OutputBox, LinesBelowTheLimitAreKeptOneBlockEach)
{
    for (const QString &line : Numbered(1, 3))
        PrintInForm(line);
    EXPECT_EQ(BoxLines(), Numbered(1, 3)) << "no empty lines between or before the lines";
}

TEST_F(OutputBox, AMessageOfSeveralLinesCountsEachLine)
{
    // The three messages hold 1 + 3 + 1 = 5 lines, so a limit of 4 drops "a". Were messages
    // counted instead, all five lines would stay.
    Limit(4);
    PrintInForm("a");
    PrintInForm("b\r\nc\r\nd");
    PrintInForm("e");
    EXPECT_EQ(BoxLines(), (QStringList{"b", "c", "d", "e"}));
}

TEST_F(OutputBox, ALowerLimitTrimsTheBoxAtOnceAndAHigherOneKeepsMore)
{
    for (const QString &line : Numbered(1, 30))
        PrintInForm(line);
    Limit(10);
    EXPECT_EQ(BoxLines(), Numbered(21, 30));
    // A higher limit does not bring back trimmed lines: the 10 kept and 15 new ones make 25, and
    // the newest 20 of these are 26 to 45.
    Limit(20);
    for (const QString &line : Numbered(31, 45))
        PrintInForm(line);
    EXPECT_EQ(BoxLines(), Numbered(26, 45));
}

TEST_F(OutputBox, TheDefaultLimitHolds)
{
    const int limit = ServerView::kDefaultOutputLines;
    for (const QString &line : Numbered(1, limit + 25))
        PrintInForm(line);
    const QStringList lines = BoxLines();
    ASSERT_EQ(lines.size(), limit);
    EXPECT_EQ(lines.first(), "第26行");
    EXPECT_EQ(lines.last(), "第" + QString::number(limit + 25) + "行");
    // One line end for each printed line: the log holds neither fewer lines nor extra ones.
    EXPECT_EQ(Log().count("\r\n"), limit + 25);
    EXPECT_EQ(LoggedCount({"第1行", lines.last()}), 2);
}

TEST_F(OutputBox, AfterALongLineTheViewStaysAtTheStartOfTheLines)
{
    window.show();
    // The second, short line checks that the view also stays at the left while the long line is
    // still in the box.
    for (const QString &line : {"开始文件录音: /home/agent/.local/share/Calvex/Records/" + QString("客户通话录音/").repeated(20) + "1.wav",
                                QString("停止文件录音")}) {
        PrintInForm(line);
        const QScrollBar *sideways = window.findChild<QPlainTextEdit *>("txtOutput")->horizontalScrollBar();
        EXPECT_GT(sideways->maximum(), 0) << "the long line is wider than the box";
        EXPECT_EQ(sideways->value(), 0) << line.toStdString();
    }
}

} // namespace
