/*
 * Pins the exact text of log lines, time prefixes, file names and viewer records, using fixed
 * times and numbers so that the results are repeatable.
 */
#include "logformat.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(LogFormat, FileLine)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    EXPECT_EQ(FormatLogLine(when, 60, "server is starting"), "20260307 090504\t60\tserver is starting\r\n");
}

TEST(LogFormat, TimePrefixUsesLastThreeDigitsOfCounter)
{
    const QTime when(23, 59, 1);
    // 123456789 modulo 1000 is 789; below, 42 stays two digits wide.
    EXPECT_EQ(TimePrefix(when, 123456789), "23:59:01:789 ");
    EXPECT_EQ(TimePrefix(when, 42), "23:59:01:42 ");
}

TEST(LogFormat, FileNameCarriesInstanceAndDay)
{
    EXPECT_EQ(LogFileNameFor(0, QDate(2026, 12, 1)), "log-0_2026-12-01.log");
    EXPECT_EQ(LogFileNameFor(3, QDate(2026, 1, 31)), "log-3_2026-01-31.log");
}

TEST(LogFormat, TraceViewerRecord)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    // Each text is followed by a tab, the last one too.
    EXPECT_EQ(TraceViewerRecord("dialhost", 12, 34, when, {"a", "b"}),
              QByteArray("dialhost|@@|12|@@|34|@@|20260307 090504|@@|a\tb\t"));
}
