// logformat.h - the fixed formats of the service's output lines.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// One log file line: "yyyyMMdd hhmmss", tab, revision, tab, text, CR LF.
QString FormatLogLine(const QDateTime &when, int revision, const QString &text);

// The prefix of operator messages: "hh:mm:ss", ":", the last three decimal digits
// of the millisecond counter, one space.
QString TimePrefix(const QTime &when, uint32_t msCounter);

// "log-" + index + "_" + yyyy-MM-dd + ".log".
QString LogFileNameFor(int instanceIndex, const QDate &day);

// The message the trace viewer receives for one line: the fields joined by "|@@|",
// then each text followed by a tab.
QByteArray TraceViewerRecord(const QString &program, qint64 instance, qint64 thread,
                             const QDateTime &when, const QStringList &texts);

// The longest text a log line shows, in characters.
inline constexpr int kMaxLoggedChars = 8192;

// A text as a log line shows it: unchanged up to kMaxLoggedChars; a longer one cut
// there and followed by "...(共" + its length + "字符)".
QString ShortenedForLog(const QString &text);
